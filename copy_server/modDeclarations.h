#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/automation/Object.h"
#include "common/jobs/JobCodes.h"

// The process-wide state of the copy server: written during start-up (and by
// the engine for the database and export folders), read by the engine and the
// job handler. One process runs one job, so the state lives with the process.
namespace fendrow {

struct TableListEntry {
    std::string TableName;  // tstables.tablename as stored
    std::string NodeName;   // tstreenodes.nodename as stored
};

inline constexpr std::size_t kTableListSize = jobs::MaxTableID + 1;

extern std::array<TableListEntry, kTableListSize> g_Tables;
extern bool g_Unattended;
extern bool g_IsRemoteRequest;
extern std::int32_t g_RequestID;
extern std::int16_t g_InstanceNo;
extern std::string g_CalendarCode;
extern std::string g_EmployeeCode;
extern std::string g_DbName;
extern std::string g_WebDirectory;
extern std::string g_MasterDataDirectory;
extern bool g_AllQELMode;
extern automation::ObjectPtr g_MinJavaDate;
extern automation::ObjectPtr g_MaxJavaDate;

// Ids 0 to 128; any other id raises "Subscript out of range" (9).
std::string GetNodeName(std::int32_t TableID);
std::string GetTableName(std::int32_t TableID);  // without surrounding blanks

// The name as tstables stores it for a trimmed table name of the list, so a
// statement finds the row whatever blanks the name carries; a name the list
// does not hold comes back unchanged.
std::string storedTableName(std::string_view tableName);
// A table name that may stand in SQL text: one of the table list, made of
// letters, digits and underscores. Anything else raises an error.
void requireListedTableName(std::string_view tableName);
// Letters, digits and underscores only: a name that may stand in SQL text or a path.
bool isPlainTableName(std::string_view tableName);

// Back to the start-up state (for a second job in the same process, as tests run them).
void resetDeclarations();

}  // namespace fendrow
