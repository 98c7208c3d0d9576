#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fendrow {

class clsDataCopy;

// The entry of one copy routine: (engine, table name as stored but trimmed,
// bus component, SyncMethod). It raises an automation::Error on failure; the
// dispatcher then logs it and reports the table as failed.
using CopyEntryFunction = void (*)(clsDataCopy& engine, const std::string& tableName,
                                   const std::string& busComponent, std::int16_t syncMethod);

// One row of an entry table: the lower-case table name the dispatcher
// compares with, and the routine it calls.
struct CopyEntry {
    std::string_view dispatchName;
    CopyEntryFunction entry = nullptr;
};

// Entry tables in the order they are searched; the first row with the name wins.
using CopyEntryTables = std::vector<std::span<const CopyEntry>>;

// Rows under these names serve the jobs that are not one table: the two
// calendar jobs get the calendar or employee code in place of the table name.
inline constexpr std::string_view kEmployeeCalendarEntry = "CopyEmployeeCalendar";
inline constexpr std::string_view kCalendarByCodeEntry = "CopyCalendarByCode";
// The run of all Qel tables (table id 128), called with an empty table name
// once the engine has opened the job's connection.
inline constexpr std::string_view kAllQelTablesEntry = "CopyAllQELTables";
// Called once per job before the first Qel copy's transaction, with an
// empty table name: what the Qel copies need in the database beforehand.
inline constexpr std::string_view kPrepareQelEntry = "PrepareQELCopies";

}  // namespace fendrow
