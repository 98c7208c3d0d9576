/*
 * Drives ScheduleEngine one simulated minute at a time through SteppedClock, recording each copy
 * it starts as a "day hh:nn method" string and comparing the list with each case's expectation.
 * Further tests check which weekdays each recurrence code selects, and that a start callback that
 * throws neither stops the other tables nor clears the failed table's running state. The clock
 * must exist before the engine ticks, because the engine's callback reads the clock's current
 * moment.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Tables.h"
#include "console/schedules/ConsoleClock.h"
#include "console/schedules/ScheduleEngine.h"
#include "tests/console_jobs/SteppedClock.h"

namespace {

using automation::DateTime;
using console::ScheduleEngine;
using console::Tables;
using consolejobs::SteppedClock;

// The one table every schedule case configures; the callback checks that no other table is
// started.
constexpr int kTable = 7;

// Builds a moment in December 2026, so at(14, 8, 0) is Monday at 08:00.
DateTime at(int day, int hour, int minute) { return DateTime::fromParts(2026, 12, day, hour, minute); }
// A time of day as seconds since midnight, e.g. 08:10 gives 8*3600 + 10*60 = 29400.
DateTime timeOfDay(int hour, int minute) { return DateTime::fromSeconds(hour * 3600 + minute * 60); }

struct Case {
    const char* name;
    // Recurrence code; the day table below shows 1 as every day, 5 as Monday to Friday and 0 as
    // never.
    std::int16_t rtyp;
    DateTime windowStart;
    DateTime windowEnd;
    std::int32_t rint;
    // Unit of rint: 2 means hours, as the IntervalMinutes set up in the test shows.
    std::int16_t rinu;
    bool reqd;
    DateTime firstTick;  // 2026-12-14 is a Monday
    // Number of one-minute steps to run, starting at firstTick.
    int ticks;
    std::vector<std::string> copies;  // "Www hh:nn method"
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Start with changed data, repeats with full copies, end with changed data.
const Case kCases[] = {
    {"StartRepeatsEveryNTicksAndEndAtTheWindowEnd", 1, timeOfDay(8, 0), timeOfDay(8, 10), 3, 1, true, at(14, 7, 58), 20,
     {"Mon 08:00 2", "Mon 08:03 1", "Mon 08:06 1", "Mon 08:09 1", "Mon 08:10 2"}},
    {"StartedInsideTheWindowCopiesAtOnce", 1, timeOfDay(8, 0), timeOfDay(8, 10), 3, 1, true, at(14, 8, 5), 10,
     {"Mon 08:05 2", "Mon 08:08 1", "Mon 08:10 2"}},
    {"StartedAfterTheWindowWaitsForTheNextDay", 1, timeOfDay(8, 0), timeOfDay(8, 10), 3, 1, true, at(14, 18, 0),
     14 * 60 + 4, {"Tue 08:00 2", "Tue 08:03 1"}},
    {"IntervalZeroRepeatsOnEveryTick", 1, timeOfDay(8, 0), timeOfDay(8, 3), 0, 1, true, at(14, 8, 0), 6,
     {"Mon 08:00 2", "Mon 08:01 1", "Mon 08:02 1", "Mon 08:03 2"}},
    {"IntervalInHoursCountsSixtyTicksAnHour", 1, timeOfDay(8, 0), timeOfDay(10, 0), 1, 2, true, at(14, 8, 0), 150,
     {"Mon 08:00 2", "Mon 09:00 1", "Mon 10:00 2"}},
    {"WindowRightAfterMidnight", 1, timeOfDay(0, 0), timeOfDay(0, 1), 5, 1, true, at(14, 23, 58), 5,
     {"Tue 00:00 2", "Tue 00:01 2"}},
    {"WeekdaysSkipSaturdayAndSunday", 5, timeOfDay(8, 0), timeOfDay(8, 1), 5, 1, true, at(18, 7, 59), 3 * 1440 + 3,
     {"Fri 08:00 2", "Fri 08:01 2", "Mon 08:00 2", "Mon 08:01 2"}},
    {"CustomMaskOfSaturdayAndSundayRunsOnlyOnTheWeekend", -65, timeOfDay(8, 0), timeOfDay(8, 1), 5, 1, true,
     at(18, 7, 59), 3 * 1440 + 3, {"Sat 08:00 2", "Sat 08:01 2", "Sun 08:00 2", "Sun 08:01 2"}},
    {"NoRecurrenceIsNeverDue", 0, timeOfDay(8, 0), timeOfDay(8, 10), 3, 1, true, at(14, 7, 58), 20, {}},
    {"AutoSyncOffStartsNothing", 1, timeOfDay(8, 0), timeOfDay(8, 10), 3, 1, false, at(14, 7, 58), 20, {}},
};

std::string dayName(const DateTime& moment) {
    static const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // weekday() counts Sunday as 1, hence the minus one.
    return names[moment.weekday() - 1];
}

// Members are built in declaration order, so clock, tables and copies all exist before the engine,
// which keeps a reference to tables and records into copies.
class ScheduleEngineTest : public ::testing::TestWithParam<Case> {
protected:
    SteppedClock clock;
    Tables tables;
    std::vector<std::string> copies;
    ScheduleEngine engine{tables, [this](std::int32_t tableId, std::int16_t method) {
                              EXPECT_EQ(tableId, kTable);
                              copies.push_back(dayName(clock.now) + " " + clock.now.format("hh:nn") + " " +
                                               std::to_string(method));
                          }};
};

TEST_P(ScheduleEngineTest, CopiesFollowTheScheduleTickByTick) {
    const Case& c = GetParam();
    // Schedule states are set up before the record is filled in and before any tick.
    tables.InitScheduleStates();
    console::TableRecord& record = tables[kTable];
    record.reqd = c.reqd;
    record.csch = "DAY";
    record.Schedule = {.csch = "DAY", .rtyp = c.rtyp, .sttm = c.windowStart, .smet = true, .rint = c.rint,
                       .rinu = c.rinu, .IntervalMinutes = c.rinu == 2 ? c.rint * 60 : c.rint, .rmet = false,
                       .entm = c.windowEnd, .emet = true};
    clock.now = c.firstTick;
    // The clock moves a minute after each tick; the first case runs 20 ticks from 07:58 to 08:17,
    // so a 3-minute interval after the 08:00 start gives 08:03, 08:06 and 08:09, then the window
    // end gives 08:10.
    for (int tick = 0; tick < c.ticks; ++tick, clock.now = clock.now.addSeconds(60))
        engine.tmrSyncMonitor_Timer();
    EXPECT_EQ(copies, c.copies);
}

INSTANTIATE_TEST_SUITE_P(Schedules, ScheduleEngineTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScheduleDays, RecurrenceCodesSelectTheirWeekdays) {
    struct DayCase {
        std::int16_t rtyp;
        const char* dueOn;  // Sunday first, one letter per day: y due, n not
    };
    // The negative codes behave as day masks: -65 selects Sunday and Saturday, -10 Monday and
    // Wednesday, -62 Monday to Friday and -127 every day.
    const DayCase cases[] = {{1, "yyyyyyy"}, {5, "nyyyyyn"}, {0, "nnnnnnn"}, {-65, "ynnnnny"},
                             {-10, "nynynnn"}, {-62, "nyyyyyn"}, {-127, "yyyyyyy"}};
    SteppedClock clock;
    Tables tables;
    ScheduleEngine engine(tables, [](std::int32_t, std::int16_t) {});
    for (const DayCase& c : cases) {
        // Table 3 is reused, with only its recurrence code changed between cases.
        tables[3].Schedule.rtyp = c.rtyp;
        for (int day = 0; day < 7; ++day) {
            // Noon on each day from Sunday the 13th to Saturday the 19th.
            clock.now = DateTime::fromParts(2026, 12, 13 + day, 12, 0);  // 13th is a Sunday
            EXPECT_EQ(engine.IsScheduledToday(3), c.dueOn[day] == 'y') << "rtyp " << c.rtyp << " day " << day;
        }
    }
}

TEST(ScheduleDays, AStartThatFailsKeepsTheTableRunningAndTheOtherTablesGoOn) {
    SteppedClock clock;
    Tables tables;
    tables.InitScheduleStates();
    for (const int id : {4, 5}) {
        tables[id].reqd = true;
        // Both tables share a window from 08:00 to 09:00 that repeats every 30 minutes.
        tables[id].Schedule = {.rtyp = 1, .sttm = timeOfDay(8, 0), .IntervalMinutes = 30, .entm = timeOfDay(9, 0)};
    }
    std::vector<int> started;
    ScheduleEngine engine(tables, [&](std::int32_t tableId, std::int16_t) {
        started.push_back(tableId);
        if (tableId == 4)
            throw std::runtime_error("no connection");
    });
    clock.now = at(14, 8, 0);
    engine.tmrSyncMonitor_Timer();
    // Table 4 throws on its start, yet table 5 is still started in the same tick.
    EXPECT_EQ(started, (std::vector<int>{4, 5}));
    EXPECT_TRUE(tables.scheduleState(4).Running);
    // The failed start still counts, leaving table 4 marked running with one repeat recorded.
    EXPECT_EQ(tables.scheduleState(4).RepeatCounter, 1);
}

}  // namespace
