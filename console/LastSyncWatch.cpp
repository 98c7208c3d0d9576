#include "console/LastSyncWatch.h"

#include <QMetaObject>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "common/db/Connection.h"
#include "common/db/Recordset.h"
#include "console/DatabaseWork.h"

namespace console {

// Shared by the watch and its reader, so that a reader left behind by the
// watch touches nothing that is gone.
struct LastSyncWatch::State {
    State(OwnDatabase database, std::function<void(const Times&)> onRead, int intervalMs)
        : database(std::move(database)), intervalMs(intervalMs), onRead(std::move(onRead)) {}

    const OwnDatabase database;
    const int intervalMs;
    std::mutex guard;
    std::condition_variable wake;
    // Called on the watch's thread only, and only while the watch lives.
    std::function<void(const Times&)> onRead;
    // Where results are posted; null once the watch is going.
    QObject* receiver = nullptr;
    bool asked = false;
    bool stopping = false;
    bool ended = false;
};

namespace {

LastSyncWatch::Times readTimes(db::Connection& connection) {
    LastSyncWatch::Times times;
    db::Recordset rows(connection);
    rows.Open("SELECT tableid, lutm FROM tstables");
    for (; !rows.isEOF(); rows.MoveNext()) {
        const automation::Variant& id = rows.value("tableid");
        const automation::Variant& lutm = rows.value("lutm");
        if (!id.isNull())
            times.emplace_back(id.toInt32(), lutm.isNull() ? std::nullopt : std::optional(lutm.toDate()));
    }
    rows.Close();
    return times;
}

void openWatchConnection(db::Connection& connection, const OwnDatabase& database) {
    openOwnConnection(connection, database, kBackgroundLockWaitMs);
    if (database.engine == db::Engine::PostgreSQL)
        connection.Execute(std::string("SET application_name = '") + kLastSyncWatchApplicationName + "'");
}

void closeQuietly(db::Connection& connection) {
    try {
        connection.Close();
    } catch (...) {
    }
}

// Posted under the guard while the watch lives, which its destructor takes
// before it goes: no result is posted to a receiver that is gone, and one
// still queued is dropped with the receiver.
void handOver(const std::shared_ptr<LastSyncWatch::State>& state, LastSyncWatch::Times times) {
    const std::scoped_lock lock(state->guard);
    if (state->stopping)
        return;
    QMetaObject::invokeMethod(
        state->receiver,
        [state, times = std::move(times)] {
            if (state->onRead)
                state->onRead(times);
        },
        Qt::QueuedConnection);
}

// True when a round is due, false when the watch ends.
bool waitForRound(LastSyncWatch::State& state) {
    std::unique_lock lock(state.guard);
    state.wake.wait_for(lock, std::chrono::milliseconds(state.intervalMs),
                        [&] { return state.asked || state.stopping; });
    state.asked = false;
    return !state.stopping;
}

bool stopping(LastSyncWatch::State& state) {
    const std::scoped_lock lock(state.guard);
    return state.stopping;
}

void readUntilStopped(const std::shared_ptr<LastSyncWatch::State>& state) {
    pthread_setname_np(pthread_self(), kLastSyncWatchThreadName);
    db::Connection connection;
    do {
        try {
            if (!connection.isOpen())
                openWatchConnection(connection, state->database);
            if (stopping(*state))
                break;
            handOver(state, readTimes(connection));
        } catch (...) {
            // A lock, or a connection lost: the next round tries again on a new one.
            closeQuietly(connection);
        }
    } while (waitForRound(*state));
    closeQuietly(connection);
    {
        const std::scoped_lock lock(state->guard);
        state->ended = true;
    }
    state->wake.notify_all();
}

}  // namespace

LastSyncWatch::LastSyncWatch(db::Engine engine, std::function<void(const Times&)> onRead, int intervalMs)
    : m_state(std::make_shared<State>(ownDatabase(engine), std::move(onRead), intervalMs)) {
    m_state->receiver = this;
    std::thread(readUntilStopped, m_state).detach();
}

LastSyncWatch::~LastSyncWatch() {
    std::unique_lock lock(m_state->guard);
    m_state->stopping = true;
    m_state->receiver = nullptr;
    m_state->onRead = nullptr;
    m_state->wake.notify_all();
    m_state->wake.wait_for(lock, std::chrono::milliseconds(kLastSyncWatchStopWaitMs),
                           [this] { return m_state->ended; });
}

void LastSyncWatch::readNow() {
    {
        const std::scoped_lock lock(m_state->guard);
        m_state->asked = true;
    }
    m_state->wake.notify_all();
}

}  // namespace console
