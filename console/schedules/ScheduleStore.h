#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/automation/DateTime.h"
#include "console/Tables.h"

namespace db {
class Connection;
}

namespace console {

// The schedules of tssyncschedule. Codes and values always travel as bound
// parameters, so a code with an apostrophe is just a code.
class ScheduleStore {
public:
    explicit ScheduleStore(db::Connection& connection) : m_connection(connection) {}

    // Every code, sorted.
    std::vector<std::string> scheduleCodes();
    // The schedule of a code; nothing for a blank code or a code without a row.
    std::optional<ScheduleRecord> ReadSchedule(const std::string& code);
    // A new row (everyday, full copies, interval 0, first and last copy at
    // `timeOfDay`) unless the code exists; true when it was added.
    bool InsertSchedule(const std::string& code, const std::string& description, const automation::DateTime& timeOfDay);
    // Writes every field of the row of `schedule.csch`; false when there is no row.
    bool UpdateSchedule(const ScheduleRecord& schedule);
    // Writes the schedule as a new row (its old one deleted meanwhile by
    // another console, or by a Delete whose end was not known); false, and
    // nothing written, when a row of its code exists again.
    bool SaveScheduleAsNew(const ScheduleRecord& schedule);
    // Unlinks the schedule from its tables and deletes it, together or not at all; raises on failure.
    void DeleteSchedule(const std::string& code);

private:
    db::Connection& m_connection;
};

// The stored time-of-day of a schedule column: date part dropped.
automation::DateTime timeOfDayOf(const automation::DateTime& value);

}  // namespace console
