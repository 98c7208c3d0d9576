#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "common/db/Connection.h"
#include "common/erp/AuditReader.h"
#include "tests/qel/QelFixture.h"
#include "tests/support/EngineTest.h"

namespace qeltest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProblemGroups = "Zt7qQELtsclmProblemsByObjectGroup";
constexpr const char* kSolutions = "Zt7qQELtsclmSolutions";
constexpr const char* kSolutionGroups = "Zt7qQELtsclmSolutionsByObjectGroup";

// The copy server run on its own for one unattended job of the fixture's
// database, to its end; its exit status.
int runCopyServer(QelFixture& f, std::int16_t tableId, std::int16_t syncMethod) {
    const pid_t child = f.startCopyServer(FENDROW_PATH, tableId, syncMethod);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::vector<std::string> kRunOrder{"laborrates",   "problems",   "problemsbyobjectgroup",
                                         "solutions",    "solutionsbyobjectgroup", "zoneclass",
                                         "referenceactivities", "serviceitems", "paymentmodes"};

Events completeRun() {
    Events events;
    for (int id = 19; id <= 27; ++id) {
        events.push_back("started " + std::to_string(id));
        events.push_back("complete " + std::to_string(id) + " 0/0/0");
    }
    events.push_back("done");
    return events;
}

// A run after a full run of all tables with a few records each.
class QelRun : public ::testing::Test {
protected:
    QelRun() {
        // The run over the first group's tables alone, ids 19 to 27.
        f.local().Execute("DELETE FROM tstables WHERE appname = 'QEL' AND tableid > 27");
        f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate"}});
        f.seed(kProblems, {{"cprl", "P1"}, {"desc", "Noise"}});
        f.seed(kProblemGroups, {{"cogr", "G1"}, {"cprl", "P1"}});
        f.seed(kSolutions, {{"cstn", "S1"}, {"desc", "Fix"}});
        f.seed(kSolutionGroups, {{"cogr", "G1"}, {"cstn", "S1"}});
        const Events full = f.copyAll(1);
        EXPECT_EQ(full.size(), 19u);
        EXPECT_EQ(full.back(), "done");
        EXPECT_TRUE(f.exportFiles().empty()) << "a full run exports nothing";
        for (const std::string& table : kRunOrder)
            lutms[table] = f.lutm(table);
        suitetest::nextSecond();
    }

    QelFixture f;
    std::map<std::string, std::string> lutms;
};

TEST_F(QelRun, WithoutQelTablesCopiesNothingAndEnds) {
    f.local().Execute("DELETE FROM tstables WHERE appname = 'QEL'");
    EXPECT_EQ(f.copyAll(2), (Events{"done"}));
    EXPECT_TRUE(f.exportFiles().empty());
}

TEST_F(QelRun, WithoutChangesReportsEveryTableAndWritesNoFile) {
    EXPECT_EQ(f.copyAll(2), completeRun());
    EXPECT_TRUE(f.exportFiles().empty());
    for (const std::string& table : kRunOrder)
        EXPECT_NE(f.lutm(table), lutms[table]) << table << ": lutm moves to the window's end";
}

TEST_F(QelRun, CollectsTheChangesOfTheSecondAndFifthTableInOneFileInRunOrder) {
    f.qelInsert(kProblems, {{"cprl", "P2"}, {"desc", "Heat"}});
    f.qelInsert(kSolutionGroups, {{"cogr", "G2"}, {"cstn", "S1"}});
    suitetest::nextSecond();
    Events expected = completeRun();
    expected[3] = "complete 20 1/0/0";
    expected[9] = "complete 23 1/0/0";
    EXPECT_EQ(f.copyAll(2), expected);
    ASSERT_EQ(f.exportFiles().size(), 1u);
    // The run's file is named by its stamp alone.
    EXPECT_TRUE(std::regex_match(f.exportFiles()[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.xml)")))
        << f.exportFiles()[0];
    const std::string file = f.newExport();
    EXPECT_EQ(QelFixture::tableElements(file), (std::vector<std::string>{"problems", "solutionsbyobjectgroup"}));
    EXPECT_NE(file.find("<COGR COGR=\"G2\" CSTN=\"S1\" STATUS=\"I\"/>"), std::string::npos) << file;
}

TEST_F(QelRun, GoesOnAfterAFailingTableAndLeavesItsChangesOutOfTheFile) {
    f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate 2"}});
    f.qelInsert(kProblemGroups, {{"cogr", "G3"}, {"cprl", "P1"}});
    f.qelUpdate(kSolutions, {{"cstn", "S1"}, {"desc", "Fix 2"}});
    suitetest::nextSecond();
    // The third table is the first to ask for an object group.
    f.store().addFault({"getObjectGroup", 1, 4711, "object group lost"});
    const Events events = f.copyAll(2);
    ASSERT_EQ(events.size(), 19u);
    EXPECT_EQ(events[1], "complete 19 0/1/0");
    EXPECT_EQ(events[5].rfind("error 21 DataCopy Failed, see logfile '", 0), 0u) << events[5];
    EXPECT_EQ(events[7], "complete 22 0/1/0");
    EXPECT_EQ(events.back(), "done");

    EXPECT_EQ(QelFixture::tableElements(f.newExport()), (std::vector<std::string>{"laborrates", "solutions"}));
    EXPECT_EQ(f.lutm("problemsbyobjectgroup"), lutms["problemsbyobjectgroup"]);
    EXPECT_EQ(f.value("SELECT count(*) FROM problemsbyobjectgroup"), "1");
    EXPECT_NE(f.lutm("laborrates"), lutms["laborrates"]);
    EXPECT_NE(f.logText("problemsbyobjectgroup").find("object group lost"), std::string::npos);
}

TEST_F(QelRun, WithoutItsExportFolderFailsTheChangedTablesAndMovesNoLutmOfThem) {
    fs::remove_all(f.exportFolder());
    f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate 2"}});
    f.qelUpdate(kSolutions, {{"cstn", "S1"}, {"desc", "Fix 2"}});
    suitetest::nextSecond();
    const Events events = f.copyAll(2);
    EXPECT_EQ(events[1].rfind("error 19 ", 0), 0u) << events[1];
    EXPECT_EQ(events[7].rfind("error 22 ", 0), 0u) << events[7];
    EXPECT_EQ(f.lutm("laborrates"), lutms["laborrates"]);
    EXPECT_EQ(f.lutm("solutions"), lutms["solutions"]);
    EXPECT_NE(f.lutm("problems"), lutms["problems"]);
    EXPECT_EQ(f.value("SELECT dsca FROM laborrates"), "Rate");
    // Each failing table's log opens with its own date line.
    for (const char* table : {"laborrates", "solutions"}) {
        const std::string log = f.logText(table);
        EXPECT_EQ(log.rfind("\"Date-Time :", 0), 0u) << table << ": " << log;
        EXPECT_NE(log.find("Could not initialize XML. Directory -"), std::string::npos) << log;
    }
}

TEST_F(QelRun, NeverMovesBackALutmThatAnotherJobMovedMeanwhile) {
    f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate 2"}});
    suitetest::nextSecond();
    // A single-table job of laborrates ends while the run copies its last table.
    const Events events = f.copyAll(2, [&](const std::string& tableId) {
        if (tableId != "27")
            return;
        db::Connection other;
        other.Open(f.connectionString());
        other.Execute("UPDATE tstables SET lutm = '2030-01-01 00:00:00' WHERE tablename = 'laborrates'");
        other.Close();
    });
    EXPECT_EQ(events[1], "complete 19 0/1/0");
    EXPECT_EQ(events[17], "complete 27 0/0/0");
    EXPECT_EQ(f.lutm("laborrates"), "2030-01-01 00:00:00");
    EXPECT_NE(f.lutm("problems"), lutms["problems"]);
    EXPECT_EQ(QelFixture::tableElements(f.newExport()), (std::vector<std::string>{"laborrates"}));
}

class QelRunOnEngine : public ::testing::TestWithParam<testsupport::TestEngine> {};

// Single-table copies between runs of all tables, and during a run: of a
// table the run has copied already and of one it has yet to reach. Every
// file of the folder has a TIME of its own, none appears after a file of a
// later TIME, and a consumer that applies them in the order of TIME ends
// with the local tables.
TEST_P(QelRunOnEngine, FilesOfSingleTableCopiesAndRunsTakenInTimeOrderGiveTheLocalTables) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.local().Execute("DELETE FROM tstables WHERE appname = 'QEL' AND tableid > 27");
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate"}});
    f.seed(kPaymentModes, {{"mpay", "CASH"}, {"desc", "Cash"}});
    ASSERT_EQ(f.copyAll(1).back(), "done");
    Consumer consumer(f, {"laborrates", "paymentmodes"});
    const auto change = [&](const std::string& rate, const std::string& mode) {
        if (!rate.empty())
            f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", rate}});
        if (!mode.empty())
            f.qelUpdate(kPaymentModes, {{"mpay", "CASH"}, {"desc", mode}});
        suitetest::nextSecond();
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string r = std::to_string(round);
        suitetest::nextSecond();
        change("a" + r, "");
        ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
        consumer.takeNewFiles();
        change("b" + r, "b" + r);
        const Events events = f.copyAll(2, [&](const std::string& tableId) {
            if (tableId != "20")
                return;
            // The run has copied the labor rates and not yet the payment modes.
            change("c" + r, "c" + r);
            EXPECT_EQ(runCopyServer(f, f.tableId("laborrates"), 2), 0);
            consumer.takeNewFiles();
            EXPECT_EQ(runCopyServer(f, f.tableId("paymentmodes"), 2), 0);
            consumer.takeNewFiles();
            change("", "d" + r);
        });
        EXPECT_EQ(events.back(), "done");
        consumer.takeNewFiles();
    }
    consumer.expectLocalTables();
    EXPECT_EQ(f.value("SELECT dsca FROM laborrates"), "c2");
    EXPECT_EQ(f.value("SELECT dsca FROM paymentmodes"), "d2");
}

// Runs of all tables and single-table copies as processes of their own, at
// the same time: whatever order their commits take, the files appear in the
// order of their TIME (the consumer looks at the folder all along), and
// applied in that order give the local tables.
TEST_P(QelRunOnEngine, OverlappingJobsPublishTheirFilesInTheOrderOfTheirTime) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.local().Execute("DELETE FROM tstables WHERE appname = 'QEL' AND tableid > 27");
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate"}});
    f.seed(kPaymentModes, {{"mpay", "CASH"}, {"desc", "Cash"}});
    f.seed(kProblems, {{"cprl", "P1"}, {"desc", "Noise"}});
    ASSERT_EQ(f.copyAll(1).back(), "done");
    Consumer consumer(f, {"laborrates", "paymentmodes", "problems"});
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::string r = std::to_string(round);
        f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "rate " + r}});
        f.qelUpdate(kPaymentModes, {{"mpay", "CASH"}, {"desc", "mode " + r}});
        f.qelInsert(kProblems, {{"cprl", "N" + r}, {"desc", "new " + r}});
        suitetest::nextSecond();
        std::vector<pid_t> jobs{f.startCopyServer(FENDROW_PATH, 128, 2)};
        for (const char* table : {"paymentmodes", "laborrates", "problems"})
            jobs.push_back(f.startCopyServer(FENDROW_PATH, f.tableId(table), 2));
        for (std::size_t ended = 0; ended < jobs.size();) {
            consumer.takeNewFiles();
            for (pid_t& job : jobs) {
                int status = 0;
                if (job <= 0 || ::waitpid(job, &status, WNOHANG) != job)
                    continue;
                // A table the other job copies at that moment is reported in progress (3).
                EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)) << status;
                job = 0;
                ++ended;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        consumer.takeNewFiles();
    }
    // What a copy reported in progress brings the next one.
    suitetest::nextSecond();
    EXPECT_EQ(f.copyAll(2).back(), "done");
    consumer.takeNewFiles();
    consumer.expectLocalTables();
    EXPECT_EQ(f.value("SELECT dsca FROM paymentmodes"), "mode 3");
}

