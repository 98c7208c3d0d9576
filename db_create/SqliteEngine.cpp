#include "db_create/SqliteEngine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/automation/Error.h"

namespace dbcreate {

namespace {

constexpr const char* kSource = "Create Database";

[[noreturn]] void fail(const std::string& description) { automation::raise(999, kSource, description); }

// The database name becomes one file name in the folder: nothing that leads
// out of it or cuts it short.
void checkFileName(const std::string& database) {
    if (database.empty())
        fail("The database name is empty");
    if (database.find('/') != std::string::npos || database.find('\0') != std::string::npos)
        fail("The database name '" + database + "' cannot hold '/' or a NUL character");
}

}  // namespace

SqliteEngine::SqliteEngine(DbCreateRequest request)
    : m_request(std::move(request)),
      m_folder(std::filesystem::absolute(m_request.serverName).lexically_normal()),
      m_file(m_folder / fileName()) {}

std::string SqliteEngine::fileName() const { return m_request.databaseName + ".db"; }

void SqliteEngine::connect() {
    std::error_code error;
    if (!std::filesystem::is_directory(m_folder, error))
        fail("The folder '" + m_request.serverName + "' does not exist");
    checkFileName(m_request.databaseName);
}

std::optional<std::string> SqliteEngine::findDatabase() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, error)) {
        const std::string name = entry.path().filename().string();
        if (sameDatabaseName(name, fileName())) {
            m_file = entry.path();
            return entry.path().stem().string();
        }
    }
    if (error)
        fail("The folder '" + m_request.serverName + "' cannot be read: " + error.message());
    return std::nullopt;
}

void SqliteEngine::createDatabase() {
    // An empty file is an empty SQLite database; "x" refuses a file that
    // appeared in the meantime instead of overwriting it.
    std::FILE* file = std::fopen(m_file.c_str(), "wx");
    if (!file)
        fail("The database file '" + m_file.string() + "' could not be created: " + std::strerror(errno));
    std::fclose(file);
}

// The script comes in on standard input; safe mode keeps it from reaching
// files and programs outside the database, -bail stops at the first error.
ToolCommand SqliteEngine::scriptCommand(const std::string& scriptPath) const {
    ToolCommand command;
    command.tool = kTool;
    command.arguments = {"-batch", "-bail", "-safe", m_file.string()};
    command.standardInputFile = scriptPath;
    return command;
}

DsnEntry SqliteEngine::dsnEntry() const {
    return {m_request.dsnName, kDriver, {{"Description", kDsnDescription}, {"Database", m_file.string()}}};
}

}  // namespace dbcreate
