#include "copy_server/clsDataCopy.h"

#include <cctype>
#include <cmath>
#include <utility>

#include "common/automation/Variant.h"
#include "common/db/ParametersRow.h"
#include "common/db/SessionLock.h"
#include "common/db/Statement.h"
#include "common/jobs/InUseGuards.h"
#include "copy_server/AuditMargin.h"
#include "copy_server/engine/StopRequest.h"
#include "copy_server/CopyDispatchTable.h"
#include "copy_server/ExportFolderAdvice.h"
#include "copy_server/JobCompany.h"
#include "copy_server/StartupConnection.h"
#include "copy_server/modDeclarations.h"
#include "copy_server/modLogFiles.h"

namespace fendrow {

using automation::DateTime;
using automation::Error;
using automation::Variant;

namespace {

constexpr std::int16_t kSqlServer = static_cast<std::int16_t>(jobs::DatabasePlatform::SqlServer);
constexpr std::int16_t kOracle = static_cast<std::int16_t>(jobs::DatabasePlatform::Oracle);
constexpr char kTableNotFound[] = "Table not found";

Variant timeOfEvent() { return Variant(DateTime::now()); }

// Oracle schema names stand in the statement text, so only a plain
// identifier is accepted there.
std::string checkedSchemaName(std::string_view name) {
    const std::string_view trimmed = automation::trimBlanks(name);
    for (char c : trimmed)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#'))
            automation::raise(automation::ErrorNumber::InvalidProcedureCall, "Open_Database_Connection",
                              "Invalid schema name: " + std::string(trimmed));
    return std::string(trimmed);
}

std::int16_t lockIdOf(std::int16_t TableID) {
    return TableID == jobs::CalendarTableID || TableID == jobs::EmployeeCalendarTableID ? jobs::CalendarsTableID
                                                                                         : TableID;
}

}  // namespace

clsDataCopy::clsDataCopy(CopyEntryTables entryTables) : m_entryTables(std::move(entryTables)) {}

clsDataCopy::~clsDataCopy() = default;

// The name comes from tstables and becomes part of a path: only a plain name
// (or none, for a calendar job without a row) may name the file.
std::string clsDataCopy::tableLogPathOf(std::int32_t tableId) const {
    const std::string name = GetTableName(tableId);
    if (!name.empty() && !isPlainTableName(name))
        automation::raise(automation::ErrorNumber::InvalidProcedureCall, "Fendrow",
                          "Table name not usable as a log file name: " + name);
    return joinPath(logFolderOf(m_logFolder), name + ".log");
}

void clsDataCopy::StartDataCopy(const std::string& ConnectionString, const std::string& LocalDatabase,
                                std::int16_t TableID, std::int16_t SyncMethod, const std::string& LogFilePath,
                                const std::string& JEQBusComponent, const Variant& DatabasePlatform) {
    DbPlatform = automation::CInt(DatabasePlatform);
    m_logFolder = LogFilePath;
    m_busComponent = JEQBusComponent;
    TableLogPath = tableLogPathOf(TableID);
    try {
        Open_Database_Connection(ConnectionString, LocalDatabase);
    } catch (...) {
        // The console must learn that the job failed; the failure itself goes
        // to the start-up failure log by the caller.
        const Error failure = automation::currentError();
        try {
            raiseError(TableID, -1,
                       "DataCopy Failed, see logfile '" + startupFailureLogPath(LogFilePath) + "' for details");
            raiseDone();
        } catch (...) {
        }
        throw failure;
    }
    ReadQELProperties(TableID);
    jobs::TableCopyResult result = jobs::TableCopyResult::CopyDone;
    RunTableCopy(ConnectionString, LocalDatabase, TableID, SyncMethod, LogFilePath, JEQBusComponent, result);
    switch (result) {
    case jobs::TableCopyResult::CopyAlreadyInProgress:
        raiseAlreadyInProgress(TableID);
        break;
    case jobs::TableCopyResult::CopyFailed:
        raiseError(TableID, -1, failureMessage());
        break;
    default:
        raiseComplete(TableID);
        break;
    }
    raiseDone();
    CloseConnection();
}

void clsDataCopy::Open_Database_Connection(const std::string& ConnectionString, const std::string& LocalDatabase) {
    m_connectionString = ConnectionString;
    m_localDatabase = LocalDatabase;
    DbConnection = takeStartupConnection(ConnectionString);
    if (!DbConnection) {
        DbConnection = std::make_unique<db::Connection>();
        DbConnection->Open(ConnectionString);
    }
    // A value changed so that its column can hold it is named in the table's log.
    DbConnection->setNoteSink([this](const automation::Error& change) { LogError(change); });
    // A Qel copy names its export file right after its commit: the commit
    // must be on the disk by then, or a crash could keep a published file of
    // changes the database lost.
    DbConnection->makeCommitsDurable();
    if (DbPlatform == kSqlServer) {
        DbConnection->Execute("SET DATEFORMAT YMD");
        const std::string use = DbConnection->dialect().useDatabaseStatement(LocalDatabase);
        if (!use.empty())
            DbConnection->Execute(use);
        g_DbName = DbConnection->DefaultDatabase();
    } else if (DbPlatform == kOracle) {
        if (!automation::trimBlanks(LocalDatabase).empty())
            DbConnection->Execute("Alter session set current_schema= " + checkedSchemaName(LocalDatabase));
        g_DbName = LocalDatabase;
    }
}

void clsDataCopy::ReadQELProperties(std::int16_t TableID) {
    // The company the advice on unset folders fills in: the row's, else the job's.
    std::optional<std::int64_t> company;
    try {
        Variant appname;
        {
            const db::SmallQuery lookup = DbConnection->smallQuery("SELECT appname FROM tstables WHERE tableid = ?");
            db::Statement& application = *lookup;
            application.execute({Variant(static_cast<std::int32_t>(TableID))});
            if (!application.fetch())
                return;
            appname = application.value(0);
            application.closeCursor();
        }
        if (appname.isNull() || automation::toUpper(automation::trimBlanks(appname.toString())) != "QEL")
            return;
        // Outside every copy's transaction, so that what it makes is committed
        // before any copy waits for it (and no query is open: a table made
        // drops the prepared ones).
        if (!m_qelPrepared) {
            m_qelPrepared = true;
            if (const CopyEntryFunction prepare = findEntry(kPrepareQelEntry))
                prepare(*this, "", "", 0);
        }

        // Read afresh for each table: folders of an earlier read never stand in for a missing row.
        g_WebDirectory.clear();
        g_MasterDataDirectory.clear();
        const std::optional<db::ParametersRow> row = db::readParametersRow(*DbConnection);
        if (!row)
            automation::raise(3021, "Read QEL Properties", "No current record in tsparameters");
        if (row->comp.isNumeric())
            company = row->comp.toInt64();
        const Variant web = row->webdirectory;
        const Variant master = row->masterdatadirectory;
        if (web.isNull()) {
            g_WebDirectory.clear();
            g_MasterDataDirectory.clear();
            automation::raise(2020, "Read QEL Properties", "Webdirectory not set");
        }
        g_WebDirectory = std::string(automation::trimBlanks(web.toString()));
        if (master.isNull()) {
            g_MasterDataDirectory.clear();
            automation::raise(2020, "Read QEL Properties", "Masterdirectory not set");
        }
        g_MasterDataDirectory = std::string(automation::trimBlanks(master.toString()));
    } catch (...) {
        // Rows to choose from are no unset folder: the copy refuses them itself, naming the rows.
        if (automation::currentError().number() == db::kParametersRowsNumber)
            return;
        LogError();
        if (!company && !m_busComponent.empty()) {
            try {
                company = busComponentCompany(m_busComponent);
            } catch (...) {
                // Unknown: the advice marks it for the operator to fill in.
            }
        }
        LogError(
            automation::Error(kAdviceNumber, "Read QEL Properties", unsetExportFoldersAdvice(company, m_logFolder)));
    }
}

void clsDataCopy::CopyAllQELTables(const std::string& ConnString, const std::string& DBName, std::int16_t SyncMethod,
                                   const std::string& LogDirectory, const std::string& BusComponent,
                                   const Variant& DatabasePlatform) {
    DbPlatform = automation::CInt(DatabasePlatform);
    m_logFolder = LogDirectory;
    m_busComponent = BusComponent;
    TableLogPath = tableLogPathOf(jobs::AllQELTablesID);
    const CopyEntryFunction entry = findEntry(kAllQelTablesEntry);
    if (!entry)
        automation::raise(automation::ErrorNumber::MemberNotSupported, "CopyAllQELTables",
                          "The run of all Qel tables is not available");
    Open_Database_Connection(ConnString, DBName);
    entry(*this, "", BusComponent, SyncMethod);
    CloseConnection();
}

void clsDataCopy::RunTableCopy(const std::string& ConnectionString, const std::string& LocalDatabase,
                               std::int16_t TableID, std::int16_t SyncMethod, const std::string& LogFilePath,
                               const std::string& busComponent, jobs::TableCopyResult& result) {
    InsertedCount = 0;
    UpdatedCount = 0;
    DeletedCount = 0;
    PendingLutm = DateTime();
    m_failureText.clear();
    const std::int16_t lockId = lockIdOf(TableID);
    const std::string lockName = GetTableName(lockId);

    // The guard is released only by the job that took it, also after a failure.
    Guard guard = Guard::NoRow;
    try {
        // An unusable audit margin, or a job for another company than the
        // database's, refuses every copy before anything is read or written.
        auditMarginSeconds();
        refuseAnotherCompany(*DbConnection, busComponent, m_logFolder);
        // From before the flag is taken: a signal between taking it and
        // entering the copy would end the program with the flag left set.
        copyengine::stoprequest::enterCopy();
        guard = takeGuard(lockName);
        if (guard == Guard::InUse) {
            logAlreadyInProgress(lockName);
            result = jobs::TableCopyResult::CopyAlreadyInProgress;
            copyengine::stoprequest::leaveCopy();
            return;
        }
        copyengine::stoprequest::raiseIfRequested();
        raiseStarted(TableID);
        copyInOneTransaction(TableID, lockName, SyncMethod, busComponent);
        if (DbPlatform == kSqlServer && statisticsPay(lockName, SyncMethod))
            UpdateStatistics(lockName);
    } catch (...) {
        LogError();
        closeRecordsets();
        try {
            if (const auto after = std::exchange(AfterTransaction, nullptr))
                after(false);
        } catch (...) {
        }
        try {
            if (guard == Guard::Taken)
                ReleaseCopyInProgress(lockName);
        } catch (...) {
        }
        m_guardLock.reset();
        result = jobs::TableCopyResult::CopyFailed;
        copyengine::stoprequest::leaveCopy();
        return;
    }
    try {
        if (guard == Guard::Taken)
            ReleaseCopyInProgress(lockName);
    } catch (...) {
        // The copy is committed; the flag left set has no holder any more,
        // so the next job or the console frees it.
        LogError();
    }
    m_guardLock.reset();
    result = jobs::TableCopyResult::CopyDone;
    copyengine::stoprequest::leaveCopy();
}

// The routine's writes and its lutm become visible together or not at all;
// the guard stays outside, so that other jobs see it while the copy runs. The
// counts reach the log only once the commit has succeeded.
void clsDataCopy::copyInOneTransaction(std::int16_t TableID, const std::string& lockName, std::int16_t SyncMethod,
                                       const std::string& busComponent) {
    WorkRecordset = std::make_unique<db::Recordset>(*DbConnection);
    AuditRecordset = std::make_unique<db::Recordset>(*DbConnection);
    m_pendingCountRecords.clear();
    AfterTransaction = nullptr;
    BeforeCommit = nullptr;
    try {
        db::Transaction transaction(*DbConnection);
        dispatch(TableID, lockName, SyncMethod, busComponent);
        closeRecordsets();
        if (const auto before = std::exchange(BeforeCommit, nullptr))
            before();
        copyengine::stoprequest::raiseIfRequested();
        transaction.commit();
    } catch (...) {
        m_pendingCountRecords.clear();
        throw;
    }
    for (const std::vector<std::string>& records : m_pendingCountRecords)
        appendLines(TableLogPath, records);
    m_pendingCountRecords.clear();
    if (const auto after = std::exchange(AfterTransaction, nullptr))
        after(true);
}

void clsDataCopy::dispatch(std::int16_t TableID, const std::string& lockName, std::int16_t SyncMethod,
                           const std::string& busComponent) {
    if (TableID == jobs::EmployeeCalendarTableID || TableID == jobs::CalendarTableID) {
        const bool employee = TableID == jobs::EmployeeCalendarTableID;
        const std::string_view entryName = employee ? kEmployeeCalendarEntry : kCalendarByCodeEntry;
        const CopyEntryFunction entry = findEntry(entryName);
        if (!entry)
            automation::raise(automation::ErrorNumber::MemberNotSupported, "RunTableCopy",
                              "Copy routine " + std::string(entryName) + " is not available");
        entry(*this, employee ? g_EmployeeCode : g_CalendarCode, busComponent, SyncMethod);
        return;
    }
    const std::string dispatchName = automation::toLower(lockName);
    if (const CopyEntryFunction entry = findEntry(dispatchName)) {
        entry(*this, lockName, busComponent, methodAfterTheClock(lockName, SyncMethod));
        return;
    }
    if (const DispatchName* known = findDispatchName(dispatchName))
        automation::raise(automation::ErrorNumber::MemberNotSupported, "RunTableCopy",
                          "Copy routine " + std::string(known->entryName) + " is not available");
    // A table the system cannot copy is a failed job, not a copy of nothing.
    m_failureText = kTableNotFound;
    if (lockName.empty())
        m_failureText += ": table id " + std::to_string(TableID) + " (field 3, TableID) has no row in tstables";
    automation::raise(automation::ErrorNumber::SubscriptOutOfRange, "RunTableCopy", m_failureText);
}

// A last update time further after this copy's settled instant than the
// audit margin reaches tells that the clock went back since an earlier copy,
// but not by how much nor when: changes made since then can bear any earlier
// time, and even stand in the audit trail before older changes of the same
// records (a deletion before the insertion it undid). No audit window is sound
// then; a full copy is, so it is made in place of the changed-only one, once:
// it leaves the settled time as `lutm`. Within the margin (the margin was
// raised, or the clock stepped back by no more) the window reads the whole
// audit trail instead.
std::int16_t clsDataCopy::methodAfterTheClock(const std::string& tableName, std::int16_t syncMethod) {
    if (syncMethod != 2)
        return syncMethod;
    const automation::ObjectPtr stored = GetLastUpdateJavaDate(tableName);
    const DateTime lutm =
        DateTime::fromSeconds(static_cast<std::int64_t>(std::floor(stored->call("getTime").toDouble() / 1000.0)));
    const DateTime settled = settledUtc();
    if (!(settled.addSeconds(auditMarginSeconds()) < lutm))
        return syncMethod;
    LogError(automation::Error(0, tableName,
                               "The last update time of " + tableName + ", " + DateTime::fromUtc(lutm).toText() +
                                   ", lies after this copy's settled time " + DateTime::fromUtc(settled).toText() +
                                   " by more than the audit margin: the clock went back, so a full copy is made in "
                                   "place of the changed-only copy, so that no change made since an earlier copy "
                                   "is missed"));
    return 1;
}

CopyEntryFunction clsDataCopy::findEntry(std::string_view name) const {
    for (const std::span<const CopyEntry> table : m_entryTables)
        for (const CopyEntry& row : table)
            if (row.dispatchName == name && row.entry)
                return row.entry;
    return nullptr;
}

// A live holder of the guard lock owns the table; holding the lock, this job
// may take a flag that a job that is gone left set. Where the engine has no
// session lock, the flag alone decides: read first, so that a job never waits
// for the write lock of a running copy, then set it in one statement.
clsDataCopy::Guard clsDataCopy::takeGuard(const std::string& lockName) {
    if (!holdGuardLock(lockName))
        return Guard::InUse;
    if (!m_guardLock->supported() && DataCopyInProgress(lockName)) {
        m_guardLock.reset();
        return Guard::InUse;
    }
    if (SetDataCopyInProgress(lockName))
        return Guard::Taken;
    m_guardLock.reset();
    // The row decides between a winner of the race and a table without a row.
    return guardRowExists(lockName) ? Guard::InUse : Guard::NoRow;
}

bool clsDataCopy::holdGuardLock(const std::string& tableName) {
    try {
        m_guardLock = std::make_unique<db::SessionLock>(*DbConnection, jobs::guardLockName(tableName));
        if (m_guardLock->tryLock())
            return true;
        m_guardLock.reset();
        return false;
    } catch (...) {
        m_guardLock.reset();
        raiseGuardCheckFailed(tableName);
    }
}

bool clsDataCopy::guardRowExists(const std::string& tableName) {
    db::Statement statement(*DbConnection, "SELECT 1 FROM tstables WHERE tablename = ?", db::ResultSize::Small);
    statement.execute({Variant(storedTableName(tableName))});
    const bool exists = statement.fetch();
    statement.closeCursor();
    return exists;
}

void clsDataCopy::logAlreadyInProgress(const std::string& tableName) {
    appendLines(TableLogPath,
                {delimitedText(dateTimeText()), delimitedText("Table : " + tableName + " - Already in progress")});
}

bool clsDataCopy::DataCopyInProgress(const std::string& tableName) {
    try {
        db::Statement statement(*DbConnection, "SELECT in_use FROM tstables WHERE tablename = ?",
                                db::ResultSize::Small);
        statement.execute({Variant(storedTableName(tableName))});
        return statement.fetch() && !statement.value(0).isNull() && statement.value(0).toInt32() != 0;
    } catch (...) {
        raiseGuardCheckFailed(tableName);
    }
}

void clsDataCopy::raiseGuardCheckFailed(const std::string& tableName) {
    LogError();
    automation::raiseAgainPlus100(automation::currentError(), "Data Copy In Progress",
                                  "Checking of whether Data Copy is in Progress for table " + tableName + " Failed");
}

bool clsDataCopy::SetDataCopyInProgress(const std::string& tableName) {
    // With the guard lock held, a flag already set is a stale one.
    const bool lockDecides = m_guardLock && m_guardLock->supported();
    try {
        return DbConnection->Execute(lockDecides ? "UPDATE tstables SET in_use = 1 WHERE tablename = ?"
                                                 : "UPDATE tstables SET in_use = 1 WHERE tablename = ? AND in_use = 0",
                                     {Variant(storedTableName(tableName))}) >= 1;
    } catch (...) {
        LogError();
        automation::raiseAgainPlus100(automation::currentError(), "Set Data Copy In Progress",
                                      "Setting Data Copy in Progress flag for table " + tableName + " Failed");
    }
}

void clsDataCopy::ReleaseCopyInProgress(const std::string& tableName) {
    try {
        DbConnection->Execute("UPDATE tstables SET in_use = 0 WHERE tablename = ?",
                              {Variant(storedTableName(tableName))});
    } catch (...) {
        LogError();
        automation::raiseAgainPlus100(automation::currentError(), "ReleaseCopyInProgress",
                                      "Release of Data copy in Progress flag for table " + tableName + " Failed");
    }
}

void clsDataCopy::UpdateLastUpdateTime(const std::string& tableName, const DateTime& value) {
    try {
        // A failure is logged and the copy goes on: its transaction must stay good.
        db::Savepoint savepoint(*DbConnection);
        DbConnection->Execute("UPDATE tstables SET lutm = ? WHERE tablename = ?",
                              {Variant(value), Variant(storedTableName(tableName))});
        savepoint.release();
    } catch (...) {
        LogError();
    }
}

void clsDataCopy::CloseConnection() {
    try {
        closeRecordsets();
        if (DbConnection)
            DbConnection->Close();
    } catch (...) {
        LogError();
    }
}

void clsDataCopy::closeRecordsets() {
    for (std::unique_ptr<db::Recordset>* recordset : {&WorkRecordset, &AuditRecordset}) {
        try {
            if (*recordset && (*recordset)->State() == db::ObjectState::Open)
                (*recordset)->Close();
        } catch (...) {
        }
    }
}

std::string clsDataCopy::failureMessage() const {
    if (!m_failureText.empty())
        return m_failureText;
    return "DataCopy Failed, see logfile '" + TableLogPath + "' for details";
}

void clsDataCopy::raiseStarted(std::int32_t tableId) {
    if (m_listener)
        m_listener->DataCopyStarted(timeOfEvent(), Variant(tableId));
}

void clsDataCopy::raiseError(std::int32_t tableId, std::int32_t number, const std::string& message) {
    if (m_listener)
        m_listener->DataCopyError(timeOfEvent(), Variant(tableId), Variant(number), Variant(message));
}

void clsDataCopy::raiseComplete(std::int32_t tableId) {
    if (m_listener)
        m_listener->DataCopyComplete(timeOfEvent(), Variant(tableId), Variant(InsertedCount), Variant(UpdatedCount),
                                     Variant(DeletedCount));
}

void clsDataCopy::raiseAlreadyInProgress(std::int32_t tableId) {
    if (m_listener)
        m_listener->DataCopyAlreadyInProgress(timeOfEvent(), Variant(tableId));
}

void clsDataCopy::raiseDone() {
    if (m_listener)
        m_listener->DataCopydone();
}

}  // namespace fendrow
