#pragma once

#include <QObject>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/automation/DateTime.h"
#include "common/db/Dialect.h"

namespace console {

// How often the tables' last sync times are read when no copy reported.
inline constexpr int kLastSyncWatchIntervalMs = 2000;

// Reads every table's last sync time on a thread and connection of its own,
// every few seconds and at once when asked (a copy reported), and hands what
// it read to the thread that made it. So the screen follows copies the
// console never hears of (started from the command line) as well as its own,
// and the window never waits on the database for it: a read that meets a
// lock gives up after a moment and is tried again on the next round.
class LastSyncWatch : public QObject {
public:
    using Times = std::vector<std::pair<int, std::optional<automation::DateTime>>>;

    LastSyncWatch(db::Engine engine, std::function<void(const Times&)> onRead,
                  int intervalMs = kLastSyncWatchIntervalMs);
    // Ends the reads; waits at most for the one under way.
    ~LastSyncWatch() override;
    LastSyncWatch(const LastSyncWatch&) = delete;
    LastSyncWatch& operator=(const LastSyncWatch&) = delete;

    // Reads again without waiting for the next round.
    void readNow();

private:
    void run();
    // True when a round is due or the watch ends.
    bool waitForRound();

    const db::Engine m_engine;
    const std::function<void(const Times&)> m_onRead;
    const int m_intervalMs;
    std::mutex m_guard;
    std::condition_variable m_wake;
    bool m_asked = false;
    bool m_stopping = false;
    std::thread m_reader;
};

}  // namespace console
