#include "db_create/SqliteEngine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

#include "common/automation/Error.h"
#include "common/config/AtomicFile.h"
#include "common/db/Connection.h"
#include "db_create/RunWorkFile.h"
#include "db_create/SqliteCopy.h"
#include "db_create/StopSignals.h"

namespace dbcreate {

namespace {

constexpr const char* kSource = "Create Database";
// The files SQLite keeps beside a database while it works on it; the journal's
// is the longest name.
constexpr std::string_view kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};
constexpr std::string_view kLongestCompanion = "-journal";
// Sent after the script, on the fifth line after its last line break.
constexpr std::string_view kOpenTransactionCheck = "BEGIN;";
constexpr std::size_t kCheckLineAfter = 5;

[[noreturn]] void fail(const std::string& description) { automation::raise(999, kSource, description); }

// The database name becomes one file name in the folder: nothing that leads
// out of it or cuts it short, and short enough for the file's journal too.
void checkFileName(const std::string& database, const std::filesystem::path& folder) {
    if (database.empty())
        fail("The database name is empty");
    if (database.find('/') != std::string::npos || database.find('\0') != std::string::npos)
        fail("The database name '" + database + "' cannot hold '/' or a NUL character");
    const std::size_t fileLimit = config::longestNameIn(folder);
    const std::size_t suffixes = std::strlen(".db") + kLongestCompanion.size();
    const std::size_t longest = fileLimit > suffixes ? fileLimit - suffixes : 0;
    if (database.size() > longest)
        fail("The database name '" + database + "' is longer than " + std::to_string(longest) + " bytes");
}

std::random_device::result_type randomNumber() {
    static std::mt19937 generator{std::random_device{}()};
    return generator();
}

// The name of the database a companion file belongs to; any other name as it is.
std::string_view databaseOf(std::string_view fileName) {
    for (std::string_view suffix : kCompanionSuffixes) {
        if (fileName.ends_with(suffix))
            return fileName.substr(0, fileName.size() - suffix.size());
    }
    return fileName;
}

bool isCompanion(std::string_view fileName) { return databaseOf(fileName).size() != fileName.size(); }

// Empty, as a database is made, or a SQLite database: no other file of a
// similar name is taken for a leftover.
bool emptyOrDatabase(const std::filesystem::path& file) {
    constexpr std::string_view kHeader("SQLite format 3\0", 16);
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (!stream)
        return false;
    char start[16];
    const std::size_t read = std::fread(start, 1, sizeof start, stream);
    std::fclose(stream);
    return read == 0 || std::string_view(start, read) == kHeader;
}

std::string megabytes(std::uintmax_t bytes) {
    constexpr std::uintmax_t kMegabyte = 1000 * 1000;
    return std::to_string((bytes + kMegabyte - 1) / kMegabyte) + " MB";
}

std::vector<std::string> withCompanions(const std::filesystem::path& database) {
    std::vector<std::string> files{database.string()};
    for (std::string_view suffix : kCompanionSuffixes)
        files.push_back(database.string() + std::string(suffix));
    return files;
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
    checkFileName(m_request.databaseName, m_folder);
}

std::optional<std::string> SqliteEngine::findDatabase() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!sameDatabaseName(name, fileName()))
            continue;
        // A pipe or device would hold the tool, and the window with it, for good.
        struct stat status {};
        if (::stat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            fail("The database file '" + entry.path().string() + "' is not a regular file");
        m_file = entry.path();
        return entry.path().stem().string();
    }
    if (error)
        fail("The folder '" + m_request.serverName + "' cannot be read: " + error.message());
    return std::nullopt;
}

// A run that was killed outright, or stopped before its tool was watched,
// leaves its hidden database; the lock a live run holds on it tells whether
// its run is gone.
void SqliteEngine::removeLeftovers() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, error)) {
        const std::string name = entry.path().filename().string();
        std::error_code ignored;
        if (RunWorkFile::leftBehind(entry.path(), ".db", kLongestCompanion.size(), kCompanionSuffixes) &&
            (isCompanion(name) || emptyOrDatabase(entry.path())))
            std::filesystem::remove(entry.path(), ignored);
    }
}

