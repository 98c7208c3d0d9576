#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/automation/DateTime.h"
#include "common/db/Dialect.h"

namespace console {

// How often the tables' last sync times are read when no copy reported.
inline constexpr int kLastSyncWatchIntervalMs = 2000;
// How long ending the watch waits for a read under way before it leaves the
// reader to end on its own.
inline constexpr int kLastSyncWatchStopWaitMs = 1000;
// The reader thread's name, as ps and a debugger show it, and its PostgreSQL
// session's application_name, as pg_stat_activity shows it.
inline constexpr const char* kLastSyncWatchThreadName = "LastSyncWatch";
inline constexpr const char* kLastSyncWatchApplicationName = "Ostrel last sync watch";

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
    // Ends the reads. A read the server does not answer (a stopped server, a
    // cut network) is waited for kLastSyncWatchStopWaitMs at most; its thread
    // then ends by itself whenever the read returns, and hands nothing over.
    ~LastSyncWatch() override;
    LastSyncWatch(const LastSyncWatch&) = delete;
    LastSyncWatch& operator=(const LastSyncWatch&) = delete;

    // Reads again without waiting for the next round.
    void readNow();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace console
