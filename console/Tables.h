#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/automation/DateTime.h"

namespace db {
class Connection;
class Recordset;
}

namespace console {

inline constexpr int kMaxTables = 128;

struct ScheduleRecord {
    std::string csch;
    std::string dsca;
    std::int16_t rtyp = 0;
    automation::DateTime sttm;  // time of day only
    bool smet = false;
    std::int32_t rint = 0;
    std::int16_t rinu = 0;
    std::int32_t IntervalMinutes = 0;
    bool rmet = false;
    automation::DateTime entm;  // time of day only
    bool emet = false;
};

struct TableRecord {
    std::string TableName;
    std::string NodeName;
    bool reqd = false;
    std::string csch;
    std::optional<automation::DateTime> lutm;  // none until the first copy
    ScheduleRecord Schedule;
    std::int32_t FilterFlag = 0;
    std::string NodeKey;
    std::string AppName;
};

// The sync status codes the grid shows.
inline constexpr std::int32_t SyncStarted = 1;
inline constexpr std::int32_t SyncCompleted = 2;
inline constexpr std::int32_t SyncFailed = 3;
inline constexpr std::int32_t SyncNone = 99;

// The console's catalogue of synchronized tables, by table id 1 to 128, with
// the per-table state the grid, the copy reports and the schedule engine use.
class Tables {
public:
    // (Re)loads the entries from tstables, tstreenodes and tssyncschedule.
    // False when tstables has no rows; a bad row raises an error. Entries are
    // overwritten, never emptied.
    bool Initialize_tablelist(db::Connection& connection);
    // The same in two steps, so that the read can run on a thread of its own:
    // the entries by table id, none when tstables has no rows; then taking them.
    using Entries = std::vector<std::pair<int, TableRecord>>;
    static std::optional<Entries> readTableList(db::Connection& connection);
    void adopt(const Entries& entries);

    const TableRecord& operator[](int tableId) const;
    TableRecord& operator[](int tableId);

    std::string GetNodeKeyByTableID(int tableId) const;
    std::int16_t GetTableIDByNodeKey(const std::string& nodeKey) const;
    std::int32_t GetTableIDByTableName(const std::string& tableName, const std::string& appName) const;
    // Asks the database, not the catalogue.
    static bool IsTableValid(db::Connection& connection, std::int32_t tableId);

    void ResetTableSyncStatus();
    void InitScheduleStates();
    std::int32_t& TableSyncStatus(int tableId);
    std::int32_t TableSyncStatus(int tableId) const;
    // A copy server reported a status of the table: stored, then told to
    // whoever shows it.
    void reportSyncStatus(int tableId, std::int32_t status);
    // How many statuses were reported of the table (of every table for the
    // all-tables id) since the console started.
    std::uint64_t reportCount(int tableId) const;
    std::function<void(int tableId)> onSyncStatusReported;
    // Last sync times read anew; the ids of the tables whose time changed.
    std::vector<int> updateLastSyncTimes(const std::vector<std::pair<int, std::optional<automation::DateTime>>>& times);
    static std::string SyncStatusText(std::int32_t status);

    struct ScheduleState {
        bool StartPending = true;
        bool Running = false;
        std::int32_t RepeatCounter = 0;
    };
    ScheduleState& scheduleState(int tableId);

private:
    static TableRecord entryOf(db::Recordset& row);
    static int checkedIndex(int tableId);

    std::array<TableRecord, kMaxTables + 1> m_records{};
    std::array<std::int32_t, kMaxTables + 1> m_syncStatus{};
    std::array<std::uint64_t, kMaxTables + 1> m_reports{};
    std::array<ScheduleState, kMaxTables + 1> m_scheduleStates{};
};

}  // namespace console
