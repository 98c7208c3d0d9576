#include "console/DatabaseWork.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <any>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "console/ConsoleGlobals.h"
#include "console/ConsoleLog.h"
#include "console/TextConstants.h"
#include "console/modStart.h"

namespace console {

namespace {

constexpr const char* kSaveLockWaitVariable = "OSTREL_SAVE_LOCK_WAIT_MS";
constexpr const char* kWhetherStoredIsNotKnown =
    "Whether the change was stored is not known: look again when it answers.";
constexpr const char* kNothingWasSent = "Nothing was sent to it, so nothing was saved: try again when it answers.";
constexpr const char* kNothingWasRead = "The screen shows what it showed before: try again when it answers.";
// SQLite's answers for a database another connection holds.
constexpr std::int32_t kSqliteBusy = 5;
constexpr std::int32_t kSqliteLocked = 6;
// PostgreSQL's lock_not_available, what lock_timeout ends a wait with.
constexpr const char* kPostgresLockNotAvailable = "55P03";
// PostgreSQL's query_canceled, what statement_timeout ends a statement with.
constexpr const char* kPostgresQueryCanceled = "57014";

WaitScreen& waitScreen() {
    static WaitScreen screen;
    return screen;
}

std::atomic<bool>& operatorWaitCancelled() {
    static std::atomic<bool> cancelled{false};
    return cancelled;
}

// The operator's actions under way (nested ones count), and whether Esc was
// taken in one of their waits; the window's thread alone touches them.
int& operatorActionsOpen() {
    static int open = 0;
    return open;
}

bool& operatorActionEscaped() {
    static bool escaped = false;
    return escaped;
}

std::string withSqliteLockWait(const std::string& connectionString, int lockWaitMs) {
    return db::ConnectionString::withDefault(db::ConnectionString::without(connectionString, {"Timeout"}), "Timeout",
                                             std::to_string(lockWaitMs));
}

void boundPostgresSession(db::Connection& connection, int lockWaitMs) {
    connection.Execute("SET lock_timeout = " + std::to_string(lockWaitMs));
    connection.Execute("SET statement_timeout = " + std::to_string(kWindowStatementLimitMs));
}

// The SQLite driver takes its wait from the connection string, PostgreSQL
// from the session.
void openWithLockWait(db::Connection& connection, const OwnDatabase& database, int lockWaitMs) {
    std::string connectionString = database.connectionString;
    if (database.engine == db::Engine::SQLite)
        connectionString = withSqliteLockWait(connectionString, lockWaitMs);
    connection.Open(connectionString);
    if (database.engine == db::Engine::PostgreSQL)
        boundPostgresSession(connection, lockWaitMs);
    const std::string name(automation::trimBlanks(database.name));
    if (!name.empty())
        applyDatabaseOrSchema(connection, database.platform, name);
}

// Said once per value, not at every save.
void logRefusedSetting(const std::string& text) {
    static std::mutex guard;
    static std::string logged;
    const std::scoped_lock lock(guard);
    if (logged == text)
        return;
    logged = text;
    ErrorLog().WriteErrorToLogfile(automation::Error(
        0, kSaveLockWaitVariable,
        std::string(kSaveLockWaitVariable) + " must be whole milliseconds from " + std::to_string(kLeastLockWaitMs) +
            " to " + std::to_string(kMostLockWaitMs) + ", not '" + text + "'; " + std::to_string(kDefaultLockWaitMs) +
            " is used"));
}

bool isLockRefusal(const db::OdbcDiagnostic& diagnostic, db::Engine engine) {
    switch (engine) {
    case db::Engine::SQLite:
        return diagnostic.number == kSqliteBusy || diagnostic.number == kSqliteLocked;
    case db::Engine::PostgreSQL:
        return diagnostic.sqlState == kPostgresLockNotAvailable;
    default:
        return false;
    }
}

// Shared by the caller and the worker, so that a worker the caller left
// (the server stopped answering) touches nothing that is gone.
struct WorkState {
    WorkState(std::function<void(db::Connection&)> work, OwnDatabase database, Waiter waiter)
        : work(std::move(work)),
          database(std::move(database)),
          operatorWaits(waiter == Waiter::Operator),
          lockWaitMs(operatorWaits ? saveLockWaitMs() : kBackgroundLockWaitMs) {}

