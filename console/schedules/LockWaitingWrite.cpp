/*
 * Runs one database write on a worker thread over a connection that waits a bounded time for
 * another writer's lock, while the calling thread keeps its Qt event loop turning until the write
 * ends. The wait comes from saveLockWaitMs and is set per engine when the connection opens.
 * Failures are carried back to the caller's thread and raised there, with lock refusals turned
 * into DatabaseBusy.
 */
#include "console/schedules/LockWaitingWrite.h"

#include <QEventLoop>
#include <QMetaObject>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "common/db/Connection.h"
#include "console/ConsoleGlobals.h"
#include "console/modStart.h"

namespace console {

namespace {

constexpr int kDefaultSaveLockWaitMs = 15000;
constexpr const char* kSaveLockWaitVariable = "OSTREL_SAVE_LOCK_WAIT_MS";
// SQLite's answers for a database another connection holds.
constexpr std::int32_t kSqliteBusy = 5;
constexpr std::int32_t kSqliteLocked = 6;
// PostgreSQL's lock_not_available, what lock_timeout ends a wait with.
constexpr const char* kPostgresLockNotAvailable = "55P03";

// The SQLite driver takes its wait from the connection string, PostgreSQL
// from the session.
void openWithLockWait(db::Connection& connection, db::Engine engine, int lockWaitMs) {
    // A copy, so appending the timeout never changes the global string: "Data Source=x" with 15000
    // becomes "Data Source=x;Timeout=15000;".
    std::string connectionString = globals().ConnString;
    if (engine == db::Engine::SQLite) {
        if (!connectionString.empty() && connectionString.back() != ';')
            connectionString += ';';
        connectionString += "Timeout=" + std::to_string(lockWaitMs) + ";";
    }
    connection.Open(connectionString);
    // PostgreSQL gets its wait as a session setting after opening, so it bounds only this
    // connection's statements.
    if (engine == db::Engine::PostgreSQL)
        connection.Execute("SET lock_timeout = " + std::to_string(lockWaitMs));
    // A blank name leaves the connection on its default database or schema.
    const std::string name(automation::trimBlanks(globals().DBName));
    if (!name.empty())
        applyDatabaseOrSchema(connection, globals().DatabasePlatform, name);
}

// True when any diagnostic of the failed call is a lock refusal for that engine; other engines
// never count as refused for a lock.
bool refusedForALock(const db::Connection& connection, db::Engine engine) {
    for (const db::OdbcDiagnostic& diagnostic : connection.Errors()) {
        switch (engine) {
        case db::Engine::SQLite:
            if (diagnostic.number == kSqliteBusy || diagnostic.number == kSqliteLocked)
                return true;
            break;
        case db::Engine::PostgreSQL:
            if (diagnostic.sqlState == kPostgresLockNotAvailable)
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

}  // namespace

int saveLockWaitMs() {
    const char* text = std::getenv(kSaveLockWaitVariable);
    if (!text || !*text)
        return kDefaultSaveLockWaitMs;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Only a whole decimal number from 1 to 3600000 (one hour) is taken: "30000" gives 30 s, while
    // "0", "20s" or "5000000" give 15000.
    return *end == '\0' && value > 0 && value <= 3600000 ? static_cast<int>(value) : kDefaultSaveLockWaitMs;
}

void writeWhileEventsGoOn(db::Engine engine, int lockWaitMs, const std::function<void(db::Connection&)>& write) {
    QEventLoop loop;
    std::exception_ptr failure;
    // The thread uses the loop and failure by reference; join below comes before either leaves
    // scope.
    std::thread writer([&] {
        db::Connection connection;
        try {
            openWithLockWait(connection, engine, lockWaitMs);
            write(connection);
        } catch (const automation::Error& error) {
            // Only a lock refusal becomes DatabaseBusy, keeping the original number, source and
            // description; any other error is passed on unchanged.
            failure = refusedForALock(connection, engine)
                          ? std::make_exception_ptr(DatabaseBusy(error.number(), error.source(), error.description()))
                          : std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            connection.Close();
        } catch (...) {
            // The write's own outcome is what counts.
        }
        // Queued, so the quit is delivered once loop.exec() runs even when the writer finishes
        // before the loop has started.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // Joined after the loop returns, so failure has been set before it is read.
    writer.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace console
