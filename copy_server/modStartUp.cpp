/*
 * Runs one copy job from the program's arguments to its exit status. runProgram answers help,
 * joins the arguments, installs the stop handler and registers components, then calls Main. Main
 * parses the job line, checks the log folder, opens the database and fills g_Tables, sets the Java
 * date limits and the event log's fallback, and hands the job to clsDataCopyHandler. Any exception
 * in Main is logged as a start-up failure. The handler's results choose the exit code in a fixed
 * order.
 */
#include "copy_server/modStartUp.h"

#include <QCoreApplication>

#include "copy_server/engine/StopRequest.h"
#include <cctype>
#include <cstdlib>
#include <iostream>

#include "common/automation/Object.h"
#include "common/automation/Variant.h"
#include "common/cli/HelpRequest.h"
#include "common/db/Connection.h"
#include "common/db/SetupHints.h"
#include "common/db/Statement.h"
#include "copy_server/StartupConnection.h"
#include "copy_server/clsDataCopy.h"
#include "copy_server/clsDataCopyHandler.h"
#include "copy_server/modComponents.h"
#include "copy_server/modDeclarations.h"
#include "copy_server/modEventLog.h"
#include "copy_server/modLogFiles.h"

namespace fendrow {

using automation::Variant;

namespace {

constexpr char kEmptyTableList[] = "tstables or tstreenodes table is empty .. Cannot Proceed";
// An inner join: a tstables row whose nodekey has no tstreenodes row is not loaded, and an empty
// join is treated as an empty table list.
constexpr char kTableListQuery[] =
    "SELECT tableid, tablename,nodename from tstables, tstreenodes where tstables.nodekey = tstreenodes.nodekey";
constexpr std::int16_t kSqlServer = static_cast<std::int16_t>(jobs::DatabasePlatform::SqlServer);
constexpr std::int16_t kOracle = static_cast<std::int16_t>(jobs::DatabasePlatform::Oracle);
// The item that names the log folder; a shorter line has none.
constexpr std::size_t kLogDirectoryItem = 5;
// A line with a log folder but fewer items than this also gets the usage text after its failure is
// logged.
constexpr std::size_t kFewestItems = 7;

constexpr char kUsage[] =
    "usage: Fendrow 'CONNECTION{}DATABASE{}TABLE{}METHOD{}LOG{}BUS{}REQUEST{}CODE{}PLATFORM{}INSTANCE[{}U]'\n"
    "  one job: ten fields joined by {} in one argument (arguments split at blanks are joined again):\n"
    "   1 CONNECTION  ODBC connection string, e.g. DSN=plant; (a password from OSTREL_DB_PASSWORD)\n"
    "   2 DATABASE    SQL Server database or Oracle schema; empty otherwise\n"
    "   3 TABLE       tstables.tableid; 98 one calendar, 99 one employee's calendar, 128 all Qel tables\n"
    "   4 METHOD      1 full copy, 2 changed data only\n"
    "   5 LOG         folder of the logs (made when missing); empty: the folder log beside Fendrow\n"
    "   6 BUS         the ERP bus component\n"
    "   7 REQUEST     remote request id, -1 for none\n"
    "   8 CODE        calendar code (table 98) or employee number (table 99); empty otherwise\n"
    "   9 PLATFORM    1 (SQL Server, SQLite, PostgreSQL) or 2 (Oracle)\n"
    "  10 INSTANCE    the console's instance number (0 when unattended)\n"
    "  11 U           any text: unattended, no console and no session bus\n"
    "  e.g. Fendrow 'DSN=plant;{}{}11{}1{}/var/log/ostrel{}plant_bus{}-1{}{}1{}0{}U'\n"
    "The ERP: the simulated store that the environment variable ERP_BRIDGE_STORE names, else the line\n"
    "store=PATH of erpbridge.ini beside Fendrow.\n"
    "Exit status: 0 done, 1 the job ended at start-up (Fendrow.log in the log folder), 2 a table copy\n"
    "failed (the table's log), 3 the table was in use by another copy server, 4 done, but a log could\n"
    "not be written (its lines went to standard error); --help: 0.\n";

// SQL Server is set to read date literals as year, month, day. Its USE statement comes from the
// dialect and is skipped when empty. Oracle switches the session schema only for a non-blank name,
// and any other platform gets no statement.
void openDatabase(db::Connection& connection, const std::string& DBName, std::int16_t platform) {
    if (platform == kSqlServer) {
        connection.Execute("SET DATEFORMAT YMD");
        const std::string use = connection.dialect().useDatabaseStatement(DBName);
        if (!use.empty())
            connection.Execute(use);
    } else if (platform == kOracle && !automation::trimBlanks(DBName).empty()) {
        const std::string schema(automation::trimBlanks(DBName));
        // The schema is pasted into SQL text, so only letters, digits, _, $ and # pass. "HR;X"
        // raises Invalid procedure call before the ALTER runs.
        for (char c : schema)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#'))
                automation::raise(automation::ErrorNumber::InvalidProcedureCall, "OpenConnectionAndLoadTables",
                                  "Invalid schema name: " + schema);
        connection.Execute("Alter session set current_schema= " + schema);
    }
}

void storeTableListRow(const Variant& tableid, const Variant& tablename, const Variant& nodename) {
    // An id outside the array raises error 9 rather than being skipped, so one stray tstables row
    // stops start-up.
    const std::int32_t id = tableid.toInt32();
    if (id < 0 || id >= static_cast<std::int32_t>(kTableListSize))
        automation::raise(automation::ErrorNumber::SubscriptOutOfRange, "OpenConnectionAndLoadTables",
                          "Subscript out of range: tstables holds the table id " + std::to_string(id) +
                              ", which is not from 0 to " + std::to_string(kTableListSize - 1));
    TableListEntry& entry = g_Tables[static_cast<std::size_t>(id)];
    // Null names become empty strings, and a later row with the same id overwrites an earlier one.
    entry.TableName = tablename.isNull() ? "" : tablename.toString();
    entry.NodeName = nodename.isNull() ? "" : nodename.toString();
}

// The error being handled, raised again with a line that names the setting
// to fix; unchanged when there is none.
[[noreturn]] void raiseWithHint(const std::string& hint) {
    // A bare throw rethrows the exception being handled, so this may only be called inside a catch
    // block.
    if (hint.empty())
        throw;
    const automation::Error error = automation::currentError();
    // The hint is joined with CR LF like the system's other texts; withLineFeeds turns it into LF
    // when logged.
    automation::raise(error.number(), error.source(), error.description() + "\r\n" + hint);
}

}  // namespace

// Parse errors come from DataCopyCommandLine::parse, and the globals are set only after it
// succeeds. A RequestID below zero, such as the usage's -1, leaves g_RequestID as it was.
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
    // A connection kept by an earlier call is dropped before a new one is opened.
    dropStartupConnection();
    auto connection = std::make_unique<db::Connection>();
    bool anyRow = false;
    try {
        connection->Open(ConnString);
    } catch (...) {
        // A failed open is raised again with one hint: the missing data source when the connection
        // names it, otherwise the hint about the password variable.
        const std::string notFound = db::dataSourceNotFoundHint(*connection, ConnString);
        raiseWithHint(notFound.empty() ? db::copyJobPasswordHint(automation::currentError().description(),
                                                                 jobs::kPasswordVariable, ConnString)
                                       : notFound);
    }
    try {
        openDatabase(*connection, DBName, DatabasePlatform);
        // A few hundred rows at most: read whole, not through a server cursor.
        db::Statement tableList(*connection, kTableListQuery, db::ResultSize::Small);
        tableList.execute();
        while (tableList.fetch()) {
            anyRow = true;
            storeTableListRow(tableList.value(0), tableList.value(1), tableList.value(2));
        }
        tableList.closeCursor();
    } catch (...) {
        // Failures while choosing the database or reading the list carry the missing-system-tables
        // hint instead.
        raiseWithHint(db::missingSystemTableHint(automation::currentError().description(), connection->engine(),
                                                 DatabasePlatform, DBName, db::HintReader::CopyJob));
    }
    // Only a connection that returned table rows is kept. One that returned none is closed before
    // the error below is raised.
    if (anyRow)
        keepStartupConnection(ConnString, std::move(connection));
    else
        connection->Close();
    if (!anyRow) {
        // No window here: the operator learns it from the console's alert box.
        if (!g_Unattended)
            clsDataCopyHandler::alertConsole(kEmptyTableList);
        // The raised text is the alert text and " Application cannot Start", joined by CR LF.
        automation::raise(2021002, std::string(jobs::kStartSource),
                          std::string(kEmptyTableList) + "\r\n" + " Application cannot Start");
    }
}

