#include "copy_server/modStartUp.h"

#include <cctype>
#include <cstdlib>

#include "common/automation/Object.h"
#include "common/automation/Variant.h"
#include "common/db/Connection.h"
#include "common/db/Statement.h"
#include "copy_server/StartupConnection.h"
#include "copy_server/clsDataCopy.h"
#include "copy_server/clsDataCopyHandler.h"
#include "copy_server/modDeclarations.h"
#include "copy_server/modEventLog.h"
#include "copy_server/modLogFiles.h"

namespace fendrow {

using automation::Variant;

namespace {

constexpr char kEmptyTableList[] = "tstables or tstreenodes table is empty .. Cannot Proceed";
constexpr char kTableListQuery[] =
    "SELECT tableid, tablename,nodename from tstables, tstreenodes where tstables.nodekey = tstreenodes.nodekey";
constexpr std::int16_t kSqlServer = static_cast<std::int16_t>(jobs::DatabasePlatform::SqlServer);
constexpr std::int16_t kOracle = static_cast<std::int16_t>(jobs::DatabasePlatform::Oracle);

void openDatabase(db::Connection& connection, const std::string& DBName, std::int16_t platform) {
    if (platform == kSqlServer) {
        connection.Execute("SET DATEFORMAT YMD");
        const std::string use = connection.dialect().useDatabaseStatement(DBName);
        if (!use.empty())
            connection.Execute(use);
    } else if (platform == kOracle && !automation::trimBlanks(DBName).empty()) {
        const std::string schema(automation::trimBlanks(DBName));
        for (char c : schema)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#'))
                automation::raise(automation::ErrorNumber::InvalidProcedureCall, "OpenConnectionAndLoadTables",
                                  "Invalid schema name: " + schema);
        connection.Execute("Alter session set current_schema= " + schema);
    }
}

void storeTableListRow(const Variant& tableid, const Variant& tablename, const Variant& nodename) {
    const std::int32_t id = tableid.toInt32();
    if (id < 0 || id >= static_cast<std::int32_t>(kTableListSize))
        automation::raise(automation::ErrorNumber::SubscriptOutOfRange, "OpenConnectionAndLoadTables",
                          "Subscript out of range");
    TableListEntry& entry = g_Tables[static_cast<std::size_t>(id)];
    entry.TableName = tablename.isNull() ? "" : tablename.toString();
    entry.NodeName = nodename.isNull() ? "" : nodename.toString();
}

}  // namespace

jobs::DataCopyCommandLine ValidateArguments(const std::vector<std::string>& items) {
    jobs::DataCopyCommandLine job = jobs::DataCopyCommandLine::parse(items);
    g_Unattended = job.Unattended;
    g_IsRemoteRequest = job.isRemoteRequest();
    if (job.RequestID >= 0)
        g_RequestID = job.RequestID;
    g_InstanceNo = job.InstanceNo;
    g_CalendarCode = job.CalendarCode();
    g_EmployeeCode = job.EmployeeCode();
    return job;
}

void OpenConnectionAndLoadTables(const std::string& ConnString, const std::string& DBName,
                                 std::int16_t DatabasePlatform) {
    dropStartupConnection();
    auto connection = std::make_unique<db::Connection>();
    connection->Open(ConnString);
    openDatabase(*connection, DBName, DatabasePlatform);
    // A few hundred rows at most: read whole, not through a server cursor.
    db::Statement tableList(*connection, kTableListQuery, db::ResultSize::Small);
    tableList.execute();
    bool anyRow = false;
    while (tableList.fetch()) {
        anyRow = true;
        storeTableListRow(tableList.value(0), tableList.value(1), tableList.value(2));
    }
    tableList.closeCursor();
    if (anyRow)
        keepStartupConnection(ConnString, std::move(connection));
    else
        connection->Close();
    if (!anyRow) {
        // No window here: the operator learns it from the console's alert box.
        if (!g_Unattended)
            clsDataCopyHandler::alertConsole(kEmptyTableList);
        automation::raise(2021002, std::string(jobs::kStartSource),
                          std::string(kEmptyTableList) + "\r\n" + " Application cannot Start");
    }
}

void InitJavaDateLimits() {
    g_MinJavaDate = clsDataCopy::javaDateOf(automation::DateTime::fromParts(1972, 1, 1));
    g_MaxJavaDate = clsDataCopy::javaDateOf(automation::DateTime::fromParts(2038, 1, 19, 8, 44, 7));
}

std::string connectionStringOfJob(const std::string& connString) {
    const char* password = std::getenv(jobs::kPasswordVariable);
    return jobs::connectionStringWithPassword(connString, password ? password : "");
}

int Main(const std::string& commandLine, const CopyEntryTables& entryTables) {
    const std::vector<std::string> items = jobs::splitCommandLine(commandLine);
    std::unique_ptr<clsDataCopyHandler> handler;
    try {
        const jobs::DataCopyCommandLine job = ValidateArguments(items);
        const std::string connString = connectionStringOfJob(job.ConnString);
        OpenConnectionAndLoadTables(connString, job.DBName, job.DatabasePlatform);
        InitJavaDateLimits();
        setEventLogFallbackFile(joinPath(logFolderOf(job.LogDirectory), "VUXevtLG.txt"));
        handler = std::make_unique<clsDataCopyHandler>(entryTables);
        handler->HandleDataCopy(connString, job.DBName, job.TableID, job.SyncMethod, job.LogDirectory,
                                job.BusComponent, job.DatabasePlatform);
        dropStartupConnection();
        if (handler->jobFailed())
            return static_cast<int>(ExitCode::StartupFailed);
        if (handler->anyCopyFailed())
            return static_cast<int>(ExitCode::CopyFailed);
        return static_cast<int>(handler->anyAlreadyInProgress() ? ExitCode::AlreadyInProgress : ExitCode::Done);
    } catch (...) {
        handler.reset();
        dropStartupConnection();
        WriteStartupFailure(items.size() >= 5 ? items[4] : std::string(), automation::currentError());
        return static_cast<int>(ExitCode::StartupFailed);
    }
}

}  // namespace fendrow
