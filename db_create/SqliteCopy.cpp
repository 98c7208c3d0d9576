#include "db_create/SqliteCopy.h"

#include <sqlite3.h>

#include <string>

#include "common/automation/Error.h"

namespace dbcreate {

namespace {

constexpr const char* kSource = "Create Database";
// Another program may be in the middle of a transaction on the database.
constexpr int kBusyMilliseconds = 60000;

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& reason) {
    automation::raise(999, kSource, "The database file '" + file.string() + "' could not be written: " + reason);
}

// An existing file only: SQLite would make an empty database of a missing one.
// Opened for writing, so that its last connection tidies up its companions
// (-wal, -shm) as any other program's would.
sqlite3* open(const std::filesystem::path& file, const std::filesystem::path& named) {
    sqlite3* handle = nullptr;
    const int result = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    if (result != SQLITE_OK) {
        const std::string reason = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result);
        sqlite3_close_v2(handle);
        fail(named, reason);
    }
    sqlite3_busy_timeout(handle, kBusyMilliseconds);
    return handle;
}

void copyContent(sqlite3* from, sqlite3* into, const std::filesystem::path& named) {
    sqlite3_backup* backup = sqlite3_backup_init(into, "main", from, "main");
    if (!backup)
        fail(named, sqlite3_errmsg(into));
    int result = SQLITE_OK;
    for (int waited = 0; waited <= kBusyMilliseconds; waited += 100) {
        result = sqlite3_backup_step(backup, -1);
        if (result != SQLITE_BUSY && result != SQLITE_LOCKED)
            break;
        sqlite3_sleep(100);
    }
    sqlite3_backup_finish(backup);
    if (result != SQLITE_DONE)
        fail(named, sqlite3_errstr(result));
}

}  // namespace

void SqliteCopy::CloseDatabase::operator()(sqlite3* database) const { sqlite3_close_v2(database); }

SqliteCopy::SqliteCopy(const std::filesystem::path& original, const std::filesystem::path& copy)
    : m_original(original), m_copy(copy), m_originalDatabase(open(original, copy)) {
    // Read before the copy: a change committed after it shows in any later read.
    m_versionCopied = dataVersion();
    const Database target(open(copy, copy));
    copyContent(m_originalDatabase.get(), target.get(), copy);
}

SqliteCopy::~SqliteCopy() = default;

std::int64_t SqliteCopy::dataVersion() const {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_originalDatabase.get(), "PRAGMA data_version", -1, &statement, nullptr) != SQLITE_OK)
        fail(m_original, sqlite3_errmsg(m_originalDatabase.get()));
    const int result = sqlite3_step(statement);
    const std::int64_t version = result == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    if (result != SQLITE_ROW)
        fail(m_original, sqlite3_errmsg(m_originalDatabase.get()));
    return version;
}

void SqliteCopy::writeBack() {
    // What another program committed while the script ran would be lost.
    if (dataVersion() != m_versionCopied)
        fail(m_original,
             "another program changed it while the script ran on its copy; it was left as it was: run the script again");
    const Database source(open(m_copy, m_original));
    copyContent(source.get(), m_originalDatabase.get(), m_original);
}

}  // namespace dbcreate