// An empty file is an empty SQLite database. It is made under a name of its
// own ("x": never one that is there already), so nobody meets it half filled
// and a failed script leaves nothing behind.
void SqliteEngine::createDatabase() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path building =
            RunWorkFile::newName(m_folder, fileName(), kLongestCompanion.size());
        // Known before it exists, so a stop signal never misses it.
        StopSignals::removeOnStop(withCompanions(building));
        if (std::optional<RunWorkFile> file = RunWorkFile::create(building)) {
            m_buildingFile = std::move(file);
            m_building = building;
            return;
        }
        StopSignals::forgetRemoval();
        if (errno != EEXIST)
            break;
    }
    fail("The database file '" + m_file.string() + "' could not be created: " + std::strerror(errno));
}

// The copy is made the way a new database is, so it is removed the same way.
// The folder must hold it and, while it is written back, the journal of the
// database: a run that cannot finish is not begun.
void SqliteEngine::copyExistingDatabase() {
    checkRoomForCopy();
    createDatabase();
    m_copyOfExisting = true;
    m_copy.emplace(m_file, m_building, waitingForDatabase());
}

void SqliteEngine::checkRoomForCopy() const {
    struct statvfs folder {};
    if (::statvfs(m_folder.c_str(), &folder) != 0)
        return;  // not known: the copy itself tells
    const std::uintmax_t free = std::uintmax_t{folder.f_bavail} * folder.f_frsize;
    const std::uintmax_t needed = SqliteCopy::roomNeeded(m_file);
    if (free < needed)
        fail("The folder '" + m_request.serverName + "' has " + megabytes(free) + " free; a script in the existing " +
             "database needs about " + megabytes(needed) + " there (a copy of the database, and a journal of its " +
             "size while the copy is written back), and more for what the script adds");
}

SqliteCopy::KeepWaiting SqliteEngine::waitingForDatabase() const {
    if (!m_keepWaiting)
        return {};
    const std::string what = "Waiting for another program to finish with the database file '" + m_file.string() + "'";
    return [keepWaiting = m_keepWaiting, what] { return keepWaiting(what); };
}

void SqliteEngine::prepareToKeep() {
    if (m_copyOfExisting && m_copy)
        m_copy->lockOriginal(waitingForDatabase());
}

