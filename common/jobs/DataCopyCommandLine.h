#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/jobs/JobCodes.h"

namespace jobs {

// The two characters that join the items of a copy job's command line; there
// is no quoting, so an item can never contain them.
inline constexpr std::string_view kArgumentSeparator = "{}";
// Source of the errors that reject a command line.
inline constexpr std::string_view kStartSource = "Welm Data Copy - Start";
// Where the copy server looks for the database password when the connection
// string carries none (the console sets it for its child process only).
inline constexpr const char* kPasswordVariable = "OSTREL_DB_PASSWORD";

// The arguments of one copy job: ten items joined by "{}", and an eleventh
// that makes the job run unattended.
struct DataCopyCommandLine {
    std::string ConnString;
    std::string DBName;
    std::int16_t TableID = 0;
    std::int16_t SyncMethod = static_cast<std::int16_t>(SyncMethod::FullTable);
    std::string LogDirectory;
    std::string BusComponent;
    std::int32_t RequestID = -1;
    std::string CopyParameter;
    std::int16_t DatabasePlatform = static_cast<std::int16_t>(DatabasePlatform::SqlServer);
    std::int16_t InstanceNo = 0;
    bool Unattended = false;

    // The command line: the ten items, plus the marker item when unattended.
    // An item holding "{}" would split into further items: raises error 5.
    std::string build() const;

    // Reads and checks a command line the way the copy server does; raises
    // automation::Error 9999 or 2021003 to 2021005 with the system's texts, or
    // a subscript (9) / overflow (6) error for a missing or oversized item.
    static DataCopyCommandLine parse(std::string_view commandLine);
    static DataCopyCommandLine parse(const std::vector<std::string>& items);

    // Reports per table to its remote request: the console's own jobs send -1.
    bool isRemoteRequest() const { return !Unattended && RequestID >= 0; }
    std::string CalendarCode() const;  // CopyParameter of a calendar job
    std::string EmployeeCode() const;  // CopyParameter of an employee calendar job
};

// False when the text holds "{}" and so cannot be one item of a command line.
bool fitsOneItem(std::string_view text);

// Every occurrence of "{}" splits; empty items count.
std::vector<std::string> splitCommandLine(std::string_view commandLine);
std::string joinCommandLine(const std::vector<std::string>& items);

// The connection string without its PWD= part, so that no password is visible
// on a command line; and the copy server's way back: the password added as
// PWD= unless the string carries one already (an empty password adds nothing).
std::string connectionStringWithoutPassword(std::string_view connectionString);
std::string connectionStringWithPassword(std::string_view connectionString, std::string_view password);

}  // namespace jobs