INSTANTIATE_TEST_SUITE_P(Engines, QelRunOnEngine, ::testsupport::kAllEngines, ::testsupport::engineTestName);

// An audit margin that is empty or not a whole number of seconds refuses
// every copy before anything is read or written: the run of all tables and
// the company parameters' own job copy nothing, move no last update time
// and write no file; each table's log shows 2070, and the run ends with the
// status of a failed copy.
TEST(QelAuditMargin, AnUnusableMarginRefusesTheRunAndTheCompanyParametersBeforeAnythingIsCopied) {
    for (const char* setting : {"", "1m"}) {
        SCOPED_TRACE(std::string("'") + setting + "'");
        QelFixture f;
        f.seed(kCompanyParameters, {{"trmd", std::int32_t(2)}, {"ccur", "EUR"}});
        f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate"}});
        const suitetest::ScopedAuditMargin restored(0);
        ::setenv("OSTREL_AUDIT_MARGIN_SECONDS", setting, 1);
        const std::size_t tables = f.rows("SELECT tableid FROM tstables WHERE appname = 'QEL'").size();
        std::size_t errors = 0;
        for (const std::string& event : f.copyAll(2)) {
            EXPECT_EQ(event.rfind("complete", 0), std::string::npos) << event;
            errors += event.rfind("error", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(errors, tables);
        EXPECT_TRUE(f.copyQel("erpparameters", 2).failed);
        EXPECT_EQ(runCopyServer(f, 128, 2), 2);
        EXPECT_EQ(f.value("SELECT count(*) FROM erpparameters"), "0");
        EXPECT_EQ(f.value("SELECT count(*) FROM laborrates"), "0");
        EXPECT_EQ(f.value("SELECT count(*) FROM tstables WHERE appname = 'QEL' AND lutm IS NOT NULL"), "0");
        EXPECT_TRUE(f.exportFiles().empty());
        for (const char* table : {"erpparameters", "laborrates"})
            EXPECT_NE(f.logText(table).find("Error 2070: OSTREL_AUDIT_MARGIN_SECONDS must be a whole number"),
                      std::string::npos)
                << f.logText(table);
    }
}

// The database holds company 100: a job whose bus component reads company
// 200 is refused before anything is read or written, full or changed-only,
// the company parameters too; its changes stay in the ERP for a database of
// its own, and each table's log names both companies.
class QelCompanyOfTheJob : public ::testing::TestWithParam<testsupport::TestEngine> {};

TEST_P(QelCompanyOfTheJob, AJobForASecondCompanyIsRefusedWithNothingChanged) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.store().addCompany("bus_200", 200);
    fs::create_directories(f.exportFolder(200));
    f.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "Theirs"}}, 200);
    f.qelInsert(kCompanyParameters, {{"trmd", std::int32_t(2)}, {"ccur", "USD"}}, 200);
    suitetest::nextSecond();
    for (const char* table : {"laborrates", "erpparameters"})
        for (const std::int16_t method : {std::int16_t(1), std::int16_t(2)}) {
            SCOPED_TRACE(std::string(table) + " " + std::to_string(method));
            EXPECT_TRUE(f.copyQel(table, method, "bus_200").failed);
            EXPECT_EQ(f.value(std::string("SELECT count(*) FROM ") + table), "0");
            EXPECT_EQ(f.lutm(table), "<null>");
            EXPECT_EQ(f.value("SELECT in_use FROM tstables WHERE tablename = ?", {std::string(table)}), "0");
            EXPECT_NE(f.logText(table).find("\"Company of the job\",\"Error 2080: Data Synch Conflict: the bus "
                                            "component 'bus_200' reads data from ERP company 200, whereas the local "
                                            "database holds the data of company 100; nothing is copied\""),
                      std::string::npos)
                << f.logText(table);
        }
    EXPECT_TRUE(f.exportFiles(200).empty());
    EXPECT_TRUE(f.exportFiles(100).empty());
    // The database's own company copies as before.
    EXPECT_TRUE(f.copyQel("laborrates", 1).complete) << f.logText("laborrates");
}

INSTANTIATE_TEST_SUITE_P(Engines, QelCompanyOfTheJob, ::testsupport::kAllEngines, ::testsupport::engineTestName);

}  // namespace
}  // namespace qeltest
