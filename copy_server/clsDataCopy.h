#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/automation/DateTime.h"
#include "common/automation/Error.h"
#include "common/automation/Object.h"
#include "common/automation/Variant.h"
#include "common/db/Connection.h"
#include "common/db/Recordset.h"
#include "common/db/SessionLock.h"
#include "common/jobs/JobCodes.h"
#include "copy_server/CopyEntry.h"
#include "copy_server/IDataCopyEvents.h"

namespace qel {
class QelExport;
}

namespace fendrow {

// The copy engine of one job: its own connection, the in-use guard of the
// table, the dispatch to the table's copy routine inside one transaction,
// the counters, the per-table log and the events that report the outcome.
// The copy routines are functions of entry tables (CopyEntry.h) that work on
// the public fields and shared routines below.
class clsDataCopy {
public:
    explicit clsDataCopy(CopyEntryTables entryTables = {});
    ~clsDataCopy();
    clsDataCopy(const clsDataCopy&) = delete;
    clsDataCopy& operator=(const clsDataCopy&) = delete;

    void setListener(IDataCopyEvents* listener) { m_listener = listener; }

    // --- The job ---
    void StartDataCopy(const std::string& ConnectionString, const std::string& LocalDatabase, std::int16_t TableID,
                       std::int16_t SyncMethod, const std::string& LogFilePath, const std::string& JEQBusComponent,
                       const automation::Variant& DatabasePlatform);
    void Open_Database_Connection(const std::string& ConnectionString, const std::string& LocalDatabase);
    void ReadQELProperties(std::int16_t TableID);
    // The job of table id 128: served by the entry kAllQelTablesEntry, which
    // calls RunTableCopy per table.
    void CopyAllQELTables(const std::string& ConnString, const std::string& DBName, std::int16_t SyncMethod,
                          const std::string& LogDirectory, const std::string& BusComponent,
                          const automation::Variant& DatabasePlatform);
    // The dispatcher of one table (guard, started event, routine, statistics).
    void RunTableCopy(const std::string& ConnectionString, const std::string& LocalDatabase, std::int16_t TableID,
                      std::int16_t SyncMethod, const std::string& LogFilePath, const std::string& busComponent,
                      jobs::TableCopyResult& result);
    void CloseConnection();

    // --- Events, for the routines that run more than one table ---
    void raiseStarted(std::int32_t tableId);
    void raiseError(std::int32_t tableId, std::int32_t number, const std::string& message);
    void raiseComplete(std::int32_t tableId);
    void raiseAlreadyInProgress(std::int32_t tableId);
    void raiseDone();
    // "DataCopy Failed, see logfile '<TableLogPath>' for details", or the
    // failure's own text where it has one the operator must see.
    std::string failureMessage() const;

    // --- In-use guard and last update time of tstables ---
    // The flag alone: in_use is 1.
    bool DataCopyInProgress(const std::string& tableName);
    // Sets in_use in one statement: true when this job set it. Holding the
    // guard lock it takes any flag; without one only a flag at 0. A table
    // without a row in tstables has no guard to take.
    bool SetDataCopyInProgress(const std::string& tableName);
    void ReleaseCopyInProgress(const std::string& tableName);
    void UpdateLastUpdateTime(const std::string& tableName, const automation::DateTime& value);

    // --- Per-table log ---
    // The error being handled (call inside a catch block) or the one given,
    // after the connection's pending database errors. Never throws.
    void LogError();
    void LogError(const automation::Error& error);
    void LogCounts(const std::string& tableName, std::int32_t inserted, std::int32_t updated, std::int32_t deleted);

