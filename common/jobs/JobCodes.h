#pragma once

#include <cstdint>

// Codes that travel between the console and the copy server: in the job's
// arguments, in the status reports and in the engine's result of one table.
namespace jobs {

// Copy method of a job (fourth argument).
enum class SyncMethod : std::int16_t {
    FullTable = 1,
    ChangedData = 2,
};

// Database platform of the configuration (ninth argument).
enum class DatabasePlatform : std::int16_t {
    SqlServer = 1,
    Oracle = 2,
};

// Argument of the console's UpdateSyncStatus; SyncNone is the console's own
// starting value ("------").
enum class SyncStatus : std::int16_t {
    SyncStarted = 1,
    SyncCompleted = 2,
    SyncFailed = 3,
    SyncNone = 99,
};

// Status of one table within a remote request (UpdateStatusByTable).
enum class TableStatus : std::int32_t {
    Requested = 1,
    Started = 2,
    Completed = 4,
    Redundant = 8,  // the table was already being copied
    failed = 16,
};

struct StatusByTable {
    std::int32_t TableID = 0;
    TableStatus Status = TableStatus::Requested;
};

// Outcome of one table copy inside the copy server.
enum class TableCopyResult : std::int16_t {
    CopyDone = 0,
    CopyAlreadyInProgress = 1,
    CopyFailed = -1,
};

// Table ids that name a job rather than a row of tstables.
inline constexpr std::int16_t CalendarTableID = 98;          // one ERP calendar, code in CopyParameter
inline constexpr std::int16_t EmployeeCalendarTableID = 99;  // one employee's calendar
inline constexpr std::int16_t AllQELTablesID = 128;          // every table of the Qel application
// The calendar table whose in-use flag guards the two calendar jobs.
inline constexpr std::int16_t CalendarsTableID = 17;
inline constexpr std::int16_t MaxTableID = 128;

}  // namespace jobs
