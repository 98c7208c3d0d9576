#include "db_create/SqliteCopy.h"

#include <sqlite3.h>

#include <memory>
#include <string>

#include "common/automation/Error.h"

namespace dbcreate {

namespace {

constexpr const char* kSource = "Create Database";
// Another program may be in the middle of a transaction on the database.
constexpr int kBusyMilliseconds = 60000;

struct CloseDatabase {
    void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

[[noreturn]] void fail(const std::filesystem::path& into, const std::string& reason) {
    automation::raise(999, kSource, "The database file '" + into.string() + "' could not be written: " + reason);
}

// An existing file only: SQLite would make an empty database of a missing one.
Database open(const std::filesystem::path& file, int flags, const std::filesystem::path& into) {
    sqlite3* handle = nullptr;
    const int result = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
    Database database(handle);
    if (result != SQLITE_OK)
        fail(into, handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result));
    sqlite3_busy_timeout(handle, kBusyMilliseconds);
    return database;
}

}  // namespace

void copySqliteDatabase(const std::filesystem::path& from, const std::filesystem::path& into) {
    // Opened for writing, so that its last connection tidies up its
    // companions (-wal, -shm) as any other program's would; nothing is written.
    const Database source = open(from, SQLITE_OPEN_READWRITE, into);
    const Database target = open(into, SQLITE_OPEN_READWRITE, into);
    sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    if (!backup)
        fail(into, sqlite3_errmsg(target.get()));
    int result = SQLITE_OK;
    for (int waited = 0; waited <= kBusyMilliseconds; waited += 100) {
        result = sqlite3_backup_step(backup, -1);
        if (result != SQLITE_BUSY && result != SQLITE_LOCKED)
            break;
        sqlite3_sleep(100);
    }
    sqlite3_backup_finish(backup);
    if (result != SQLITE_DONE)
        fail(into, sqlite3_errstr(result));
}

}  // namespace dbcreate
