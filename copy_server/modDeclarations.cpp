/*
 * Holds the process-wide job state declared in the header and the lookups on the table list. The
 * list is an array indexed by table id. Names are matched trimmed of blanks, but the untrimmed
 * spelling is what statements get back. resetDeclarations returns every global here to its initial
 * value.
 */
#include "copy_server/modDeclarations.h"

#include <cctype>

#include "common/automation/Error.h"
#include "common/automation/Variant.h"

namespace fendrow {

std::array<TableListEntry, kTableListSize> g_Tables;
bool g_Unattended = false;
bool g_IsRemoteRequest = false;
std::int32_t g_RequestID = 0;
std::int16_t g_InstanceNo = 0;
std::string g_CalendarCode;
std::string g_EmployeeCode;
std::string g_DbName;
std::string g_WebDirectory;
std::string g_MasterDataDirectory;
bool g_AllQELMode = false;
automation::ObjectPtr g_MinJavaDate;
automation::ObjectPtr g_MaxJavaDate;

namespace {

// Range check shared by GetNodeName and GetTableName: an id of -1 or kTableListSize raises error
// 9, naming the valid range, instead of reading outside the array.
const TableListEntry& entryOf(std::int32_t TableID) {
    if (TableID < 0 || TableID >= static_cast<std::int32_t>(kTableListSize))
        automation::raise(automation::ErrorNumber::SubscriptOutOfRange, "Fendrow",
                          "Subscript out of range: table id " + std::to_string(TableID) +
                              " (field 3, TableID) is not from 0 to " + std::to_string(kTableListSize - 1));
    return g_Tables[static_cast<std::size_t>(TableID)];
}

// An empty name is refused. The unsigned char cast keeps isalnum defined for bytes above 127.
bool isIdentifierName(std::string_view name) {
    if (name.empty())
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

}  // namespace

bool isPlainTableName(std::string_view tableName) { return isIdentifierName(tableName); }

std::string GetNodeName(std::int32_t TableID) { return entryOf(TableID).NodeName; }

std::string GetTableName(std::int32_t TableID) {
    return std::string(automation::trimBlanks(entryOf(TableID).TableName));
}

// Entries with an empty name are skipped, and the first match in id order is returned.
std::string storedTableName(std::string_view tableName) {
    for (const TableListEntry& entry : g_Tables)
        if (!entry.TableName.empty() && automation::trimBlanks(entry.TableName) == tableName)
            return entry.TableName;
    return std::string(tableName);
}

// Both tests must pass: a name found in the list still raises if it holds a blank, quote or any
// character other than letters, digits and underscores.
void requireListedTableName(std::string_view tableName) {
    bool listed = false;
    for (const TableListEntry& entry : g_Tables)
        listed = listed || (!entry.TableName.empty() && automation::trimBlanks(entry.TableName) == tableName);
    if (!listed || !isPlainTableName(tableName))
        automation::raise(automation::ErrorNumber::InvalidProcedureCall, "Fendrow",
                          "Table name not in the table list: " + std::string(tableName));
}

void resetDeclarations() {
    // Value-initialising the array empties every entry's table and node name.
    g_Tables = {};
    g_Unattended = false;
    g_IsRemoteRequest = false;
    g_RequestID = 0;
    g_InstanceNo = 0;
    g_CalendarCode.clear();
    g_EmployeeCode.clear();
    g_DbName.clear();
    g_WebDirectory.clear();
    g_MasterDataDirectory.clear();
    g_AllQELMode = false;
    g_MinJavaDate.reset();
    g_MaxJavaDate.reset();
}

}  // namespace fendrow
