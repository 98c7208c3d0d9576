#include "db_create/SqliteEngine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <system_error>
#include <unistd.h>

#include "common/automation/Error.h"

namespace dbcreate {

namespace {

constexpr const char* kSource = "Create Database";
// The files SQLite keeps beside a database while it works on it.
constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

[[noreturn]] void fail(const std::string& description) { automation::raise(999, kSource, description); }

// The database name becomes one file name in the folder: nothing that leads
// out of it or cuts it short.
void checkFileName(const std::string& database) {
    if (database.empty())
        fail("The database name is empty");
    if (database.find('/') != std::string::npos || database.find('\0') != std::string::npos)
        fail("The database name '" + database + "' cannot hold '/' or a NUL character");
}

std::string randomSuffix() {
    static std::mt19937 generator{std::random_device{}()};
    return std::to_string(::getpid()) + "-" + std::to_string(generator() % 1000000);
}

}  // namespace

SqliteEngine::SqliteEngine(DbCreateRequest request)
    : m_request(std::move(request)),
      m_folder(std::filesystem::absolute(m_request.serverName).lexically_normal()),
      m_file(m_folder / fileName()) {}

SqliteEngine::~SqliteEngine() { discardNewDatabase(); }

std::string SqliteEngine::fileName() const { return m_request.databaseName + ".db"; }

void SqliteEngine::checkInputs() const {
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

// An empty file is an empty SQLite database. It is made under a name of its
// own ("x": never one that is there already), so nobody meets it half filled
// and a failed script leaves nothing behind.
void SqliteEngine::createDatabase() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path building = m_folder / ("." + fileName() + "." + randomSuffix());
        if (std::FILE* file = std::fopen(building.c_str(), "wx")) {
            std::fclose(file);
            m_building = building;
            return;
        }
        if (errno != EEXIST)
            break;
    }
    fail("The database file '" + m_file.string() + "' could not be created: " + std::strerror(errno));
}

// The database takes its name only if no file took it meanwhile.
void SqliteEngine::keepNewDatabase() {
    if (m_building.empty())
        return;
    if (::renameat2(AT_FDCWD, m_building.c_str(), AT_FDCWD, m_file.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        discardNewDatabase();
        fail("The database file '" + m_file.string() + "' could not be created: " + std::strerror(error));
    }
    m_building.clear();
}

bool SqliteEngine::discardNewDatabase() {
    if (m_building.empty())
        return false;
    std::error_code ignored;
    std::filesystem::remove(m_building, ignored);
    for (const char* suffix : kCompanionSuffixes)
        std::filesystem::remove(m_building.string() + suffix, ignored);
    m_building.clear();
    return true;
}

// The script comes in on standard input; safe mode keeps it from reaching
// files and programs outside the database, -bail stops at the first error.
// In an existing database the script runs in one transaction, which the
// tool's end undoes when a statement failed.
ToolCommand SqliteEngine::scriptCommand(const std::string& scriptPath) const {
    ToolCommand command;
    command.tool = kTool;
    command.arguments = {"-batch", "-bail", "-safe", (m_building.empty() ? m_file : m_building).string()};
    command.standardInputFile = scriptPath;
    if (m_building.empty()) {
        command.inputBefore = "BEGIN;\n";
        // A last statement without its ";" is ended first.
        command.inputAfter = "\n;\nCOMMIT;\n";
    }
    return command;
}

DsnEntry SqliteEngine::dsnEntry() const {
    return {m_request.dsnName, kDriver, {{"Description", kDsnDescription}, {"Database", m_file.string()}}};
}

}  // namespace dbcreate
