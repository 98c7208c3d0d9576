#pragma once

#include <QObject>
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/automation/Error.h"
#include "common/db/Dialect.h"

namespace db {
class Connection;
}

namespace console {

// Another writer (a copy holds the write lock for its whole run) kept the
// database locked for longer than the work could wait.
class DatabaseBusy : public automation::Error {
public:
    using automation::Error::Error;
};

// The database did not answer the work's statement (a stopped server, a cut
// network) within the wait: the work was left to end by itself, and whether
// it was stored is not known.
class DatabaseSilent : public DatabaseBusy {
public:
    using DatabaseBusy::DatabaseBusy;
};
inline constexpr const char* kDatabaseSilentText = "The database did not answer.";

// The work's own connection could not be made (a stopped server refuses it,
// a wrong address): no statement was sent, so nothing was stored.
class DatabaseUnreachable : public DatabaseSilent {
public:
    using DatabaseSilent::DatabaseSilent;
};
inline constexpr const char* kDatabaseUnreachableText = "The console could not connect to the database.";

// The ERP middleware gave no answer: another program holds its store past
// the middleware's own wait, or the operator ended the wait with Esc.
class ErpBusy : public automation::Error {
public:
    using automation::Error::Error;
};
inline constexpr const char* kErpSilentText = "The ERP middleware did not answer.";

// How long the operator's database work waits for another writer's lock:
// OSTREL_SAVE_LOCK_WAIT_MS, whole milliseconds from kLeastLockWaitMs to
// kMostLockWaitMs, else kDefaultLockWaitMs (a value outside that is logged).
inline constexpr int kLeastLockWaitMs = 100;
inline constexpr int kMostLockWaitMs = 120000;
inline constexpr int kDefaultLockWaitMs = 15000;
int saveLockWaitMs();
// How long the console's own background work waits before it tries again on
// its next tick: short enough that the window never notices.
inline constexpr int kBackgroundLockWaitMs = 250;
// The bounds of a statement on the console's own connections, which the window
// waits for without a way out: a lock (PostgreSQL's lock_timeout, SQLite's
// busy wait) and the statement's whole run (PostgreSQL's statement_timeout).
inline constexpr int kWindowLockWaitMs = 2000;
inline constexpr int kWindowStatementLimitMs = 30000;
// How long the work's statement may go on after Esc before the operator's
// wait leaves it, and how long background work may take in all: the
// server's own bounds cannot fire on a server that no longer answers.
inline constexpr int kUnansweredAfterEscMs = 3000;
inline constexpr int kBackgroundWorkLimitMs = kWindowStatementLimitMs + 5000;
// Background work that holds the operator's input longer than this shows the
// wait as the operator's own work does, and Esc leaves it.
inline constexpr int kBackgroundUnnoticedMs = 300;
// How often the wait looks at Esc and its bound.
inline constexpr int kWorkWatchIntervalMs = 50;
// The work's thread name (ps, a debugger) and its PostgreSQL session's
// application_name (pg_stat_activity).
inline constexpr const char* kDatabaseWorkThreadName = "DatabaseWork";
inline constexpr const char* kDatabaseWorkApplicationName = "Ostrel database work";
// The thread of a call of the ERP middleware.
inline constexpr const char* kErpWorkThreadName = "ErpWork";

// What a shown wait is for, and so what may hold it up: the operator reads
// what the wait window says of it.
enum class WaitingOn {
    // A read: only maintenance keeps readers out, never a copy.
    DatabaseRead,
    // A connect: a SQLite file another program holds before any of ours
    // switched it to WAL refuses connections too.
    DatabaseConnect,
    // A write: a copy holds the write lock for its whole run.
    DatabaseWrite,
    // A call of the ERP middleware.
    Erp,
};
struct WaitingFor {
    WaitingFor() = default;
    WaitingFor(const char* doing) : doing(doing) {}
    WaitingFor(std::string doing, WaitingOn on = WaitingOn::DatabaseRead) : doing(std::move(doing)), on(on) {}
    // Empty for the main window's reads: most end at once, and one that lasts
    // shows the window without a name.
    std::string doing;
    WaitingOn on = WaitingOn::DatabaseRead;
    // What else the wait lasts for (a left call it queues behind), a sentence.
    std::string behind;
};

// Opens one of the console's own connections to its database with those bounds.
void openConsoleConnection(db::Connection& connection, const std::string& connectionString);

// Where the console's own work connects, read on the window's thread, so that
// a thread that outlives the window reads nothing of the console's settings.
struct OwnDatabase {
    db::Engine engine;
    std::string connectionString;
    std::string name;
    std::int16_t platform;
};
// The console's database now (of `engine`, the engine of its connection).
OwnDatabase ownDatabase(db::Engine engine);

// Opens `connection` to `database` as the console's own work does: its
// database or schema, another writer's lock waited for at most `lockWaitMs`.
void openOwnConnection(db::Connection& connection, const OwnDatabase& database, int lockWaitMs);

// Who waits for the database, and so how.
enum class Waiter {
    // The operator asked for the work: it waits saveLockWaitMs(), the window
    // shows it (the wait screen) and refuses input that would leave it.
    Operator,
    // A timer or a remote request: it waits kBackgroundLockWaitMs, and input
    // made meanwhile is handled afterwards.
    Background,
};

// Runs `work` on a connection of its own to the console's database (of
// `engine`, the engine of the console's connection), on a thread of its own;
// meanwhile this thread's event loop goes on (timers, D-Bus calls, painting).
// Every statement of the window goes this way, reads too: one on the window's
// thread would freeze it, beyond Esc, on a server that no longer answers.
// A work refused for another writer's lock is tried again as long as `waiter`
// may wait, so it must write nothing when a statement of it is refused (one
// statement, a transaction, or statements that may run twice). Returns when
// the work is done and raises what it raised, a lock that outlasted the wait,
// a cancelled wait or the statement bound as DatabaseBusy. A statement the
// server does not answer is left kUnansweredAfterEscMs after Esc, or for
// background work Esc did not end after kBackgroundWorkLimitMs, raising
// DatabaseSilent; its thread ends by itself
// whenever the statement returns. So `work` must own all it touches: it
// captures values or shared_ptrs, never a reference to the caller, a window
// or the console's globals, and hands a result back through runDatabaseRead.
// `waitingFor` names the work in the wait window, which shows once the wait
// lasts (see WaitingFor).
void runDatabaseWork(Waiter waiter, db::Engine engine, std::function<void(db::Connection&)> work,
                     const WaitingFor& waitingFor = {});
// The same for a work with a result, kept where a left worker may still write it.
template <class Result>
Result runDatabaseRead(Waiter waiter, db::Engine engine, std::function<Result(db::Connection&)> work,
                       const WaitingFor& waitingFor = {}) {
    auto result = std::make_shared<Result>();
    runDatabaseWork(
        waiter, engine, [result, work = std::move(work)](db::Connection& own) { *result = work(own); }, waitingFor);
    return std::move(*result);
}
// Runs `work` on `connection`, which the work may open, on a thread of its
// own with the same wait, for the console's own connections (connecting and
// what follows it at once): a statement refused for a lock is not tried
// again. A left work keeps `connection`: the caller drops its share and
// touches it no more.
void runOnConnection(Waiter waiter, std::shared_ptr<db::Connection> connection,
                     std::function<void(db::Connection&)> work, const WaitingFor& waitingFor = {});

// Runs `work`, calls of the ERP middleware, on a thread of its own with the
// operator's wait, shown in a window as `waitingFor` says, as the database's
// work is: the middleware waits for a store another program holds, and a bus
// that answers slowly would freeze the window. Esc leaves the call at once
// (nothing ends it early: it ends by itself). Calls of the middleware run one
// at a time, a left one first: a call that asks what a left one asked (the
// same `waitingFor.doing`) takes that one's answer instead of a call of its
// own, and one that must wait behind a left call says so in its window.
// Returns the work's answer. Raises what the work raised; ErpBusy for a store
// another program held past the middleware's wait or for Esc.
std::any runErpCall(std::function<std::any()> work, const WaitingFor& waitingFor);
template <class Result>
Result runErpRead(std::function<Result()> work, const WaitingFor& waitingFor) {
    return std::any_cast<Result>(runErpCall([work = std::move(work)] { return std::any(work()); }, waitingFor));
}
// A box's text for an ERP call that failed, called while its failure is the
// current exception: which side failed, its words, and for ErpBusy the
// likely cause and `remedy` (a sentence).
std::string erpFailureText(const std::string& asked, const std::string& remedy);

// Ends the operator's wait at its next try (Esc while it waits).
void cancelOperatorWait();

// One action of the operator that waits more than once (the login form's OK:
// a connect, reads, the ERP's company, the write), for as long as it lives:
// Esc taken in any of its waits ends the waits for another writer's lock of
// the rest too (their work makes one try), so that an Esc pressed while a
// short read waited is not lost to the write that follows it.
class OperatorAction {
public:
    OperatorAction();
    ~OperatorAction();
    OperatorAction(const OperatorAction&) = delete;
    OperatorAction& operator=(const OperatorAction&) = delete;
};

// The last statement on `connection` was refused because another writer
// holds what it needed.
bool refusedForALock(const db::Connection& connection);
// The database's words when a statement on `connection` was refused for a
// lock or ended by the statement bound since its errors were last cleared.
std::optional<std::string> busyRefusal(const db::Connection& connection);

// A box's text for work refused because another program holds the database:
// the database's words, then the likely cause and `remedy` (a sentence).
std::string busySaveText(const std::string& databaseText, const std::string& remedy);
// A box's text for a refused work, called while the refusal (a DatabaseBusy)
// is the current exception: busySaveText, for a database that did not
// answer, that whether the change was stored is not known, and for one that
// could not be connected to, that nothing was saved.
std::string busyRefusalText(const std::string& remedy);
// The same for a read of the window: another program locked a table against readers.
std::string busyReadText(const std::string& databaseText);
// A box's text for a refused read, called while the refusal (a DatabaseBusy)
// is the current exception: busyReadText, or that the database did not answer.
std::string refusedReadText();

// What the windows show while the operator waits, for as long as the object
// lives, given what the wait is for; set once by the windows, none without them.
using WaitScreen = std::function<std::unique_ptr<QObject>(const WaitingFor& waitingFor)>;
void setOperatorWaitScreen(WaitScreen screen);

}  // namespace console