    // --- Shared copy routines ---
    static std::string QuotedString(std::string_view inString);
    static std::string MaxKey(std::int16_t width);
    static std::string JavaDateToText(const automation::ObjectPtr& javaDate);
    bool JavaDateToDate(const automation::ObjectPtr& javaDate);  // sets ConvertedDate
    static std::uint8_t YesNoToByte(std::int32_t value);
    // The audit window: from the table's lutm (1 January 1970 without one) to
    // now, both to the whole second.
    automation::ObjectPtr GetLastUpdateJavaDate(const std::string& tableName);
    static automation::ObjectPtr GetNowJavaDate();
    // A new Java date holding this local date and time, milliseconds 0.
    static automation::ObjectPtr javaDateOf(const automation::DateTime& local);
    static automation::ObjectPtr javaDateAt(const automation::DateTime& utc);
    static automation::DateTime UtcNow();
    static std::int16_t ReadCalendarDays();
    static std::int32_t CalendarPageSize() { return 750; }
    void CancelAndCloseWorkRecordset();
    void UpdateStatistics(const std::string& tableName);
    // Whether the copy just made changed enough of the table for a refresh of
    // its statistics to pay (see the README).
    bool statisticsPay(const std::string& tableName, std::int16_t syncMethod);
    void StartFullSync(const std::string& tableName);
    void FinishFullSync(const std::string& tableName);
    void ClearAuditTable(const std::string& tableName);
    automation::Variant GetFilterFlag(const std::string& tableName);
    static automation::Variant FilterBitToOrderStatus(std::int32_t bit);
    void getEmployeeCalenderList(db::Connection& cnDbConnection, std::vector<std::string>& objCalList);

    // --- Fields the copy routines use ---
    std::int16_t DbPlatform = 0;
    std::unique_ptr<db::Connection> DbConnection;
    std::unique_ptr<db::Recordset> WorkRecordset;
    std::unique_ptr<db::Recordset> AuditRecordset;
    bool LogHeaderWritten = false;
    std::string TableLogPath;
    automation::Variant ConvertedDate;
    std::int32_t UpdatedCount = 0;
    std::int32_t InsertedCount = 0;
    std::int32_t DeletedCount = 0;
    // What a successful copy writes into tstables.lutm (UpdateLastUpdateTime).
    automation::DateTime PendingLutm;
    // The Qel export document of the job (XMLDoc, XMLFileName, XMLTableNode).
    std::shared_ptr<qel::QelExport> XMLExport;
    // Set by a copy that must act on its transaction's outcome: called with
    // true once the table's copy committed, with false when it rolled back.
    std::function<void(bool committed)> AfterTransaction;
    // Set by a copy that must write something right before its transaction
    // commits; AfterTransaction is then set too. A failure rolls the copy back.
    std::function<void()> BeforeCommit;

    // The job's arguments, for routines that run further tables.
    const std::string& connectionString() const { return m_connectionString; }
    const std::string& localDatabase() const { return m_localDatabase; }
    const std::string& logFolder() const { return m_logFolder; }
    // The per-table log of a table in the job's log folder.
    std::string tableLogPathOf(std::int32_t tableId) const;

private:
    enum class Guard { Taken, InUse, NoRow };

    Guard takeGuard(const std::string& lockName);
    // Takes the table's guard lock: false while a live job holds it.
    bool holdGuardLock(const std::string& tableName);
    bool guardRowExists(const std::string& tableName);
    // Inside a catch block: logs the error and raises it again + 100.
    [[noreturn]] void raiseGuardCheckFailed(const std::string& tableName);
    void logAlreadyInProgress(const std::string& tableName);
    void copyInOneTransaction(std::int16_t TableID, const std::string& lockName, std::int16_t SyncMethod,
                              const std::string& busComponent);
    std::int16_t methodAfterTheClock(const std::string& tableName, std::int16_t syncMethod);
    void dispatch(std::int16_t TableID, const std::string& lockName, std::int16_t SyncMethod,
                  const std::string& busComponent);
    CopyEntryFunction findEntry(std::string_view name) const;
    void writeDatabaseErrors(std::vector<std::string>& records);
    void closeRecordsets();

    CopyEntryTables m_entryTables;
    IDataCopyEvents* m_listener = nullptr;
    std::string m_connectionString;
    std::string m_localDatabase;
    std::string m_logFolder;
    std::string m_busComponent;  // the job's, for the advice on unset export folders
    std::string m_failureText;  // set for a failure with a text of its own ("Table not found")
    std::unique_ptr<db::SessionLock> m_guardLock;  // held from taking the guard to releasing it
    bool m_qelPrepared = false;
    // Count records of the running copy, written once it has committed.
    std::vector<std::vector<std::string>> m_pendingCountRecords;
};

}  // namespace fendrow
