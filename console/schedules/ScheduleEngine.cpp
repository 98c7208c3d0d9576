/*
 * Decides once per tick, for every table, whether its schedule calls for a copy now and which
 * method it uses, then hands that to the trigger. Each table's state moves from start-pending to
 * running inside its start-to-end window and back at the end time. While running, a repeat counter
 * fires a copy every IntervalMinutes ticks.
 */
#include "console/schedules/ScheduleEngine.h"

#include <cstdlib>
#include <optional>

#include "console/ConsoleLog.h"
#include "console/Tables.h"
#include "console/schedules/ConsoleClock.h"

namespace console {

namespace {

// The method number passed to the trigger: 2 when the schedule asks for changed data, 1 otherwise.
std::int16_t methodOf(bool changedData) { return changedData ? 2 : 1; }

int secondsOfDay(const automation::DateTime& timeOfDay) { return timeOfDay.secondsOfDay(); }

}  // namespace

ScheduleEngine::ScheduleEngine(Tables& tables, Trigger trigger) : m_tables(tables), m_trigger(std::move(trigger)) {}

void ScheduleEngine::tmrSyncMonitor_Timer() {
    WriteToLog("Enter tmrSyncMonitor_Timer ...");
    // Every table of one tick is compared with the same moment.
    const int now = ConsoleClock::now().secondsOfDay();
    for (std::int32_t tableId = 1; tableId <= kMaxTables; ++tableId) {
        try {
            tickTable(tableId, now);
        } catch (...) {
            // A failing table must not keep the others from their copies.
        }
    }
    WriteToLog("Exit tmrSyncMonitor_Timer ...");
}

void ScheduleEngine::tickTable(std::int32_t tableId, int now) {
    const TableRecord& record = m_tables[tableId];
    if (!IsScheduledToday(tableId) || !record.reqd)
        return;
    const ScheduleRecord& schedule = record.Schedule;
    Tables::ScheduleState& state = m_tables.scheduleState(tableId);
    std::optional<bool> changedData;
    // A pending table starts only inside its window; one first seen after the end time stays
    // pending.
    if (state.StartPending) {
        if (secondsOfDay(schedule.sttm) <= now && now <= secondsOfDay(schedule.entm)) {
            changedData = schedule.smet;
            state.StartPending = false;
            state.Running = true;
            state.RepeatCounter = 1;
        }
    } else if (state.Running && now >= secondsOfDay(schedule.entm)) {
        changedData = schedule.emet;
        state.Running = false;
        state.StartPending = true;
        state.RepeatCounter = 0;
    }
    if (!changedData && state.RepeatCounter > 0) {
        // With IntervalMinutes 5, the start sets the counter to 1, and the next four ticks raise
        // it to 5. The fifth tick fires rmet and resets it to 1. An interval of 1 or less fires on
        // every tick after the start.
        if (state.RepeatCounter >= schedule.IntervalMinutes) {
            changedData = schedule.rmet;
            state.RepeatCounter = 1;
        } else {
            ++state.RepeatCounter;
        }
    }
    // The state change above stands even when the start fails.
    if (changedData)
        m_trigger(tableId, methodOf(*changedData));
}

bool ScheduleEngine::IsScheduledToday(std::int32_t tableId) const {
    const std::int16_t rtyp = m_tables[tableId].Schedule.rtyp;
    if (rtyp == kRecursEveryday)
        return true;
    const int weekday = ConsoleClock::now().weekday();  // Sunday 1 .. Saturday 7
    // Monday (2) to Friday (6).
    if (rtyp == kRecursOnWeekdays)
        return weekday >= 2 && weekday <= 6;
    // Any other type is a day mask: bit weekday-1 of its absolute value, so bit 0 is Sunday and
    // bit 6 Saturday.
    return ((std::abs(rtyp) >> (weekday - 1)) & 1) != 0;
}

}  // namespace console
