#include "db_create/SqliteCopy.h"

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <system_error>

#include "common/automation/Error.h"
#include "db_create/RunStopped.h"
#include "db_create/StopSignals.h"

namespace dbcreate {

namespace {

constexpr const char* kSource = "Create Database";
// How long a wait sleeps before it looks up again: a stop or Cancel acts
// well within a second.
constexpr int kLookUpMilliseconds = 50;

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
    return handle;
}

bool busy(int result) { return (result & 0xFF) == SQLITE_BUSY || (result & 0xFF) == SQLITE_LOCKED; }

std::uintmax_t sizeOf(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

}  // namespace

// SQLite's busy handler for the original: sleeps a little, then asks whether
// to go on, so the wait is bounded and a stop or Cancel ends it.
struct SqliteCopy::BusyWait {
    KeepWaiting keepWaiting;
    std::chrono::steady_clock::time_point limit;
    bool stopped = false;
    bool cancelled = false;
    bool timedOut = false;

    void begin(const KeepWaiting& ask) {
        keepWaiting = ask;
        limit = std::chrono::steady_clock::now() + std::chrono::seconds(kLockLimitSeconds);
        stopped = cancelled = timedOut = false;
    }
    static int onBusy(void* self, int) {
        auto& wait = *static_cast<BusyWait*>(self);
        wait.stopped = StopSignals::stopPending();
        wait.cancelled = !wait.stopped && wait.keepWaiting && !wait.keepWaiting();
        if (wait.stopped || wait.cancelled)
            return 0;
        if (std::chrono::steady_clock::now() > wait.limit) {
            wait.timedOut = true;
            return 0;
        }
        sqlite3_sleep(kLookUpMilliseconds);
        return 1;
    }
};

void SqliteCopy::CloseDatabase::operator()(sqlite3* database) const { sqlite3_close_v2(database); }
void SqliteCopy::FinishBackup::operator()(sqlite3_backup* backup) const { sqlite3_backup_finish(backup); }

SqliteCopy::SqliteCopy(const std::filesystem::path& original, const std::filesystem::path& copy,
                       const KeepWaiting& keepWaiting)
    : m_original(original), m_copy(copy), m_originalDatabase(open(original, copy)),
      m_busyWait(std::make_unique<BusyWait>()) {
    sqlite3_busy_handler(m_originalDatabase.get(), &BusyWait::onBusy, m_busyWait.get());
    m_busyWait->begin(keepWaiting);
    const Database target(open(copy, copy));
    const Backup backup(sqlite3_backup_init(target.get(), "main", m_originalDatabase.get(), "main"));
    if (!backup)
        fail(copy, sqlite3_errmsg(target.get()));
    // One step, in one read transaction of the original: the version read
    // after it is the version copied.
    const int result = sqlite3_backup_step(backup.get(), -1);
    if (busy(result))
        failWait(*m_busyWait, result, m_copy);
    if (result != SQLITE_DONE)
        fail(copy, sqlite3_errstr(result));
    m_versionCopied = dataVersion();
}

SqliteCopy::~SqliteCopy() = default;

// The version the original's pager last saw, counting commits of every
// connection; read without a statement, as a backup into it may be under way.
std::uint32_t SqliteCopy::dataVersion() const {
    unsigned int version = 0;
    if (sqlite3_file_control(m_originalDatabase.get(), "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
        fail(m_original, sqlite3_errmsg(m_originalDatabase.get()));
    return version;
}

void SqliteCopy::failWait(const BusyWait& wait, int result, const std::filesystem::path& named) const {
    if (wait.stopped || wait.cancelled)
        throw RunStopped{"The run was " + std::string(wait.stopped ? "stopped" : "cancelled") +
                         " while waiting for another program to finish with the database file '" +
                         m_original.string() + "'"};
    if (wait.timedOut)
        fail(named, "another program kept it locked for " + std::to_string(kLockLimitSeconds) +
                        " seconds; it was left as it was: run the script again when that program is done");
    fail(named, sqlite3_errstr(result));
}

void SqliteCopy::lockOriginal(const KeepWaiting& keepWaiting) {
    if (m_writeBack)
        return;
    m_copyDatabase.reset(open(m_copy, m_original));
    m_writeBack.reset(sqlite3_backup_init(m_originalDatabase.get(), "main", m_copyDatabase.get(), "main"));
    if (!m_writeBack)
        fail(m_original, sqlite3_errmsg(m_originalDatabase.get()));
    // A step of no pages takes the original's write lock and keeps it. Taken
    // first and compared after, so a transaction another program began
    // while the script ran has either committed (and is seen) or waits.
    m_busyWait->begin(keepWaiting);
    const int result = sqlite3_backup_step(m_writeBack.get(), 0);
    if (result != SQLITE_OK) {
        m_writeBack.reset();
        if (busy(result))
            failWait(*m_busyWait, result, m_original);
        fail(m_original, sqlite3_errstr(result));
    }
    if (dataVersion() != m_versionCopied) {
        m_writeBack.reset();
        fail(m_original,
             "another program changed it while the script ran on its copy; it was left as it was: run the script again");
    }
}

void SqliteCopy::writeBack(const KeepWaiting& keepWaiting) {
    lockOriginal(keepWaiting);
    m_busyWait->begin(keepWaiting);
    const int result = sqlite3_backup_step(m_writeBack.get(), -1);
    m_writeBack.reset();
    if (busy(result))
        failWait(*m_busyWait, result, m_original);
    if (result != SQLITE_DONE)
        fail(m_original, sqlite3_errstr(result));
}

std::uintmax_t SqliteCopy::roomNeeded(const std::filesystem::path& original) {
    const std::uintmax_t content = sizeOf(original) + sizeOf(original.string() + "-wal");
    return 2 * content;
}

}  // namespace dbcreate
