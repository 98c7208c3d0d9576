/*
 * Serves the console's table catalogue. One joined query over tstables, tstreenodes and
 * tssyncschedule gives one TableRecord per row, stored at its table id in fixed arrays indexed 1
 * to 128, with index 0 unused. Reading and adopting are separate steps, so the read can run away
 * from the records it later fills. Beside the records, the class keeps each table's sync status,
 * report count and schedule state, reached through checkedIndex, except where a method bounds the
 * id itself.
 */
#include "console/Tables.h"

#include "common/automation/Error.h"
#include "common/automation/Variant.h"
#include "common/db/Connection.h"
#include "common/db/Recordset.h"

namespace console {

namespace {

using automation::Variant;

// A null raises Invalid use of Null naming the column, always with Initialize_tablelist as its
// source, whichever caller asked.
const Variant& required(db::Recordset& row, std::string_view column) {
    const Variant& value = row.value(column);
    if (value.isNull())
        automation::raise(automation::ErrorNumber::InvalidUseOfNull, "Initialize_tablelist",
                          "Invalid use of Null: " + std::string(column));
    return value;
}

// A time of day: the stored value taken as text and read back with date part 0.
automation::DateTime timeOfDay(const Variant& value) {
    // Only the seconds since midnight survive: a value at 07:30 on any day gives 27000 seconds,
    // which comes back as 07:30 with date part 0.
    return automation::DateTime::fromSeconds(value.toDate().secondsOfDay());
}

// Every schedule column is required, so any null among them raises.
ScheduleRecord scheduleOf(db::Recordset& row) {
    ScheduleRecord s;
    s.csch = required(row, "csch").toString();
    s.dsca = required(row, "dsca").toString();
    s.rtyp = required(row, "rtyp").toInt16();
    s.sttm = timeOfDay(required(row, "sttm"));
    s.smet = required(row, "smet").toBool();
    s.rint = required(row, "rint").toInt32();
    s.rinu = required(row, "rinu").toInt16();
    // rinu 2 means hours, so rint 3 gives 180 minutes; any other unit takes rint as minutes.
    s.IntervalMinutes = s.rinu == 2 ? s.rint * 60 : s.rint;
    s.rmet = required(row, "rmet").toBool();
    s.entm = timeOfDay(required(row, "entm"));
    s.emet = required(row, "emet").toBool();
    return s;
}

}  // namespace

// The id is the array index itself; 0, negatives and anything above 128 raise Subscript out of
// range.
int Tables::checkedIndex(int tableId) {
    if (tableId < 1 || tableId > kMaxTables)
        automation::raise(automation::ErrorNumber::SubscriptOutOfRange, "Tables", "Subscript out of range");
    return tableId;
}

const TableRecord& Tables::operator[](int tableId) const { return m_records[checkedIndex(tableId)]; }
TableRecord& Tables::operator[](int tableId) { return m_records[checkedIndex(tableId)]; }

bool Tables::Initialize_tablelist(db::Connection& connection) {
    const std::optional<Entries> entries = readTableList(connection);
    if (entries)
        adopt(*entries);
    return entries.has_value();
}

std::optional<Tables::Entries> Tables::readTableList(db::Connection& connection) {
    db::Recordset rows(connection);
    rows.Open(std::string("select a.*, b.nodename,c.* ") + "from (tstables a left join tstreenodes b " +
              "on a.nodekey = b.nodekey ) left join tssyncschedule c on a.csch = c.csch " + "order by tableid asc");
    // EOF together with BOF means no rows. That gives nullopt, so the caller keeps its earlier
    // entries.
    if (rows.isEOF() && rows.isBOF()) {
        rows.Close();
        return std::nullopt;
    }
    Entries entries;
    for (; !rows.isEOF(); rows.MoveNext()) {
        // A null TableID skips the row; an id outside 1 to 128 raises and abandons the whole read.
        if (!rows.value("TableID").isNull())
            entries.emplace_back(checkedIndex(rows.value("TableID").toInt32()), entryOf(rows));
    }
    rows.Close();
    return entries;
}

void Tables::adopt(const Entries& entries) {
    for (const auto& [tableId, record] : entries)
        (*this)[tableId] = record;
}

TableRecord Tables::entryOf(db::Recordset& row) {
    TableRecord record;
    record.TableName = std::string(automation::trimBlanks(required(row, "TableName").toString()));
    record.NodeName = required(row, "nodename").toString();
    record.NodeKey = required(row, "NodeKey").toString();
    record.reqd = required(row, "reqd").toDouble() != 0;
    const Variant& filter = row.value("FilterFlag");
    record.FilterFlag = filter.isNull() ? 0 : filter.toInt32();
    const Variant& lutm = row.value("lutm");
    record.lutm = lutm.isNull() ? std::nullopt : std::optional(lutm.toDate());
    const Variant& csch = row.value("csch");
    record.csch = csch.isNull() ? "" : csch.toString();
    // A null csch leaves a default schedule; otherwise the schedule columns of the same joined row
    // are read.
    record.Schedule = csch.isNull() ? ScheduleRecord{} : scheduleOf(row);
    record.AppName = required(row, "AppName").toString();
    return record;
}

std::string Tables::GetNodeKeyByTableID(int tableId) const { return (*this)[tableId].NodeKey; }

std::int16_t Tables::GetTableIDByNodeKey(const std::string& nodeKey) const {
    // The first match from id 1 wins, and 0 means none. Unloaded slots hold an empty NodeKey, so
    // an empty key finds the first of them.
    for (int id = 1; id <= kMaxTables; ++id) {
        if (m_records[id].NodeKey == nodeKey)
            return static_cast<std::int16_t>(id);
    }
    return 0;
}

std::int32_t Tables::GetTableIDByTableName(const std::string& tableName, const std::string& appName) const {
    for (int id = 1; id <= kMaxTables; ++id) {
        if (m_records[id].AppName == appName && m_records[id].TableName == tableName)
            return id;
    }
    return 0;
}

bool Tables::IsTableValid(db::Connection& connection, std::int32_t tableId) {
    db::Recordset count(connection);
    count.Open("SELECT count(tableid) FROM tstables WHERE tableid = ?", {Variant(tableId)});
    // The id is valid only when exactly one row holds it.
    const bool valid = !count.isEOF() && count.Fields(std::size_t{0}).Value().toInt32() == 1;
    count.Close();
    return valid;
}

void Tables::ResetTableSyncStatus() { m_syncStatus.fill(SyncNone); }

void Tables::InitScheduleStates() { m_scheduleStates.fill(ScheduleState{}); }

std::int32_t& Tables::TableSyncStatus(int tableId) { return m_syncStatus[checkedIndex(tableId)]; }
std::int32_t Tables::TableSyncStatus(int tableId) const { return m_syncStatus[checkedIndex(tableId)]; }

void Tables::reportSyncStatus(int tableId, std::int32_t status) {
    TableSyncStatus(tableId) = status;
    // Each report counts, even one that repeats the previous status.
    ++m_reports[static_cast<std::size_t>(checkedIndex(tableId))];
    if (onSyncStatusReported)
        onSyncStatusReported(tableId);
}

std::uint64_t Tables::reportCount(int tableId) const {
    // kMaxTables serves here as the all-tables id and returns the sum of every count. Ids 1 to 127
    // give their own count; any other id gives 0.
    if (tableId == kMaxTables) {
        std::uint64_t all = 0;
        for (const std::uint64_t reports : m_reports)
            all += reports;
        return all;
    }
    return tableId >= 1 && tableId < kMaxTables ? m_reports[static_cast<std::size_t>(tableId)] : 0;
}

std::vector<int> Tables::updateLastSyncTimes(
    const std::vector<std::pair<int, std::optional<automation::DateTime>>>& times) {
    std::vector<int> changed;
    for (const auto& [tableId, lutm] : times) {
        // Rows the catalogue does not hold wait for its next load.
        if (tableId < 1 || tableId > kMaxTables || m_records[tableId].NodeKey.empty() || m_records[tableId].lutm == lutm)
            continue;
        m_records[tableId].lutm = lutm;
        changed.push_back(tableId);
    }
    return changed;
}

Tables::ScheduleState& Tables::scheduleState(int tableId) { return m_scheduleStates[checkedIndex(tableId)]; }

std::string Tables::SyncStatusText(std::int32_t status) {
    switch (status) {
    case SyncStarted: return "Started";
    case SyncCompleted: return "Completed";
    case SyncFailed: return "Failed";
    // Any other code, SyncNone included, shows as dashes.
    default: return "------";
    }
}

}  // namespace console
