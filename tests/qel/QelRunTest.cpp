#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "common/db/Connection.h"
#include "common/erp/AuditReader.h"
#include "tests/qel/QelFixture.h"

namespace qeltest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLaborRates = "Zt7qQELtsmdmLaborRates";
constexpr const char* kProblems = "Zt7qQELtsclmProblems";
constexpr const char* kProblemGroups = "Zt7qQELtsclmProblemsByObjectGroup";
constexpr const char* kSolutions = "Zt7qQELtsclmSolutions";
constexpr const char* kSolutionGroups = "Zt7qQELtsclmSolutionsByObjectGroup";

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

// An audit reader that, at the run's last table, lets a single-table job of
// laborrates finish first: that job's lutm stands in tstables before the run
// writes its own.
class ReaderAfterAnotherJob : public automation::Object {
public:
    ReaderAfterAnotherJob(std::string connectionString, int& readers)
        : m_inner(std::make_shared<erp::AuditReader>()), m_connectionString(std::move(connectionString)),
          m_readers(readers) {}
    std::string className() const override { return m_inner->className(); }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override {
        if (member == "Initialize" && ++m_readers == 9) {
            db::Connection other;
            other.Open(m_connectionString);
            other.Execute("UPDATE tstables SET lutm = '2030-01-01 00:00:00' WHERE tablename = 'laborrates'");
            other.Close();
        }
        return m_inner->invoke(member, type, args);
    }

private:
    automation::ObjectPtr m_inner;
    std::string m_connectionString;
    int& m_readers;
};

TEST_F(QelRun, NeverMovesBackALutmThatAnotherJobMovedMeanwhile) {
    f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate 2"}});
    suitetest::nextSecond();
    int readers = 0;
    automation::registerProgId("audit.AuditReader", [&] {
        return std::make_shared<ReaderAfterAnotherJob>(f.connectionString(), readers);
    });
    const Events events = f.copyAll(2);
    automation::registerProgId("audit.AuditReader", [] { return std::make_shared<erp::AuditReader>(); });
    EXPECT_EQ(readers, 9);
    EXPECT_EQ(events[1], "complete 19 0/1/0");
    EXPECT_EQ(events[17], "complete 27 0/0/0");
    EXPECT_EQ(f.lutm("laborrates"), "2030-01-01 00:00:00");
    EXPECT_NE(f.lutm("problems"), lutms["problems"]);
    EXPECT_EQ(QelFixture::tableElements(f.newExport()), (std::vector<std::string>{"laborrates"}));
}

}  // namespace
}  // namespace qeltest