void InitJavaDateLimits() {
    // Fixed bounds held as globals; resetDeclarations clears them again.
    g_MinJavaDate = clsDataCopy::javaDateOf(automation::DateTime::fromParts(1972, 1, 1));
    g_MaxJavaDate = clsDataCopy::javaDateOf(automation::DateTime::fromParts(2038, 1, 19, 8, 44, 7));
}

std::string connectionStringOfJob(const std::string& connString) {
    // An unset password variable counts as an empty password.
    const char* password = std::getenv(jobs::kPasswordVariable);
    return jobs::connectionStringWithPassword(connString, password ? password : "");
}

int Main(const std::string& commandLine, const CopyEntryTables& entryTables) {
    // Split outside the try, so the catch can still find the log folder item.
    const std::vector<std::string> items = jobs::splitCommandLine(commandLine);
    std::unique_ptr<clsDataCopyHandler> handler;
    try {
        const jobs::DataCopyCommandLine job = ValidateArguments(items);
        // The log folder is checked before the database is touched, so a job that could not log
        // its result copies nothing; the fault becomes error 2021006.
        if (const std::string fault = prepareLogFolder(job.LogDirectory); !fault.empty())
            automation::raise(2021006, std::string(jobs::kStartSource), fault + "; nothing is copied");
        const std::string connString = connectionStringOfJob(job.ConnString);
        OpenConnectionAndLoadTables(connString, job.DBName, job.DatabasePlatform);
        InitJavaDateLimits();
        // From here on, the event log's fallback file sits beside the job's logs. Before this, an
        // entry would go to the log folder beside the program.
        setEventLogFallbackFile(joinPath(logFolderOf(job.LogDirectory), "VUXevtLG.txt"));
        handler = std::make_unique<clsDataCopyHandler>(entryTables);
        handler->HandleDataCopy(connString, job.DBName, job.TableID, job.SyncMethod, job.LogDirectory,
                                job.BusComponent, job.DatabasePlatform);
        // The start-up connection is released before the exit code is chosen.
        dropStartupConnection();
        // Order of precedence: a failed job, then a failed copy, then a table in use, then a lost
        // log. For example, a failed copy whose log was also lost exits with CopyFailed.
        if (handler->jobFailed())
            return static_cast<int>(ExitCode::StartupFailed);
        if (handler->anyCopyFailed())
            return static_cast<int>(ExitCode::CopyFailed);
        if (handler->anyAlreadyInProgress())
            return static_cast<int>(ExitCode::AlreadyInProgress);
        return static_cast<int>(anyLogLost() ? ExitCode::DoneLogLost : ExitCode::Done);
    } catch (...) {
        // The handler is destroyed and the connection dropped before the failure is read and
        // logged.
        handler.reset();
        dropStartupConnection();
        const automation::Error failure = automation::currentError();
        // With fewer than five items there is no log folder item. A single item "x" is told only
        // on standard error, followed by the usage.
        if (items.size() < kLogDirectoryItem) {
            // Not a job line: no log folder is named, and none is made for it.
            std::cerr << "Fendrow: the job ended at start-up (not logged, no log folder is named): "
                      << withLineFeeds(failure.description()) << "\n"
                      << kUsage;
            return static_cast<int>(ExitCode::StartupFailed);
        }
        // The fifth item, index 4, names the log folder even when later items are missing;
        // Fendrow.log goes there.
        WriteStartupFailure(items[kLogDirectoryItem - 1], failure);
        if (items.size() < kFewestItems)
            std::cerr << kUsage;
        return static_cast<int>(ExitCode::StartupFailed);
    }
}

int runProgram(int argc, char** argv, const CopyEntryTables& entryTables) {
    if (cli::isHelpRequest(argc, argv)) {
        std::cout << kUsage;
        return 0;
    }
    // Help and a missing job are handled before QCoreApplication is built or signals are
    // installed.
    if (argc < 2) {
        std::cerr << "Fendrow: no job given\n" << kUsage;
        return static_cast<int>(ExitCode::StartupFailed);
    }
    QCoreApplication application(argc, argv);
    // Installed before any copy begins. A stop signal that arrives before enterCopy still ends the
    // program at once.
    copyengine::stoprequest::install();
    // The console passes the job as one argument; a shell that split it at blanks is undone.
    std::string commandLine;
    // For example, arguments "DSN=a;{}{}11" and "x" become "DSN=a;{}{}11 x". Blanks inside one
    // argument are kept as they are.
    for (int i = 1; i < argc; ++i)
        commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
    // Registered before Main, so CreateObject and GetObject find the components during the job.
    registerComponents();
    return Main(commandLine, entryTables);
}

}  // namespace fendrow
