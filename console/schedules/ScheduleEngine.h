#pragma once

#include <cstdint>
#include <functional>

namespace console {

class Tables;

// The schedule engine: once a minute it walks the 128 tables and starts the
// copies that each table's schedule makes due (start, repeat, end of its
// daily window). Reads only the in-memory catalogue and its per-table state.
class ScheduleEngine {
public:
    // Starts one copy: table id and copy method (1 full, 2 changed data).
    using Trigger = std::function<void(std::int32_t tableId, std::int16_t syncMethod)>;

    ScheduleEngine(Tables& tables, Trigger trigger);

    // One tick of the engine's timer; the time comes from ConsoleClock.
    void tmrSyncMonitor_Timer();
    bool IsScheduledToday(std::int32_t tableId) const;

private:
    void tickTable(std::int32_t tableId, int nowSecondsOfDay);

    Tables& m_tables;
    Trigger m_trigger;
};

// Recurrence codes of a schedule.
inline constexpr std::int16_t kRecursEveryday = 1;
inline constexpr std::int16_t kRecursOnWeekdays = 5;

}  // namespace console