// The database takes its name only if no file took it meanwhile; an existing
// one gets the copy's content written into it, so it stays the same file.
void SqliteEngine::keepNewDatabase() {
    if (m_building.empty())
        return;
    if (m_copyOfExisting) {
        try {
            m_copy->writeBack(waitingForDatabase());
        } catch (...) {
            discardNewDatabase();
            throw;
        }
        discardNewDatabase();
        return;
    }
    if (::renameat2(AT_FDCWD, m_building.c_str(), AT_FDCWD, m_file.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        discardNewDatabase();
        if (error == EEXIST)
            fail("The database '" + m_request.databaseName + "' was created on the Server '" + m_request.serverName +
                 "' by another program meanwhile");
        fail("The database file '" + m_file.string() + "' could not be created: " + std::strerror(error));
    }
    StopSignals::forgetRemoval();
    m_building.clear();
    m_buildingFile.reset();
}

bool SqliteEngine::discardNewDatabase() {
    if (m_building.empty())
        return false;
    std::error_code ignored;
    for (const std::string& file : withCompanions(m_building))
        std::filesystem::remove(file, ignored);
    StopSignals::forgetRemoval();
    m_building.clear();
    m_buildingFile.reset();
    const bool newDatabase = !m_copyOfExisting;
    m_copyOfExisting = false;
    m_copy.reset();
    return newDatabase;
}

// The script comes in on standard input, as it stands, so its line numbers
// stay its own; safe mode keeps it from reaching files and programs outside
// the database, -bail stops at the first error. It runs in the new database or
// the copy of an existing one, so it may begin and end transactions of its
// own. The line printed last tells that the tool read the script to its end: a
// ".quit" or an unclosed comment ends it early without an error.
ToolCommand SqliteEngine::scriptCommand(const std::string& scriptPath) const {
    ToolCommand command;
    command.tool = kTool;
    command.arguments = {"-batch", "-bail", "-safe", (m_building.empty() ? m_file : m_building).string()};
    command.standardInputFile = scriptPath;
    command.endLine = "ordune-script-end-" + std::to_string(randomNumber()) + std::to_string(randomNumber());
    // A last statement without its ";" is ended first. The tool would roll
    // back a transaction the script leaves open (a dump cut short before its
    // COMMIT) and end as if all went well: a BEGIN of the run's own fails
    // then, and ends the tool with an error.
    command.inputAfter = "\n;\n.print " + command.endLine + "\n.bail on\n" + std::string(kOpenTransactionCheck) +
                         "\nROLLBACK;\n";
    return command;
}

namespace {

// The line breaks of the script, and the text of the lines asked for.
struct ScriptLines {
    std::size_t lineBreaks = 0;
    std::map<std::size_t, std::string> wanted;
};

ScriptLines scanScript(const std::string& path, const std::set<std::size_t>& wanted) {
    ScriptLines found;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (wanted.contains(found.lineBreaks + 1))
            found.wanted[found.lineBreaks + 1] = line;
        if (!file.eof())
            ++found.lineBreaks;
    }
    return found;
}

bool holdsWord(const std::string& text, const char* word) {
    return std::regex_search(text, std::regex(std::string("\\b") + word + "\\b", std::regex::icase));
}

}  // namespace

// The run's own check fails on the line after the script's last (the text
// sent after it puts it there); safe mode names ATTACH also for a VACUUM,
// which attaches a database of its own.
std::string SqliteEngine::scriptFailure(const std::string& scriptPath, const std::string& toolText) const {
    static const std::regex openAtEnd(R"(near line (\d+): cannot start a transaction within a transaction)");
    static const std::regex attachRefused(R"(^line (\d+): cannot run ATTACH in safe mode$)");
    std::vector<std::string> lines;
    std::set<std::size_t> attachLines;
    bool ours = false;
    std::istringstream text(toolText);
    for (std::string line; std::getline(text, line); lines.push_back(line)) {
        std::smatch found;
        if (std::regex_search(line, found, attachRefused))
            attachLines.insert(std::stoul(found[1].str()));
        ours = ours || !found.empty() || std::regex_search(line, openAtEnd);
    }
    if (!ours)
        return toolText;
    const ScriptLines script = scanScript(scriptPath, attachLines);
    std::string told;
    for (std::string& line : lines) {
        std::smatch found;
        if (std::regex_search(line, found, openAtEnd) &&
            std::stoul(found[1].str()) == script.lineBreaks + kCheckLineAfter) {
            line = "The script leaves a transaction open at its end (its COMMIT is missing: was the script cut "
                   "short?); nothing of it was kept";
        } else if (std::regex_search(line, found, attachRefused)) {
            const auto at = script.wanted.find(std::stoul(found[1].str()));
            if (at != script.wanted.end() && holdsWord(at->second, "VACUUM") && !holdsWord(at->second, "ATTACH"))
                line = "line " + found[1].str() + ": VACUUM cannot run in a script: sqlite3 runs the script in safe " +
                       "mode, which refuses the ATTACH that VACUUM makes for itself; leave VACUUM out of the script";
        }
        told += (told.empty() ? "" : "\n") + line;
    }
    return told;
}

DsnEntry SqliteEngine::dsnEntry() const {
    return {m_request.dsnName,
            kDriver,
            {{"Description", kDsnDescription},
             {"Database", m_file.string()},
             {"Timeout", std::to_string(db::kSQLiteBusyTimeoutMs)}}};
}

}  // namespace dbcreate