    const std::function<void(db::Connection&)> work;
    // A work without a database connection (the ERP's), run instead of `work`.
    std::function<void()> plainWork;
    // How long the wait goes on after Esc for the work to return by itself.
    int afterEscMs = kUnansweredAfterEscMs;
    const char* threadName = kDatabaseWorkThreadName;
    const OwnDatabase database;
    const bool operatorWaits;
    const int lockWaitMs;
    // The caller's connection the work runs on; none: one of the work's own.
    std::shared_ptr<db::Connection> given;
    // Esc, or the caller has gone: no try after the one under way.
    std::atomic<bool> cancelled{false};
    // The caller no longer waits for the outcome.
    std::atomic<bool> left{false};
    std::mutex guard;
    // The caller's wait, told when the work ends; null once the caller has gone.
    QEventLoop* waiting = nullptr;
    bool ended = false;
    std::exception_ptr failure;
};

void closeQuietly(db::Connection& connection) {
    try {
        connection.Close();
    } catch (...) {
        // The work's own outcome is what counts.
    }
}

void openWorkConnection(db::Connection& connection, const WorkState& state) {
    openWithLockWait(connection, state.database, std::min(state.lockWaitMs, kBackgroundLockWaitMs));
    if (state.database.engine == db::Engine::PostgreSQL)
        connection.Execute(std::string("SET application_name = '") + kDatabaseWorkApplicationName + "'");
}

// The wait goes in short steps, so that the operator can end it: a work
// refused for a lock has written nothing and is tried anew.
void tryUntilDone(const WorkState& state, db::Connection& connection) {
    QElapsedTimer waited;
    waited.start();
    while (true) {
        try {
            // Only this try's diagnostics tell whether it met a lock.
            connection.clearErrors();
            state.work(connection);
            return;
        } catch (const automation::Error&) {
            const bool goOn =
                refusedForALock(connection) && waited.elapsed() < state.lockWaitMs && !state.cancelled;
            if (!goOn)
                throw;
            if (connection.inTransaction())
                connection.RollbackTrans();
        }
    }
}

// The driver's message, its lines without the blanks and tabs the server
// indents its hints with.
std::string trimmedLines(const std::string& text) {
    std::string trimmed;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = std::string_view(text).substr(start, end - start);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
            line.remove_prefix(1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.remove_suffix(1);
        if (!line.empty())
            trimmed += (trimmed.empty() ? "" : kNewLine) + std::string(line);
        start = end + 1;
    }
    return trimmed;
}

// A connection the server refused (full, closed to connections, stopped) or
// never answered: the work did not run and the console's own connection is
// not lost, so the operator is told that nothing was sent rather than of a
// fault; background work fails as before, for its next tick.
std::exception_ptr refusedConnection(const db::Connection& connection, const automation::Error& error) {
    if (refusedForALock(connection))
        return std::make_exception_ptr(DatabaseBusy(error.number(), error.source(), error.description()));
    return std::make_exception_ptr(DatabaseUnreachable(
        error.number(), "runDatabaseWork", std::string(kDatabaseUnreachableText) + kNewLine + trimmedLines(error.description())));
}

void openConnectionOfWork(const WorkState& state, db::Connection& connection) {
    try {
        openWorkConnection(connection, state);
    } catch (const automation::Error& error) {
        if (state.operatorWaits && !connection.isOpen())
            std::rethrow_exception(refusedConnection(connection, error));
        throw;
    }
}

// The outcome of `step` on `connection`: a lock, or the statement bound
// another program's work made it reach, is told as DatabaseBusy, in the
// database's own words: what the connection layer adds for a copy (its 60 s
// busy timeout) is untrue of the operator's wait.
template <class Step>
std::exception_ptr outcomeOf(const db::Connection& connection, Step step) {
    try {
        step();
        return nullptr;
    } catch (const automation::Error& error) {
        const std::optional<std::string> refusal = connection.isOpen() ? busyRefusal(connection) : std::nullopt;
        return refusal ? std::make_exception_ptr(DatabaseBusy(error.number(), error.source(), *refusal))
                       : std::current_exception();
    } catch (...) {
        return std::current_exception();
    }
}

std::exception_ptr outcomeOfWork(const WorkState& state, db::Connection& connection) {
    return outcomeOf(connection, [&] {
        openConnectionOfWork(state, connection);
        // A connect the server answered only after the caller left: the
        // operator has moved on, and a later write of his may already be stored.
        if (state.left)
            throw DatabaseSilent(0, "runDatabaseWork", kDatabaseSilentText);
        tryUntilDone(state, connection);
    });
}

std::exception_ptr outcomeOnGiven(const WorkState& state) {
    db::Connection& connection = *state.given;
    return outcomeOf(connection, [&] {
        connection.clearErrors();
        state.work(connection);
    });
}

// The worker's thread. A connection of its own is closed before the caller
// learns that the work ended.
void doWork(const std::shared_ptr<WorkState>& state) {
    pthread_setname_np(pthread_self(), state->threadName);
    std::exception_ptr failure;
    if (state->plainWork) {
        try {
            state->plainWork();
        } catch (...) {
            failure = std::current_exception();
        }
    } else if (state->given) {
        failure = outcomeOnGiven(*state);
    } else {
        db::Connection connection;
        failure = outcomeOfWork(*state, connection);
        closeQuietly(connection);
    }
    const std::scoped_lock lock(state->guard);
    state->failure = failure;
    state->ended = true;
    if (state->waiting)
        QMetaObject::invokeMethod(state->waiting, &QEventLoop::quit, Qt::QueuedConnection);
}

// True when the worker is still under way: it is left to end by itself.
bool leaveUnlessEnded(WorkState& state) {
    const std::scoped_lock lock(state.guard);
    state.waiting = nullptr;
    if (state.ended)
        return false;
    state.cancelled = true;
    state.left = true;
    return true;
}

}  // namespace

OwnDatabase ownDatabase(db::Engine engine) {
    return {engine, globals().ConnString, globals().DBName, globals().DatabasePlatform};
}

void openOwnConnection(db::Connection& connection, const OwnDatabase& database, int lockWaitMs) {
    openWithLockWait(connection, database, lockWaitMs);
}

int saveLockWaitMs() {
    const char* text = std::getenv(kSaveLockWaitVariable);
    if (!text)
        return kDefaultLockWaitMs;
    const std::string_view setting(text);
    int value = 0;
    const auto [end, error] = std::from_chars(setting.data(), setting.data() + setting.size(), value);
    if (!setting.empty() && error == std::errc() && end == setting.data() + setting.size() &&
        value >= kLeastLockWaitMs && value <= kMostLockWaitMs)
        return value;
    logRefusedSetting(std::string(setting));
    return kDefaultLockWaitMs;
}

bool refusedForALock(const db::Connection& connection) {
    for (const db::OdbcDiagnostic& diagnostic : connection.Errors())
        if (isLockRefusal(diagnostic, connection.engine()))
            return true;
    return false;
}

std::optional<std::string> busyRefusal(const db::Connection& connection) {
    for (const db::OdbcDiagnostic& diagnostic : connection.Errors()) {
        if (isLockRefusal(diagnostic, connection.engine()) ||
            (connection.engine() == db::Engine::PostgreSQL && diagnostic.sqlState == kPostgresQueryCanceled))
            return diagnostic.description;
    }
    return std::nullopt;
}

void openConsoleConnection(db::Connection& connection, const std::string& connectionString) {
    // The SQLite driver reads its wait only when it connects, and the connect
    // itself may wait: a file another program holds before any of ours
    // switched it to WAL. The engine is known only once connected, and a
    // driver's library need not name it (a link or a copy under another
    // name), so every connect gets the window's wait, not the copies'
    // minute; psqlODBC ignores the key.
    connection.Open(withSqliteLockWait(connectionString, kWindowLockWaitMs));
    if (connection.engine() == db::Engine::PostgreSQL)
        boundPostgresSession(connection, kWindowLockWaitMs);
}

std::string busySaveText(const std::string& databaseText, const std::string& remedy) {
    return databaseText + kNewLine + "Another program, usually a copy, holds the database. " + remedy;
}

std::string busyRefusalText(const std::string& remedy) {
    try {
        throw;
    } catch (const DatabaseUnreachable& unreachable) {
        return unreachable.description() + kNewLine + kNothingWasSent;
    } catch (const DatabaseSilent& silent) {
        return silent.description() + kNewLine + kWhetherStoredIsNotKnown;
    } catch (const automation::Error& error) {
        return busySaveText(error.description(), remedy);
    }
}

std::string busyReadText(const std::string& databaseText) {
    return "The database is busy: " + databaseText + kNewLine +
           "Another program holds a table locked against readers (database maintenance or a restore; a copy "
           "never does). Try again when it has ended.";
}

std::string refusedReadText() {
    try {
        throw;
    } catch (const DatabaseSilent& silent) {
        return silent.description() + kNewLine + kNothingWasRead;
    } catch (const automation::Error& error) {
        return busyReadText(error.description());
    }
}

void setOperatorWaitScreen(WaitScreen screen) { waitScreen() = std::move(screen); }

void cancelOperatorWait() { operatorWaitCancelled() = true; }

OperatorAction::OperatorAction() {
    if (operatorActionsOpen()++ == 0)
        operatorActionEscaped() = false;
}

OperatorAction::~OperatorAction() {
    if (--operatorActionsOpen() == 0)
        operatorActionEscaped() = false;
}

namespace {

// How the window waits for a work: the operator's is shown at once, and
// background work once it outlasts what the operator would not notice; a
// shown wait is ended by Esc.
class WorkWait {
public:
    WorkWait(Waiter waiter, const WaitingFor& waitingFor, WorkState& state)
        : m_operatorWaits(waiter == Waiter::Operator), m_state(state) {
        if (m_operatorWaits)
            showWait(waitingFor);
        m_running.start();
    }

