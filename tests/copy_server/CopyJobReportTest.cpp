#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/db/SessionLock.h"
#include "common/jobs/InUseGuards.h"

#include "FendrowProcess.h"
#include "JobFixture.h"
#include "StandInConsole.h"

namespace {

using automation::Variant;

// Every placeholder is replaced. The search resumes just after the inserted value, so a value that
// contains the placeholder text is not expanded again.
std::string replaced(std::string text, const std::string& placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

const std::string kHyphens(54, '-');

// The expected alert for a failed copy: the table, "Error is -1" with the message, and a closing
// rule of 54 hyphens.
std::string failedAlert(const std::string& table, const std::string& message) {
    return "WriteToAlertBox|Data copy for table " + table + " failed.\r\nError is -1 " + message + "\r\n" + kHyphens;
}

// "{log}" is left for the test to replace with the run's log folder, since the folder is only
// known once the fixture exists.
std::string seeLogfile(const std::string& table) {
    return "DataCopy Failed, see logfile '{log}/" + table + ".log' for details";
}

struct ReportCase {
    const char* name;
    int tableId;
    bool presetInUse;
    int requestId;
    std::vector<std::string> console;
    std::vector<std::string> remote;
    int inUseAfter;
    std::vector<int> rowsAfter;
    bool receiverExported = true;
    std::string copyParameter;
};

const std::vector<ReportCase>& reportCases() {
    static const std::vector<ReportCase> cases{
        {"completed copy",
         kTestCopyId,
         false,
         -1,
         {"writeToMessageBox|Test Node (testcopy) : Started", "UpdateSyncStatus|70|1",
          "writeToMessageBox|Test Node (testcopy) : Completed - 3 inserted, 0 updated, 0 deleted",
          "UpdateSyncStatus|70|2"},
         {},
         0,
         {1, 2, 3}},
        {"failed copy",
         kTestFailId,
         false,
         -1,
         {"writeToMessageBox|Test Node (testfail) : Started", "UpdateSyncStatus|71|1",
          "writeToMessageBox|Test Node (testfail) : Failed", failedAlert("testfail", seeLogfile("testfail")),
          "UpdateSyncStatus|71|3"},
         {},
         0,
         {42}},
        {"table in use", kTestCopyId, true, -1,
         {"writeToMessageBox|Test Node (testcopy) : Already in progress"}, {}, 1, {42}},
        {"table not found",
         kUnknownTableId,
         false,
         -1,
         {"writeToMessageBox|Test Node (nosuchcopy) : Started", "UpdateSyncStatus|73|1",
          "writeToMessageBox|Test Node (nosuchcopy) : Failed", failedAlert("nosuchcopy", "Table not found"),
          "UpdateSyncStatus|73|3"},
         {},
         0,
         {42}},
        {"known table whose routine is not built",
         kServiceTypesId,
         false,
         -1,
         {"writeToMessageBox|Service Types (tsmdm030) : Started", "UpdateSyncStatus|1|1",
          "writeToMessageBox|Service Types (tsmdm030) : Failed", failedAlert("tsmdm030", seeLogfile("tsmdm030")),
          "UpdateSyncStatus|1|3"},
         {},
         0,
         {42}},
        {"name with capitals and blanks",
         kDecoratedNameId,
         false,
         -1,
         {"writeToMessageBox|Test Node (TestCopy) : Started", "UpdateSyncStatus|74|1",
          "writeToMessageBox|Test Node (TestCopy) : Completed - 3 inserted, 0 updated, 0 deleted",
          "UpdateSyncStatus|74|2"},
         {},
         0,
         {1, 2, 3}},
        {"remote request completed",
         kTestCopyId,
         false,
         5,
         {"writeToMessageBox|Test Node (testcopy) : Started", "UpdateSyncStatus|70|1",
          "writeToMessageBox|Test Node (testcopy) : Completed - 3 inserted, 0 updated, 0 deleted",
          "UpdateSyncStatus|70|2"},
         {"UpdateStatusByTable|5|70|2", "UpdateStatusByTable|5|70|4"},
         0,
         {1, 2, 3}},
        {"remote request failed",
         kTestFailId,
         false,
         0,
         {"writeToMessageBox|Test Node (testfail) : Started", "UpdateSyncStatus|71|1",
          "writeToMessageBox|Test Node (testfail) : Failed", failedAlert("testfail", seeLogfile("testfail")),
          "UpdateSyncStatus|71|3"},
         {"UpdateStatusByTable|0|71|2", "UpdateStatusByTable|0|71|16"},
         0,
         {42}},
        {"remote request redundant", kTestCopyId, true, 9,
         {"writeToMessageBox|Test Node (testcopy) : Already in progress"}, {"UpdateStatusByTable|9|70|8"}, 1, {42}},
        {"remote request without its receiver",
         kTestCopyId,
         false,
         5,
         {"writeToMessageBox|Test Node (testcopy) : Started", "UpdateSyncStatus|70|1",
          "writeToMessageBox|Test Node (testcopy) : Completed - 3 inserted, 0 updated, 0 deleted",
          "UpdateSyncStatus|70|2"},
         {},
         0,
         {1, 2, 3},
         false},
        {"employee calendar",
         99,
         false,
         -1,
         {"writeToMessageBox| () : Started", "UpdateSyncStatus|99|1",
          "writeToMessageBox| () : Completed - 1 inserted, 0 updated, 0 deleted", "UpdateSyncStatus|99|2"},
         {},
         0,
         {99},
         true,
         " E 10 "},
        {"calendar code", 98, false, -1,
         {"writeToMessageBox| () : Started", "UpdateSyncStatus|98|1",
          "writeToMessageBox| () : Completed - 1 inserted, 0 updated, 0 deleted", "UpdateSyncStatus|98|2"},
         {}, 0, {98}, true, "CAL1"},
        {"calendar while the calendar table is copied", 98, true, -1,
         {"writeToMessageBox| () : Already in progress"}, {}, 1, {42}, true, "CAL1"},
    };
    return cases;
}

class CopyJobReports : public JobFixture {};

TEST_P(CopyJobReports, ReachTheConsoleInOrderAndLeaveTheTableAsTheOutcomeSays) {
    for (const ReportCase& c : reportCases()) {
        SCOPED_TRACE(c.name);
        resetState();
        // The calendar jobs share the guard of the calendar table (id 17).
        const int lockId = c.tableId == 98 || c.tableId == 99 ? 17 : c.tableId;
        // in_use is set on the guarded row before every case, because resetState alone does not
        // cover the flag a previous case may have left.
        database().Execute("UPDATE tstables SET in_use = ? WHERE tableid = ?",
                           {Variant(c.presetInUse ? 1 : 0), Variant(lockId)});
        // A table in use has a live holder: here the test itself.
        std::unique_ptr<db::SessionLock> holder;
        if (c.presetInUse) {
            const std::string name = scalar("SELECT tablename FROM tstables WHERE tableid = ?", {Variant(lockId)})->toString();
            // The lock is named from the table name through guardLockName, the same name the job
            // tries to take. Holding it makes the job find the table in use rather than a stale
            // flag it could clear.
            holder = std::make_unique<db::SessionLock>(database(), jobs::guardLockName(name));
            ASSERT_TRUE(holder->tryLock());
        }
        StandInConsole console(c.receiverExported);
        // Only failing cases expect five calls (Started, status 1, Failed, the alert, status 3).
        // Completed ones expect four and in-use ones one. This gives exit code 2 for a failure, 3
        // for a table in use and 0 otherwise.
        const bool failed = c.console.size() == 5;
        EXPECT_EQ(run({.tableId = c.tableId,
                       .requestId = c.requestId,
                       .instance = console.number(),
                       .copyParameter = c.copyParameter}),
                  failed ? 2 : (c.presetInUse ? 3 : 0));
        std::vector<std::string> expected;
        for (const std::string& call : c.console)
            expected.push_back(replaced(call, "{log}", m_logDir.string()));
        EXPECT_EQ(console.calls(), expected);
        // A requestId of -1 gives no remote calls. Request 5 completing expects status 2 then 4,
        // request 0 failing expects 2 then 16, and a redundant request expects only 8. Without an
        // exported receiver the list stays empty, though the copy still completes.
        EXPECT_EQ(console.remoteCalls(), c.remote);
        EXPECT_EQ(scalar("SELECT in_use FROM tstables WHERE tableid = ?", {Variant(lockId)})->toInt32(),
                  c.inUseAfter);
        EXPECT_EQ(testRows(), c.rowsAfter);
    }
}

TEST_P(CopyJobReports, CalendarJobsGetTheirCodeUnchangedAndLogBesideTheTables) {
    // Both codes carry spaces, and the log line must show them exactly as given, untrimmed and
    // unsplit.
    for (const auto& [tableId, code] : {std::pair{99, std::string(" E 10 ")}, std::pair{98, std::string("CAL 1")}}) {
        resetState();
        StandInConsole console;
        ASSERT_EQ(run({.tableId = tableId, .instance = console.number(), .copyParameter = code}), 0);
        // The log read is ".log", a table-log name with nothing before the extension, which
        // matches the empty name shown in the calendar cases' console messages.
        EXPECT_EQ(logLines(".log").back(), "\"Table : [" + code + "] - 1 records Inserted\"");
    }
}

TEST_P(CopyJobReports, TableNotFoundIsWrittenToTheTablesLog) {
    StandInConsole console;
    ASSERT_EQ(run({.tableId = kUnknownTableId, .instance = console.number()}), 2);
    const std::vector<std::string> lines = logLines("nosuchcopy.log");
    // The first line is the run's date line, so the "Table not found" record is the second.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "\"RunTableCopy\",\"Table not found\"");
}

// A console that has gone away once the copy ran changes nothing of the
// copy: it stays committed, the job ends as done, and the table's log holds
// the counts and a note of the report that was not delivered.
TEST_P(CopyJobReports, AConsoleGoneAfterTheCopyLeavesItDone) {
    // The console is held through a pointer so it can be destroyed while the job is still inside
    // its copy.
    auto console = std::make_unique<StandInConsole>();
    FendrowProcess job(FENDROW_TEST_BUILD, commandLine({.tableId = kTestWaitId, .instance = console->number()}),
                       environment());
    const std::filesystem::path signalFolder(signalsDir());
    // The job writes "started.<pid>" in the signal folder once it is inside its copy, and then
    // waits for the "release" file written below.
    ASSERT_TRUE(serveUntil([&] { return std::filesystem::exists(signalFolder / ("started." + std::to_string(job.pid()))); }));
    console.reset();
    std::ofstream(signalFolder / "release") << "go\n";
    ASSERT_TRUE(waitForAll({&job}));
    EXPECT_EQ(job.exitCode(), 0);
    EXPECT_EQ(testRows(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(lutm("testwait"), "2026-02-03 04:05:06");
    EXPECT_EQ(inUse("testwait"), 0);
    const std::vector<std::string> log = logLines("testwait.log");
    std::string text;
    for (const std::string& line : log)
        text += line + "\n";
    ASSERT_GE(log.size(), 4u) << text;
    EXPECT_EQ(log[1], "\"Table : testwait - 3 records Inserted\"") << text;
    // The copy is still committed with its counts and lutm, and the failed report is only noted as
    // the last line of the table's log. No program-wide failure reaches Fendrow.log.
    EXPECT_EQ(log.back().rfind("\"Report to the console\",\"The console did not take the report of this copy: ", 0), 0u)
        << text;
    EXPECT_TRUE(logLines("Fendrow.log").empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, CopyJobReports,
                         testing::Values(testsupport::TestEngine::SQLite, testsupport::TestEngine::PostgreSQL),
                         engineCaseName);

}  // namespace
