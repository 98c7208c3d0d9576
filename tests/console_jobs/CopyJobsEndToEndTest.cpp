/*
 * End-to-end tests of the console's copy jobs, run against a test world with a real copy server.
 * The fixture logs into the world, adds table 70 (unknown to the copy server), registers the
 * console instance, loads the catalogue and then publishes the remote-request interface. Tests
 * start copies in one of three ways: directly through the copy jobs, through clsExternRequests, or
 * through gdbus in a separate process. They then poll with waitFor until a status changes, and
 * check the message and alert boxes, the grid, log and export files. Helpers read /proc to count
 * open descriptors, unreaped children and command lines. Tests without the fixture exercise
 * ProcessEndWatch on forked children, a PostgreSQL run and the layout of a job's argument string.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "common/db/Connection.h"
#include "common/db/SessionLock.h"
#include "common/db/Statement.h"
#include "common/db/SqlScript.h"
#include "common/erp/Store.h"
#include "common/jobs/DataCopyCommandLine.h"
#include "common/registry/InstanceRegistry.h"
#include "console/ConsoleGlobals.h"
#include "console/ConsoleSession.h"
#include "console/modStart.h"
#include "console/remote/RemoteRequests.h"
#include "console/remote/clsExternRequests.h"
#include "console/schedules/ConsoleJobs.h"
#include "console/schedules/ProcessEndWatch.h"
#include "tests/console/ConsoleTestSupport.h"
#include "tests/console_jobs/SteppedClock.h"
#include "tests/support/TestDatabases.h"
#include "tests/support/WaitFor.h"

namespace {

using automation::Variant;
using console::ConsoleBoxes;
using console::globals;
using consoletest::ConsoleWorld;
using testsupport::waitFor;
namespace TaskStatus = console::CopyTaskStatus;

// A table the copy server does not know: its copy fails for real.
constexpr int kUnknownTable = 70;

// Descriptors this test process holds open.
int openDescriptorCount() {
    // Counts the entries of /proc/self/fd. Tests compare two counts taken the same way and allow
    // some slack, so descriptors the listing itself uses do not matter.
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A client that knows nothing of the console's classes: gdbus, in its own process.
class BusClient {
public:
    // The destination is the bus name registered for the given console instance, so the call
    // reaches that console only.
    explicit BusClient(std::int16_t instance) : m_dest(registry::instanceBusName(instance)) {}

    // The reply text of one call, e.g. "(1, '')".
    QString call(const QString& method, const QStringList& arguments) {
        // Each call runs gdbus as its own process on the session bus, against the object path and
        // interface the console publishes.
        QProcess gdbus;
        gdbus.start("gdbus", QStringList{"call", "--session", "--dest", m_dest, "--object-path", "/clsExternRequests",
                                         "--method", "org.ostrela.clsExternRequests." + method} +
                                 arguments);
        // waitFor's result is ignored: if gdbus has not ended in time, whatever output it has
        // written so far is returned.
        waitFor([&] { return gdbus.state() == QProcess::NotRunning; });
        // Standard output and standard error are joined, so a gdbus error text shows up in the
        // compared reply instead of an empty string.
        return QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed() +
               QString::fromUtf8(gdbus.readAllStandardError()).trimmed();
    }
    // The first number of a reply "(n, ...)" or "(n,)".
    static int firstNumber(const QString& reply) {
        QString digits;
        // Skips the opening '(' and collects digits, allowing '-' only as the first character. For
        // example "(12, '')" gives 12, "(-1,)" gives -1, and "(false, ...)" collects nothing.
        for (const QChar c : reply.mid(1)) {
            if (!c.isDigit() && !(digits.isEmpty() && c == '-'))
                break;
            digits += c;
        }
        // An empty digit string converts to 0, so a boolean or malformed reply reads as 0.
        return digits.toInt();
    }

private:
    QString m_dest;
};

class CopyJobsEndToEnd : public ::testing::Test {
protected:
    // The order matters: the world must be logged in before rows are added, and the table row must
    // exist before loadCatalogue. Requests are published last, once the catalogue they check
    // against is loaded.
    void SetUp() override {
        consoletest::logInToWorld(world);
        // Table 70 gets table name tsnone99 and node key tsmdm030, so later tests can find it in
        // the grid, the alert text and its log file name.
        world.execute("INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (70, 'tsnone99', 'VUX', "
                      "'tsmdm030')");
        session.registerInstance();
        ASSERT_EQ(session.loadCatalogue(), console::ConsoleSession::LoadResult::Loaded);
        jobs.publishExternRequests();
    }

    void TearDown() override {
        // Waits until no copy server of the test still runs before the instance is released. The
        // wait's result is not checked, so a hung job does not fail TearDown by itself.
        waitFor([this] { return !jobs.copyJobs().AreCopyJobsRunning(); });
        session.releaseInstance();
    }

    std::int32_t syncStatus(int tableId) const { return session.tables().TableSyncStatus(tableId); }
    std::string box(ConsoleBoxes::Box which) { return session.boxes().text(which); }
    // Runs one clsExternRequests method through the lambda and expects a nonzero request id, since
    // 0 means refused. On failure the refusal text is shown. The id is returned even when it is 0.
    std::int32_t request(const std::function<std::int32_t(console::clsExternRequests&, std::string&)>& call) {
        std::string text;
        const std::int32_t id = call(externRequests(), text);
        EXPECT_NE(id, 0) << text;
        return id;
    }
    console::clsExternRequests& externRequests() {
        // The published interface is held under a base type; the downcast gives access to
        // clsExternRequests' own request methods.
        return static_cast<console::clsExternRequests&>(*jobs.externRequests());
    }
    bool finished(std::int32_t requestId) {
        // Any status other than Running counts as finished, so Failed, Completed and NoSuchRequest
        // all end a wait.
        return jobs.requests().GetRequestStatus(requestId) != TaskStatus::Running;
    }
    // Lines of the message box, oldest first.
    std::vector<std::string> messageLines() {
        std::vector<std::string> lines;
        std::istringstream text(box(ConsoleBoxes::Box::Message));
        for (std::string line; std::getline(text, line);)
            lines.insert(lines.begin(), line);
        return lines;
    }

    // Members are built in this order: the world first, then the session, then jobs, which takes
    // the session and so must be declared after it.
    ConsoleWorld world;
    consoletest::ScriptedBoxes boxes;
    console::ConsoleSession session;
    console::ConsoleJobs jobs{session};
};

TEST_F(CopyJobsEndToEnd, CopyNowStartsTheCopyServerWhoseReportsReachMessageBoxGridAndTableLog) {
    // Adds one ServiceTypes record for company 100 to the ERP store named by ERP_BRIDGE_STORE; the
    // later checks expect exactly this record as "1 inserted".
    erp::Store::open(std::getenv("ERP_BRIDGE_STORE"))->insert("ServiceTypes", 100, {{"cstp", Variant("S01")}});
    // Copies table 1 with method 1; the last two arguments become the sixth and seventh job
    // fields, as traced in the JobArguments test.
    jobs.copyJobs().TriggerDataCopyJob(1, 1, -1, "");
    ASSERT_TRUE(waitFor([&] { return syncStatus(1) == console::SyncCompleted; }))
        << "status " << syncStatus(1) << "\n" << box(ConsoleBoxes::Box::Message) << box(ConsoleBoxes::Box::Alert);
    // The table's status can read Completed before the copy server's end is seen, so the test
    // waits for that too.
    ASSERT_TRUE(waitFor([&] { return !jobs.copyJobs().AreCopyJobsRunning(); }));
    EXPECT_NE(box(ConsoleBoxes::Box::Message).find("Completed"), std::string::npos);
    EXPECT_EQ(box(ConsoleBoxes::Box::Alert), "");
    // Column 5 of the grid row holds the table's sync status text.
    EXPECT_EQ(session.PopulateGrid(1)[5], console::Tables::SyncStatusText(console::SyncCompleted));
    EXPECT_NE(consoletest::readFile(world.logDirectory() / "tsmdm030.log").find("1 records Inserted"), std::string::npos);
    EXPECT_NE(box(ConsoleBoxes::Box::Message).find("Completed - 1 inserted"), std::string::npos);
}

// "Synchronize All": one copy server runs every Qel table, each reported to
// the grid, and writes one export file for the run.
TEST_F(CopyJobsEndToEnd, SynchronizeAllCopiesEveryQelTableIntoOneExportFile) {
    // The web directory sits beside the log directory; the qel/100 folder is where the export file
    // for company 100 is expected.
    const std::filesystem::path web = world.logDirectory().parent_path() / "web";
    std::filesystem::create_directories(web / "qel" / "100");
    // Leaves exactly one parameter row, so the copy server reads this web directory and no other.
    world.execute("DELETE FROM tsparameters");
    world.execute("INSERT INTO tsparameters (comp, webdirectory, masterdatadirectory) VALUES (100, '" + web.string() +
                  "', '/qel')");
    const auto store = erp::Store::open(std::getenv("ERP_BRIDGE_STORE"));
    store->insert("Zt7qQELtsclmProblems", 100, {{"cprl", Variant("P01")}, {"desc", Variant("Noise")}});
    // The currency rates read the company's exchange-rate type from its record.
    store->insert("Zt7qQELtcemmCompanies", 100, {{"comp", Variant(std::int16_t(100))}, {"rtyp", Variant("SAL")}});
    QThread::msleep(20);
    // One job for all Qel tables with method 2; table 27 is waited for as well as the job's end,
    // because status reports can lag behind each other.
    jobs.copyJobs().TriggerDataCopyJob(jobs::AllQELTablesID, 2, -1, "");
    ASSERT_TRUE(waitFor([&] { return !jobs.copyJobs().AreCopyJobsRunning() && syncStatus(27) == console::SyncCompleted; }))
        << box(ConsoleBoxes::Box::Message) << box(ConsoleBoxes::Box::Alert);
    // Each of tables 19 to 27 must have reached Completed.
    for (int id = 19; id <= 27; ++id)
        EXPECT_EQ(syncStatus(id), console::SyncCompleted) << id;
    EXPECT_EQ(box(ConsoleBoxes::Box::Alert), "");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(web / "qel" / "100"))
        if (entry.path().extension() == ".xml")
            files.push_back(consoletest::readFile(entry.path()));
    // A single .xml file shows that the whole run wrote one export, not one per table.
    ASSERT_EQ(files.size(), 1u);
    // The inserted problem record P01 must appear with its description and status I.
    EXPECT_NE(files[0].find("<problems><CPRL CPRL=\"P01\" STATUS=\"I\"><DSCA>Noise</DSCA>"), std::string::npos)
        << files[0];
}

TEST_F(CopyJobsEndToEnd, AFailedCopyReachesTheAlertBoxAndFailsItsRemoteTable) {
    // The request is accepted even though the copy server does not know table 70; the failure
    // comes later, from the copy itself.
    const std::int32_t id = request([](auto& c, std::string& e) { return c.CopyTable(kUnknownTable, 1, e); });
    ASSERT_TRUE(waitFor([&] { return finished(id); })) << box(ConsoleBoxes::Box::Message);
    EXPECT_EQ(jobs.requests().GetRequestStatus(id), TaskStatus::Failed);
    // The request's first table entry carries the failure, not just the request as a whole.
    EXPECT_EQ(jobs.requests().find(id)->at(0).Status, jobs::TableStatus::failed);
    ASSERT_TRUE(waitFor([&] { return syncStatus(kUnknownTable) == console::SyncFailed; }));
    ASSERT_TRUE(waitFor([&] { return !jobs.copyJobs().AreCopyJobsRunning(); }));
    // The alert names the table by its table name, tsnone99, not by its node key.
    EXPECT_NE(box(ConsoleBoxes::Box::Alert).find("Data copy for table tsnone99 failed."), std::string::npos)
        << box(ConsoleBoxes::Box::Alert);
    // The failed copy still writes a non-empty table log.
    EXPECT_NE(consoletest::readFile(world.logDirectory() / "tsnone99.log"), "");
    EXPECT_EQ(session.PopulateGrid(kUnknownTable)[5], console::Tables::SyncStatusText(console::SyncFailed));
}

TEST_F(CopyJobsEndToEnd, TwoRequestsOfAPlainBusClientEndCompleted) {
    BusClient client(globals().InstanceNo);
    // Table 2 with method 1; gdbus parses each argument as GVariant text, so numbers are passed as
    // plain digits.
    const int first = BusClient::firstNumber(client.call("CopyTable", {"2", "1"}));
    // Two int arrays: tables 3 and 4, each with method 1.
    const int second = BusClient::firstNumber(client.call("CopySetOfTables", {"[3, 4]", "[1, 1]"}));
    ASSERT_GT(first, 0);
    // A later request gets a larger id.
    ASSERT_GT(second, first);
    for (const int id : {first, second}) {
        QString status;
        // Polls IsCopyTaskComplete over the bus until the first number of the reply is no longer
        // Running; the last reply is kept for the failure message.
        ASSERT_TRUE(waitFor([&] {
            status = client.call("IsCopyTaskComplete", {QString::number(id)});
            return BusClient::firstNumber(status) != TaskStatus::Running;
        })) << status.toStdString();
        EXPECT_EQ(BusClient::firstNumber(status), TaskStatus::Completed) << box(ConsoleBoxes::Box::Message);
        // After CloseRemoteRequest the id is unknown to the console, so the same query answers
        // NoSuchRequest.
        client.call("CloseRemoteRequest", {QString::number(id)});
        EXPECT_EQ(BusClient::firstNumber(client.call("IsCopyTaskComplete", {QString::number(id)})),
                  TaskStatus::NoSuchRequest);
    }
}

TEST_F(CopyJobsEndToEnd, RefusalsReachAPlainBusClientAsResultAndText) {
    BusClient client(globals().InstanceNo);
    // Method 3 is out of range for a single table.
    EXPECT_EQ(client.call("CopyTable", {"2", "3"}), "(0, 'Invalid value for Synchronization Method ')");
    // Table 77 is not in tstables; only the refusal's shape is checked, not its text.
    EXPECT_EQ(client.call("CopyTable", {"77", "1"}).left(4), "(0, ");
    // An empty array needs the @ai type annotation, since gdbus cannot infer the element type of
    // [] on its own.
    EXPECT_EQ(client.call("CopySetOfTables", {"@ai []", "@ai []"}), "(0, 'No Tables to copy')");
    // A calendar of one space is refused.
    EXPECT_EQ(client.call("CopyCalendar", {"' '", "1"}), "(0, 'Invalid value for Calendar')");
    // This method answers with a boolean instead of an id, and names the unknown task in its text.
    EXPECT_EQ(client.call("UpdateStatusByTable", {"999", "2", "4"}),
              "(false, 'Failed to update the status of table for task 999')");
}

// A set of tables is refused for the first fault in its order, a table
// unknown to tstables or a method out of range, and then starts nothing.
TEST_F(CopyJobsEndToEnd, ASetOfTablesIsRefusedForItsFirstFault) {
    const std::string invalidTable = " Operation requested for invalid table ";
    const std::string invalidMethod = "Invalid value for Synchronization Method ";
    // At each position the table is checked before its method, and positions are checked in order.
    // {2, 3, 77} with {1, 3, 1}: method 3 at the second position comes before table 77 at the
    // third, so the method is refused. {77, 2, 77} with {3, 1, 1}: the first position holds both
    // faults, and the table wins.
    const struct {
        std::vector<std::int32_t> tables, methods;
        std::string refusal;
    } cases[] = {
        {{2, 77, 3}, {1, 1, 1}, invalidTable},
        {{2, 3, 77}, {1, 3, 1}, invalidMethod},
        {{2, 77, 3}, {1, 1, 3}, invalidTable},
        {{77, 2, 77}, {3, 1, 1}, invalidTable},
        {{2, 3, 2}, {1, 2, 0}, invalidMethod},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_EQ(externRequests().CopySetOfTables(c.tables, c.methods, text), 0);
        EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
        // A refused set starts no copy server, not even for the valid tables before the fault.
        EXPECT_FALSE(jobs.copyJobs().AreCopyJobsRunning());
    }
    EXPECT_FALSE(jobs.requests().AreRemoteRequestsRunning());
}

TEST_F(CopyJobsEndToEnd, SerialSyncRunsThreeQueuedTablesOneAfterAnother) {
    // Turns serial synchronisation on; the assertion makes sure the click did not toggle it off
    // instead.
    session.mSerial_Click();
    ASSERT_TRUE(session.serialSyncOn());
    consolejobs::SteppedClock clock;
    // The stepped clock sets the time the console reads; each trigger comes one second after the
    // last, so the queued jobs get distinct times in trigger order.
    clock.now = automation::DateTime::now();
    const int kTables[] = {3, 2, 4};
    for (const int tableId : kTables) {
        jobs.copyJobs().TriggerDataCopyJob(tableId, 1, -1, "");
        clock.now = clock.now.addSeconds(1);
    }
    // Under serial synchronisation a trigger only queues; nothing runs until the queue timer
    // fires.
    EXPECT_FALSE(jobs.copyJobs().AreCopyJobsRunning()) << "queued, not started";
    // A queued table's tree node is shown bold; the check at the end shows that it is cleared once
    // the queue is done.
    EXPECT_TRUE(session.tree().node(session.tree().indexOfKey("tsmdm105")).bold);
    int mostAtOnce = 0;
    ASSERT_TRUE(waitFor([&] {
        // The queue timer's handler is called directly on each poll instead of waiting for its own
        // timer.
        jobs.copyJobs().tmrQueueMonitor_Timer();
        // Counts the three tables that are at SyncStarted at once; serial running means the
        // highest count seen must be 1.
        const int copying = static_cast<int>(std::count_if(std::begin(kTables), std::end(kTables),
                                                           [&](int id) { return syncStatus(id) == console::SyncStarted; }));
        mostAtOnce = std::max(mostAtOnce, copying);
        return jobs.copyJobs().queue().empty() && !jobs.copyJobs().AreCopyJobsRunning();
    })) << box(ConsoleBoxes::Box::Message);
    EXPECT_EQ(mostAtOnce, 1);
    std::vector<std::string> order;
    // Builds the order from message lines, oldest first. A line naming a table and holding
    // "Started" counts as its start, and any other line naming it counts as its end. The six
    // expected entries follow trigger order: table 3, then 2, then 4.
    for (const std::string& line : messageLines())
        for (const char* table : {"tsmdm100", "tsmdm105", "tsmdm130"})
            if (line.find(table) != std::string::npos)
                order.push_back(std::string(table) + (line.find("Started") != std::string::npos ? " started" : " ended"));
    EXPECT_EQ(order, (std::vector<std::string>{"tsmdm105 started", "tsmdm105 ended", "tsmdm100 started",
                                               "tsmdm100 ended", "tsmdm130 started", "tsmdm130 ended"}));
    EXPECT_FALSE(session.tree().node(session.tree().indexOfKey("tsmdm105")).bold);
}

TEST_F(CopyJobsEndToEnd, QueuedRequestsThatAreDroppedEndFailed) {
    session.mSerial_Click();
    // Table 5 with method 2 is queued, and the request stays open while it waits.
    const std::int32_t first = request([](auto& c, std::string& e) { return c.CopyTable(5, 2, e); });
    // A second request for the same table and method gets an id but fails at once, because the
    // queue keeps one slot per such job.
    const std::int32_t second = request([](auto& c, std::string& e) { return c.CopyTable(5, 2, e); });
    EXPECT_EQ(jobs.requests().GetRequestStatus(second), TaskStatus::Failed) << "its slot was taken";
    // A calendar has no tree node, yet it is still queued and its request keeps running.
    const std::int32_t calendar = request([](auto& c, std::string& e) { return c.CopyCalendar("CAL1", 1, e); });
    EXPECT_EQ(jobs.requests().GetRequestStatus(calendar), TaskStatus::Running) << "queued without a tree node";
    // Clearing the queue ends every queued request as Failed.
    jobs.copyJobs().ClearTableRequestQueue();
    EXPECT_EQ(jobs.requests().GetRequestStatus(first), TaskStatus::Failed);
    EXPECT_EQ(jobs.requests().GetRequestStatus(calendar), TaskStatus::Failed);
    EXPECT_FALSE(jobs.requests().AreRemoteRequestsRunning());
}

TEST_F(CopyJobsEndToEnd, ATableDueOnItsScheduleIsCopiedAtTheEnginesTick) {
    // Schedule DAY starts at 08:00 and ends at 17:00 on its start day; the copy is expected to
    // start at 08:00.
    world.execute("INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, rtyp) "
                  "VALUES ('DAY', 'Daytime', '2026-01-01 08:00:00', 0, 30, 1, 0, '2026-01-01 17:00:00', 1, 1)");
    // Only table 2 gets the schedule and is marked as required.
    world.execute("UPDATE tstables SET csch = 'DAY', reqd = 1 WHERE tableid = 2");
    // Reloads the table list so the session sees the new schedule.
    ASSERT_TRUE(session.Initialize_tablelist());
    consolejobs::SteppedClock clock;
    // At 07:59, later in the year than the schedule's start, the engine's tick starts nothing.
    // Sixty seconds later, at 08:00, the next tick copies table 2.
    clock.now = automation::DateTime::fromParts(2026, 12, 14, 7, 59);
    jobs.engine().tmrSyncMonitor_Timer();
    EXPECT_FALSE(jobs.copyJobs().AreCopyJobsRunning());
    clock.now = clock.now.addSeconds(60);
    jobs.engine().tmrSyncMonitor_Timer();
    ASSERT_TRUE(waitFor([&] { return syncStatus(2) == console::SyncCompleted; })) << box(ConsoleBoxes::Box::Message);
    EXPECT_EQ(syncStatus(3), console::SyncNone) << "no schedule, no copy";
}

TEST_F(CopyJobsEndToEnd, ALostConnectionFailsTheStartAndTheQueueTick) {
    consolejobs::SteppedClock clock;
    clock.now = automation::DateTime::now();
    // Serial mode queues table 4 first, so the queue tick later has a job to fail on.
    session.mSerial_Click();
    jobs.copyJobs().TriggerDataCopyJob(4, 1, -1, "");
    // A connection string with an unknown DSN, with the session's connection closed, means any
    // reconnect fails.
    globals().ConnString = "DSN=no_such_dsn;UID=operator;";
    session.VuxConn()->Close();

    std::string text;
    // The request is expected to throw error 100 from TriggerDataCopyJob; returning at all counts
    // as a failure.
    try {
        externRequests().CopyTable(2, 1, text);
        ADD_FAILURE() << "the request was accepted without a database";
    } catch (const automation::Error& error) {
        EXPECT_EQ(error.number(), 100);
        EXPECT_EQ(error.source(), "TriggerDataCopyJob");
    }
    EXPECT_FALSE(jobs.requests().AreRemoteRequestsRunning()) << "the request that could not start has ended";
    EXPECT_NE(consoletest::readFile(globals().TraceLogFile).find("Database Connection Lost"), std::string::npos);

    // Three seconds on, the queue tick reports the failure but keeps table 4 in its slot for a
    // later try.
    clock.now = clock.now.addSeconds(3);
    jobs.copyJobs().tmrQueueMonitor_Timer();
    EXPECT_NE(box(ConsoleBoxes::Box::Message).find("Serial Synchronization Failed"), std::string::npos);
    EXPECT_EQ(jobs.copyJobs().queue().slot(4).TableID, 4) << "the job waits for a later tick";
    jobs.copyJobs().ClearTableRequestQueue();
}

TEST_F(CopyJobsEndToEnd, AnEmployeesCalendarIsQueuedAsTable99WithTheTrimmedEmployee) {
    session.mSerial_Click();
    // Blank calendar, padded employee, method 2.
    const std::int32_t id =
        request([](auto& c, std::string& e) { return c.CopyCalendarOfEmployee(" E100 ", "  ", 2, e); });
    // This job is read from queue slot 227 (99 + 128).
    const auto fields = jobs::splitCommandLine(jobs.copyJobs().queue().slot(99 + 128).Args);
    // Ten fields, as in the JobArguments test: field 2 is the table id, field 6 carries the
    // request id, and field 7 the employee, trimmed of spaces.
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(fields[2], "99");
    EXPECT_EQ(fields[6], std::to_string(id));
    EXPECT_EQ(fields[7], "E100");
    request([](auto& c, std::string& e) { return c.CopyCalendarOfEmployee("E100", " CAL1 ", 1, e); });
    // With a calendar given, field 7 carries the trimmed calendar instead of the employee; this
    // job is read from slot 98.
    EXPECT_EQ(jobs::splitCommandLine(jobs.copyJobs().queue().slot(98).Args)[7], "CAL1");
    jobs.copyJobs().ClearTableRequestQueue();
}

TEST_F(CopyJobsEndToEnd, AMissingCopyServerIsReportedAndItsRequestEnds) {
    // Points the console at a program that does not exist in the test directory, so starting the
    // copy server fails.
    jobs.copyJobs().setCopyServerProgram((world.dir().path() / "Fendrow").string());
    // The request is still accepted; the failure to start ends it later as Failed.
    const std::int32_t id = request([](auto& c, std::string& e) { return c.CopyTable(2, 1, e); });
    ASSERT_TRUE(waitFor([&] { return finished(id); }));
    EXPECT_EQ(jobs.requests().GetRequestStatus(id), TaskStatus::Failed);
    EXPECT_NE(box(ConsoleBoxes::Box::Message).find("Could Not Start data copy Application"), std::string::npos);
}

// The console's start and its table reset free the flag of a copy server
// that is gone and leave the one of a copy that still runs.
TEST_F(CopyJobsEndToEnd, AConsoleStartFreesOnlyTheFlagsOfCopyServersThatAreGone) {
    // Both tables are flagged in use, as a copy server would leave them.
    world.execute("UPDATE tstables SET in_use = 1 WHERE tableid IN (2, 3)");
    db::Connection running;
    running.Open(world.connectionString());
    // A second connection holds the session lock named after table 2's node key, like a copy of
    // table 2 that still runs.
    db::SessionLock holder(running, "tsmdm100");
    ASSERT_TRUE(holder.tryLock());
    // Clears the in-use flag only where no holder of the lock exists: table 3 is freed, table 2 is
    // kept.
    session.InitializeInUseFlags();
    auto inUse = [&](int tableId) {
        // Reads the flag through the session's own connection, so the check sees what the console
        // sees.
        db::Statement flag(*session.VuxConn(), "SELECT in_use FROM tstables WHERE tableid = ?");
        flag.execute({Variant(tableId)});
        flag.fetch();
        return flag.value(0).toInt32();
    };
    EXPECT_EQ(inUse(2), 1) << "the running copy keeps its guard";
    EXPECT_EQ(inUse(3), 0) << "the flag without a holder is freed";
    holder.unlock();
    // Once the lock is released, a second reset frees table 2 as well.
    session.InitializeInUseFlags();
    EXPECT_EQ(inUse(2), 0);
}

// One refusal case: its trace name, the request to make and the exact text expected back.
struct SeparatorCase {
    const char* name;
    std::function<std::int32_t(console::clsExternRequests&, std::string&)> call;
    std::string refusal;
};

// "{}" in a code or a setting would split the job into further fields: such
// a request is refused with its text and starts nothing.
TEST_F(CopyJobsEndToEnd, TextsHoldingTheJobSeparatorAreRefused) {
    // Refusals caused by a console setting share this text, with no field named.
    const std::string settings = "The request couldnot be carried out.\n A setting of the console holds the characters {}";
    const SeparatorCase cases[] = {
        {"calendar", [](auto& c, std::string& e) { return c.CopyCalendar("X{}2{}7", 1, e); },
         "Invalid value for Calendar"},
        {"employee", [](auto& c, std::string& e) { return c.CopyCalendarOfEmployee("E{}1", "", 1, e); },
         "Invalid value for Employee"},
        {"employee's calendar", [](auto& c, std::string& e) { return c.CopyCalendarOfEmployee("E1", "C{}1", 1, e); },
         "Invalid value for Calendar"},
        {"log directory", [](auto& c, std::string& e) {
             // These cases change a global setting before making an otherwise valid request.
             globals().LogDirectory = "/tmp{}2{}7";
             return c.CopyTable(2, 1, e);
         }, settings},
        {"bus component", [](auto& c, std::string& e) {
             globals().BusComponent = "bus{}1";
             return c.CopySetOfTables({2, 3}, {1, 1}, e);
         }, settings},
        {"database", [](auto& c, std::string& e) {
             globals().DBName = "db{}";
             return c.CopyCalendar("CAL1", 1, e);
         }, settings},
    };
    // Globals are saved once and restored after each case, so a changed setting does not leak into
    // the next case or test.
    const console::ConsoleGlobals saved = globals();
    for (const SeparatorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        EXPECT_EQ(c.call(externRequests(), text), 0);
        // The refusal text must match exactly.
        EXPECT_EQ(text, c.refusal);
        EXPECT_FALSE(jobs.copyJobs().AreCopyJobsRunning());
        EXPECT_FALSE(jobs.requests().AreRemoteRequestsRunning());
        globals() = saved;
    }
}

// A request of 250 tables: the console keeps answering while its jobs start
// from the event loop, never more copy servers at once than the limit, and
// every table ends copied.
TEST_F(CopyJobsEndToEnd, ABurstRequestStartsWithinTheLimitWhileTheConsoleAnswers) {
    constexpr int kLimit = 6;
    // At most six copy servers may run at once.
    jobs.copyJobs().setMaxRunning(kLimit);
    std::vector<std::int32_t> ids, methods;
    for (int k = 0; k < 250; ++k) {
        // 250 entries cycle through tables 1 to 18, all with method 1.
        ids.push_back(1 + k % 18);
        methods.push_back(1);
    }
    QElapsedTimer call;
    call.start();
    // The time of this call alone shows whether accepting the request blocks.
    const std::int32_t id = request([&](auto& c, std::string& e) { return c.CopySetOfTables(ids, methods, e); });
    const qint64 callMs = call.elapsed();
    // The request only queues its jobs; the event loop starts them later.
    EXPECT_EQ(jobs.copyJobs().runningCount(), 0u) << "the request itself starts nothing";
    // The baseline is taken after the request and before any copy server starts.
    const int descriptorsBefore = openDescriptorCount();

    // The event loop's longest pause while the jobs start and run.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestPauseMs = 0;
    QTimer ticker;
    // The ticker fires every 20 ms, and restart returns the time since the previous tick, so the
    // longest gap is how long the event loop was held up.
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestPauseMs = std::max(longestPauseMs, sinceTick.restart());
    });
    ticker.start();

    BusClient client(globals().InstanceNo);
    qint64 slowestPollMs = 0;
    std::size_t mostRunning = 0;
    int polls = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            mostRunning = std::max(mostRunning, jobs.copyJobs().runningCount());
            // Only the first 20 polls call over the bus, which keeps the measurement from slowing
            // the run down.
            if (polls < 20) {
                QElapsedTimer poll;
                poll.start();
                const int status = BusClient::firstNumber(client.call("IsCopyTaskComplete", {QString::number(id)}));
                slowestPollMs = std::max(slowestPollMs, poll.elapsed());
                // The request must stay known to the console the whole time it runs.
                EXPECT_NE(status, TaskStatus::NoSuchRequest);
                ++polls;
            }
            return finished(id) && !jobs.copyJobs().AreCopyJobsRunning();
        },
        600000))
        << box(ConsoleBoxes::Box::Message);
    std::cout << "burst: request " << callMs << " ms, longest pause of the event loop " << longestPauseMs
              << " ms, slowest poll by a bus client " << slowestPollMs << " ms, at most " << mostRunning
              << " copy servers\n";
    // How long the pauses are depends on the machine (the figures above are
    // for a reader); a pause that made a bus client's call wait out the bus's
    // reply timeout of 25 s is a fault anywhere.
    EXPECT_LT(longestPauseMs, 20000);
    EXPECT_LE(mostRunning, static_cast<std::size_t>(kLimit));
    // More than one copy server running at once shows the jobs do run in parallel up to the limit.
    EXPECT_GT(mostRunning, 1u);
    EXPECT_EQ(jobs.requests().GetRequestStatus(id), TaskStatus::Completed) << box(ConsoleBoxes::Box::Alert);
    // Each copy server's end was watched through a descriptor of its own: none is left open.
    EXPECT_LE(openDescriptorCount(), descriptorsBefore + 10) << "before the 250 jobs: " << descriptorsBefore;
}

// The state and parent of a process, as /proc tells them; empty once it is gone.
struct ProcessStat {
    std::string state;
    pid_t parent = 0;
};
// The command name in /proc stat is in parentheses and may itself hold spaces or ')'. The state
// and parent therefore follow the last ')' and one space.
ProcessStat processStat(const std::filesystem::path& procEntry) {
    const std::string stat = consoletest::readFile(procEntry / "stat");
    const std::size_t close = stat.rfind(')');
    ProcessStat result;
    // With no ')' found the result stays empty, with parent 0.
    if (close != std::string::npos)
        std::istringstream(stat.substr(close + 2)) >> result.state >> result.parent;
    return result;
}

// Processes of this test that have ended and were never reaped.
int zombieChildren() {
    int zombies = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const ProcessStat stat = processStat(entry.path());
        // Counts processes whose state is Z and whose parent is this test process.
        zombies += stat.state == "Z" && stat.parent == ::getpid();
    }
    return zombies;
}

// Copy servers that end at once, some before the console watches for their
// end, are all reaped, their requests end, and none leaves a descriptor open
// or a zombie behind.
TEST_F(CopyJobsEndToEnd, CopyServersEndingAtOnceAreAllReapedAndLeaveNoDescriptor) {
    // /bin/true ends at once and never reports, and a limit of 2 keeps jobs waiting, so ends pile
    // up while the console is still starting others.
    jobs.copyJobs().setCopyServerProgram("/bin/true");
    jobs.copyJobs().setMaxRunning(2);
    const int descriptorsBefore = openDescriptorCount();
    std::vector<std::int32_t> ids;
    for (int k = 0; k < 30; ++k)
        ids.push_back(request([k](auto& c, std::string& e) { return c.CopyTable(1 + k % 18, 1, e); }));
    // Only the console's own watch and reaper may see the ends: asking
    // AreCopyJobsRunning here would reap them itself.
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(ids.begin(), ids.end(), [&](std::int32_t id) { return finished(id); }) &&
               jobs.copyJobs().runningCount() == 0 && jobs.copyJobs().waitingCount() == 0;
    })) << jobs.copyJobs().runningCount() << " running, " << jobs.copyJobs().waitingCount() << " waiting";
    for (const std::int32_t id : ids)
        EXPECT_EQ(jobs.requests().GetRequestStatus(id), TaskStatus::Failed) << "ended without a report: " << id;
    // Descriptors used to watch the ends must be closed again; five are allowed as slack.
    EXPECT_LE(openDescriptorCount(), descriptorsBefore + 5) << "before the jobs: " << descriptorsBefore;
    EXPECT_EQ(zombieChildren(), 0);
}

// The folder the console keeps its jobs' standard error in, removed while
// it runs (a temporary-files cleaner): the next copy server still starts.
TEST_F(CopyJobsEndToEnd, AJobStartsAfterItsErrorFolderWasRemoved) {
    // TMPDIR is pointed into the test directory so the console's folder for standard error is made
    // there, and restored at the end.
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    const std::filesystem::path tmp = world.dir().path() / "tmp";
    std::filesystem::create_directories(tmp);
    qputenv("TMPDIR", QByteArray::fromStdString(tmp.string()));
    jobs.copyJobs().setCopyServerProgram("/bin/true");
    const std::int32_t first = request([](auto& c, std::string& e) { return c.CopyTable(1, 1, e); });
    ASSERT_TRUE(waitFor([&] { return finished(first) && jobs.copyJobs().runningCount() == 0; }));
    ASSERT_FALSE(std::filesystem::is_empty(tmp)) << "the console keeps its folder there";
    // Removes everything the first job left, including the console's own folder.
    for (const auto& entry : std::filesystem::directory_iterator(tmp))
        std::filesystem::remove_all(entry.path());
    const std::int32_t second = request([](auto& c, std::string& e) { return c.CopyTable(2, 1, e); });
    ASSERT_TRUE(waitFor([&] { return finished(second) && jobs.copyJobs().runningCount() == 0; }));
    // The second job must start without the "Could Not Start" message.
    EXPECT_EQ(box(ConsoleBoxes::Box::Message).find("Could Not Start"), std::string::npos)
        << box(ConsoleBoxes::Box::Message);
    qputenv("TMPDIR", tmpBefore);
}

// A child of this test that ends when told, or at once.
pid_t startChild(bool endAtOnce) {
    // The child waits in pause until a signal kills it, or leaves at once. _exit skips the exit
    // handlers it copied from the parent. A failed fork returns -1, which the callers' assertions
    // catch.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!endAtOnce)
            ::pause();
        ::_exit(0);
    }
    return pid;
}

TEST(ProcessEndWatch, TellsOnceOfTheEndOfARunningProcessFromTheEventLoop) {
    const pid_t child = startChild(false);
    ASSERT_GT(child, 0);
    int calls = 0;
    // The callback counts how often the end is reported.
    console::ProcessEndWatch watch(child, [&] { ++calls; });
    ASSERT_TRUE(watch.watching());
    EXPECT_FALSE(watch.ended());
    ::kill(child, SIGKILL);
    EXPECT_TRUE(waitFor([&] { return calls > 0; }));
    EXPECT_TRUE(watch.ended());
    // The process stays unreaped (a zombie) and its descriptor readable: still told once only.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    ::waitpid(child, nullptr, 0);
}

// A process that ended before the watch was made: a zombie is watched and
// told of at once; one already reaped cannot be opened, so its end is polled for.
TEST(ProcessEndWatch, AProcessEndedBeforehandIsToldOfOrLeftToThePolling) {
    const pid_t zombie = startChild(true);
    ASSERT_GT(zombie, 0);
    // An ended but unreaped child already counts as not running.
    ASSERT_TRUE(waitFor([&] { return !console::processIsRunning(zombie); }));
    int calls = 0;
    {
        // A watch made on a zombie can still open the process: it is ended at once, and its
        // callback comes through the event loop.
        console::ProcessEndWatch watch(zombie, [&] { ++calls; });
        ASSERT_TRUE(watch.watching());
        EXPECT_TRUE(watch.ended());
        EXPECT_TRUE(waitFor([&] { return calls == 1; }));
    }
    ::waitpid(zombie, nullptr, 0);
    console::ProcessEndWatch gone(zombie, [&] { ++calls; });
    // A reaped process cannot be watched, which leaves its end to polling.
    EXPECT_FALSE(gone.watching());
    EXPECT_FALSE(console::processIsRunning(zombie));
}

TEST_F(CopyJobsEndToEnd, AJobEndingWithoutAReportFailsItsRequest) {
    // A copy server that cannot open the database fails at start-up and never
    // reports; its end closes the request.
    globals().ConnString = "DSN=no_such_dsn;UID=operator;";
    const std::int32_t id = request([](auto& c, std::string& e) { return c.CopyCalendarOfEmployee(" E100 ", "", 1, e); });
    ASSERT_TRUE(waitFor([&] { return finished(id); }));
    EXPECT_EQ(jobs.requests().GetRequestStatus(id), TaskStatus::Failed);
}

// A process this test started, at any depth.
bool startedByThisTest(const std::filesystem::path& procEntry) {
    // Walks up the chain of parents until pid 1, or until 0 when a stat cannot be read, and is
    // true if any ancestor is this test process.
    for (pid_t parent = processStat(procEntry).parent; parent > 1;
         parent = processStat("/proc/" + std::to_string(parent)).parent)
        if (parent == ::getpid())
            return true;
    return false;
}

// Any process of this test whose command line holds the text; the other
// tests' processes beside it (a database utility given the password on its
// command line) are not the console's.
bool someCommandLineHolds(const std::string& text) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // The command line's arguments are separated by NUL bytes; the text is searched for across
        // all of them.
        const std::string line = consoletest::readFile(entry.path() / "cmdline");
        if (line.find(text) != std::string::npos && startedByThisTest(entry.path()))
            return true;
    }
    return false;
}

TEST(CopyJobsOnPostgreSQL, TheCopyServerGetsTheDatabasePasswordOnlyThroughItsEnvironment) {
    // Skips unless a PostgreSQL server is configured.
    SYNC_REQUIRE_POSTGRES();
    ConsoleWorld world;
    const std::string database = testsupport::createPostgresDatabase("console_jobs");
    {
        db::Connection connection;
        connection.Open(database);
        db::runSqlScript(connection, std::string(SYNC_SOURCE_DIR) + "/sql/create_postgresql.sql");
    }
    // The console is reset before its globals are set for this database.
    consoletest::resetConsole(world.dir());
    globals().ConnString = database;
    globals().LogDirectory = world.logDirectory().string();
    globals().BusComponent = ConsoleWorld::kPlant1;
    const std::string password = std::getenv("SYNC_TEST_PG_PASSWORD");
    console::ConsoleSession session;
    console::ConsoleJobs jobs(session);
    session.registerInstance();
    ASSERT_EQ(session.loadCatalogue(), console::ConsoleSession::LoadResult::Loaded);
    jobs.publishExternRequests();
    std::string text;
    auto& requests = static_cast<console::clsExternRequests&>(*jobs.externRequests());
    const std::int32_t id = requests.CopyTable(1, 1, text);
    ASSERT_NE(id, 0) << text;
    // Checked right after the copy server starts: no process started by this test may hold the
    // password in its command line.
    EXPECT_FALSE(someCommandLineHolds(password));
    ASSERT_TRUE(waitFor([&] { return jobs.requests().GetRequestStatus(id) != TaskStatus::Running; }));
    EXPECT_EQ(jobs.requests().GetRequestStatus(id), TaskStatus::Completed) << session.boxes().text(ConsoleBoxes::Box::Alert);
    // Waits until the copy server has ended before the instance is released.
    waitFor([&] { return !jobs.copyJobs().AreCopyJobsRunning(); });
    session.releaseInstance();
}

TEST(JobArguments, TheConsolesOwnChangedOnlyJobCarriesTenFieldsAndNoPassword) {
    testsupport::TempDir dir;
    consoletest::resetConsole(dir);
    console::ConsoleGlobals& g = globals();
    g.ConnString = "DSN=local;UID=operator;PWD=s3cret;";
    g.DBName = "sync";
    g.LogDirectory = "/var/log/sync";
    g.BusComponent = "cn=plant1, o=quarnet";
    g.DatabasePlatform = 1;
    g.InstanceNo = 3;
    console::ConsoleSession session;
    console::ConsoleJobs jobs(session);
    // The PWD part of the connection string is dropped from field 0. The fields then follow in
    // order: database, table 7, method 2, log directory, bus component, -1, the empty text,
    // platform 1 and instance 3, all joined by {}.
    EXPECT_EQ(jobs.copyJobs().jobArguments(7, 2, -1, ""),
              "DSN=local;UID=operator;{}sync{}7{}2{}/var/log/sync{}cn=plant1, o=quarnet{}-1{}{}1{}3");
}

}  // namespace
