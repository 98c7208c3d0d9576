#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FendrowProcess.h"
#include "JobFixture.h"
#include "StandInConsole.h"

namespace {

using automation::Variant;

std::string replaced(std::string text, const std::string& placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

const std::string kHyphens(54, '-');

std::string failedAlert(const std::string& table, const std::string& message) {
    return "WriteToAlertBox|Data copy for table " + table + " failed.\r\nError is -1 " + message + "\r\n" + kHyphens;
}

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
};

const std::vector<ReportCase>& reportCases() {
    static const std::vector<ReportCase> cases{
        {"completed copy",
         kTestCopyId,
         false,
         -1,
         {"writeToMessageBox|Test Node (testcopy) : Started", "UpdateSyncStatus|60|1",
          "writeToMessageBox|Test Node (testcopy) : Completed - 3 inserted, 0 updated, 0 deleted",
          "UpdateSyncStatus|60|2"},
         {},
         0,
         {1, 2, 3}},
        {"failed copy",
         kTestFailId,
         false,
         -1,
         {"writeToMessageBox|Test Node (testfail) : Started", "UpdateSyncStatus|61|1",
          "writeToMessageBox|Test Node (testfail) : Failed", failedAlert("testfail", seeLogfile("testfail")),
          "UpdateSyncStatus|61|3"},
         {},
         0,
         {42}},
        {"table in use", kTestCopyId, true, -1,
         {"writeToMessageBox|Test Node (testcopy) : Already in progress"}, {}, 1, {42}},
        {"table not found",
         kUnknownTableId,
         false,
         -1,
         {"writeToMessageBox|Test Node (nosuchcopy) : Started", "UpdateSyncStatus|63|1",
          "writeToMessageBox|Test Node (nosuchcopy) : Failed", failedAlert("nosuchcopy", "Table not found"),
          "UpdateSyncStatus|63|3"},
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
         {"writeToMessageBox|Test Node (TestCopy) : Started", "UpdateSyncStatus|64|1",
          "writeToMessageBox|Test Node (TestCopy) : Completed - 3 inserted, 0 updated, 0 deleted",
          "UpdateSyncStatus|64|2"},
         {},
         0,
         {1, 2, 3}},
        {"remote request completed",
         kTestCopyId,
         false,
         5,
         {"writeToMessageBox|Test Node (testcopy) : Started", "UpdateSyncStatus|60|1",
          "writeToMessageBox|Test Node (testcopy) : Completed - 3 inserted, 0 updated, 0 deleted",
          "UpdateSyncStatus|60|2"},
         {"UpdateStatusByTable|5|60|2", "UpdateStatusByTable|5|60|4"},
         0,
         {1, 2, 3}},
        {"remote request failed",
         kTestFailId,
         false,
         0,
         {"writeToMessageBox|Test Node (testfail) : Started", "UpdateSyncStatus|61|1",
          "writeToMessageBox|Test Node (testfail) : Failed", failedAlert("testfail", seeLogfile("testfail")),
          "UpdateSyncStatus|61|3"},
         {"UpdateStatusByTable|0|61|2", "UpdateStatusByTable|0|61|16"},
         0,
         {42}},
        {"remote request redundant", kTestCopyId, true, 9,
         {"writeToMessageBox|Test Node (testcopy) : Already in progress"}, {"UpdateStatusByTable|9|60|8"}, 1, {42}},
    };
    return cases;
}

class CopyJobReports : public JobFixture {};

TEST_P(CopyJobReports, ReachTheConsoleInOrderAndLeaveTheTableAsTheOutcomeSays) {
    for (const ReportCase& c : reportCases()) {
        SCOPED_TRACE(c.name);
        resetState();
        database().Execute("UPDATE tstables SET in_use = ? WHERE tableid = ?",
                           {Variant(c.presetInUse ? 1 : 0), Variant(c.tableId)});
        StandInConsole console;
        const bool failed = c.console.size() == 5;
        EXPECT_EQ(run({.tableId = c.tableId, .requestId = c.requestId, .instance = console.number()}), failed ? 2 : 0);
        std::vector<std::string> expected;
        for (const std::string& call : c.console)
            expected.push_back(replaced(call, "{log}", m_logDir.string()));
        EXPECT_EQ(console.calls(), expected);
        EXPECT_EQ(console.remoteCalls(), c.remote);
        EXPECT_EQ(scalar("SELECT in_use FROM tstables WHERE tableid = ?", {Variant(c.tableId)})->toInt32(),
                  c.inUseAfter);
        EXPECT_EQ(testRows(), c.rowsAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, CopyJobReports,
                         testing::Values(testsupport::TestEngine::SQLite, testsupport::TestEngine::PostgreSQL),
                         engineCaseName);

}  // namespace