    // Runs this thread's events until the work ends, or until it is left.
    void exec(QEventLoop& loop) {
        QTimer watch;
        watch.setInterval(kWorkWatchIntervalMs);
        QObject::connect(&watch, &QTimer::timeout, [&] { look(loop); });
        watch.start();
        // The operator's input is refused by the wait screen; background work
        // leaves it for afterwards, a fraction of a second later.
        loop.exec(m_shown ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        if (!m_shown && !m_unanswered && !ended()) {
            showWait({});
            loop.exec(QEventLoop::AllEvents);
        }
        // An Esc taken after the last look, the work ended meanwhile.
        noteEscOfTheAction();
    }

private:
    void showWait(const WaitingFor& waitingFor) {
        operatorWaitCancelled() = false;
        m_shown = true;
        if (waitScreen())
            m_screen = waitScreen()(waitingFor);
    }

    void noteEscOfTheAction() const {
        if (m_shown && operatorWaitCancelled() && operatorActionsOpen() > 0)
            operatorActionEscaped() = true;
    }

    bool ended() {
        const std::scoped_lock lock(m_state.guard);
        return m_state.ended;
    }

    void look(QEventLoop& loop) {
        if (m_shown && operatorWaitCancelled() && !m_sinceEsc.isValid()) {
            m_state.cancelled = true;
            noteEscOfTheAction();
            m_sinceEsc.start();
        }
        m_unanswered = (m_sinceEsc.isValid() && m_sinceEsc.elapsed() >= m_state.afterEscMs) ||
                       (!m_operatorWaits && m_running.elapsed() >= kBackgroundWorkLimitMs);
        const bool show = !m_shown && m_running.elapsed() >= kBackgroundUnnoticedMs;
        if (m_unanswered || show)
            loop.quit();
    }

    const bool m_operatorWaits;
    WorkState& m_state;
    bool m_shown = false;
    bool m_unanswered = false;
    std::unique_ptr<QObject> m_screen;
    QElapsedTimer m_running;
    QElapsedTimer m_sinceEsc;
};

}  // namespace

namespace {

// `started`: the work runs already (a call left before, joined); its outcome
// is waited for as if it were started here.
void waitForWork(Waiter waiter, const WaitingFor& waitingFor, const std::shared_ptr<WorkState>& state,
                 bool started = false) {
    // An Esc of the operator's action leaves this wait no lock to wait for.
    if (state->operatorWaits && !state->plainWork && operatorActionEscaped())
        state->cancelled = true;
    QEventLoop loop;
    bool ended = false;
    if (started) {
        const std::scoped_lock lock(state->guard);
        ended = state->ended;
        if (!ended)
            state->waiting = &loop;
    } else {
        state->waiting = &loop;
    }
    if (!ended) {
        WorkWait wait(waiter, waitingFor, *state);
        if (!started)
            std::thread(doWork, state).detach();
        wait.exec(loop);
    }
    if (leaveUnlessEnded(*state))
        throw DatabaseSilent(0, "runDatabaseWork", kDatabaseSilentText);
    if (state->failure)
        std::rethrow_exception(state->failure);
}

}  // namespace

void runDatabaseWork(Waiter waiter, db::Engine engine, std::function<void(db::Connection&)> work,
                     const WaitingFor& waitingFor) {
    waitForWork(waiter, waitingFor, std::make_shared<WorkState>(std::move(work), ownDatabase(engine), waiter));
}

void runOnConnection(Waiter waiter, std::shared_ptr<db::Connection> connection,
                     std::function<void(db::Connection&)> work, const WaitingFor& waitingFor) {
    const auto state = std::make_shared<WorkState>(std::move(work), OwnDatabase{}, waiter);
    state->given = std::move(connection);
    waitForWork(waiter, waitingFor, state);
}

namespace {

// The middleware's objects and its store are not made for two threads at
// once; a call left by the operator holds the next one back until it ends.
std::mutex& erpCalls() {
    static std::mutex calls;
    return calls;
}

// The store's own words when another program held it past its wait.
bool isErpStoreBusy(const automation::Error& error) {
    const std::string words = automation::toLower(error.description());
    return words.find("database is locked") != std::string::npos || words.find("database is busy") != std::string::npos;
}

}  // namespace

namespace {

// A call of the middleware the operator left with Esc, while it runs.
struct LeftErpCall {
    std::string asked;
    std::shared_ptr<WorkState> state;
    std::shared_ptr<std::any> answer;
};

// Touched on the window's thread alone; a call that has ended is dropped.
std::vector<LeftErpCall>& leftErpCalls() {
    static std::vector<LeftErpCall> calls;
    std::erase_if(calls, [](const LeftErpCall& call) {
        const std::scoped_lock lock(call.state->guard);
        return call.state->ended;
    });
    return calls;
}

}  // namespace

std::any runErpCall(std::function<std::any()> work, const WaitingFor& waitingFor) {
    std::vector<LeftErpCall>& left = leftErpCalls();
    // A call left before that asks the same is this one: waited for again,
    // not queued behind, so an Esc never makes the next look-up longer.
    const auto same = std::find_if(left.begin(), left.end(),
                                   [&](const LeftErpCall& call) { return call.asked == waitingFor.doing; });
    LeftErpCall call;
    if (same != left.end()) {
        call = *same;
    } else {
        call = {waitingFor.doing, std::make_shared<WorkState>(nullptr, OwnDatabase{}, Waiter::Operator),
                std::make_shared<std::any>()};
        call.state->plainWork = [work = std::move(work), answer = call.answer] {
            const std::scoped_lock one(erpCalls());
            try {
                *answer = work();
            } catch (const automation::Error& error) {
                if (isErpStoreBusy(error))
                    throw ErpBusy(error.number(), error.source(), error.description());
                throw;
            }
        };
        // Nothing can end an ERP call early: Esc leaves it at once.
        call.state->afterEscMs = 0;
        call.state->threadName = kErpWorkThreadName;
    }
    WaitingFor shown = waitingFor;
    if (same == left.end() && !left.empty())
        shown.behind = "An earlier call of the middleware, whose wait was stopped, is still running: this one "
                       "starts when it ends.";
    try {
        waitForWork(Waiter::Operator, shown, call.state, same != left.end());
    } catch (const DatabaseSilent&) {
        if (same == left.end())
            leftErpCalls().push_back(call);
        throw ErpBusy(0, "runErpWork", kErpSilentText);
    }
    return *call.answer;
}

std::string erpFailureText(const std::string& asked, const std::string& remedy) {
    try {
        throw;
    } catch (const ErpBusy& busy) {
        if (busy.description() == kErpSilentText)
            return std::string(kErpSilentText) + kNewLine + "It was asked for " + asked + "; the wait was ended. " + remedy;
        return "The ERP middleware is busy: " + busy.description() + kNewLine +
               "Another program holds the ERP's store, so the middleware could not answer. " + remedy;
    } catch (const automation::Error& error) {
        return error.description() + kNewLine + "This is the answer of the ERP middleware, asked for " + asked + ".";
    }
}

}  // namespace console
