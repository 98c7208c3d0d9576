#include "console/LastSyncWatch.h"

#include <QMetaObject>
#include <chrono>

#include "common/db/Connection.h"
#include "common/db/Recordset.h"
#include "console/DatabaseWork.h"

namespace console {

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

}  // namespace

LastSyncWatch::LastSyncWatch(db::Engine engine, std::function<void(const Times&)> onRead, int intervalMs)
    : m_engine(engine), m_onRead(std::move(onRead)), m_intervalMs(intervalMs) {
    m_reader = std::thread([this] { run(); });
}

LastSyncWatch::~LastSyncWatch() {
    {
        const std::scoped_lock lock(m_guard);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_reader.join();
}

void LastSyncWatch::readNow() {
    {
        const std::scoped_lock lock(m_guard);
        m_asked = true;
    }
    m_wake.notify_all();
}

bool LastSyncWatch::waitForRound() {
    std::unique_lock lock(m_guard);
    m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs), [this] { return m_asked || m_stopping; });
    m_asked = false;
    return !m_stopping;
}

void LastSyncWatch::run() {
    db::Connection connection;
    do {
        try {
            if (!connection.isOpen())
                openOwnConnection(connection, m_engine, kBackgroundLockWaitMs);
            Times times = readTimes(connection);
            // Handed over through the event loop; dropped once the watch is gone.
            QMetaObject::invokeMethod(
                this, [this, times = std::move(times)] { m_onRead(times); }, Qt::QueuedConnection);
        } catch (...) {
            // A lock, or a connection lost: the next round tries again on a new one.
            try {
                connection.Close();
            } catch (...) {
            }
        }
    } while (waitForRound());
    try {
        connection.Close();
    } catch (...) {
    }
}

}  // namespace console
