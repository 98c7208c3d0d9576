#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "common/erp/DemoData.h"
#include "common/erp/Entity.h"
#include "common/erp/StoreLocation.h"
#include "common/jobs/DataCopyCommandLine.h"
#include "tests/suite/SuiteFixture.h"
#include "tests/support/EngineTest.h"

namespace suitetest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

const char* const kTables[] = {"tsmdm030", "tsmdm100", "tsmdm105", "tsmdm130", "tsmdm135", "tsmdm140",
                               "tscfg220", "tscfg200", "tssoc200", "tssoc205", "tssoc206", "tssoc210",
                               "tsspc200", "tsclm020", "tsclm024", "tcccp001", "tccom130", "tcccp030"};

std::map<std::string, Rows> snapshot(SuiteFixture& f) {
    std::map<std::string, Rows> tables;
    for (const char* table : kTables) {
        Rows rows = f.rows(std::string("SELECT * FROM ") + table);
        std::sort(rows.begin(), rows.end());
        tables[table] = std::move(rows);
    }
    return tables;
}

// Returns the rows the copies wrote or deleted.
std::int64_t copyAll(SuiteFixture& f, std::int16_t syncMethod) {
    std::int64_t written = 0;
    for (const char* table : kTables) {
        const Outcome outcome = f.copy(table, syncMethod);
        EXPECT_TRUE(outcome.complete) << table << ": " << f.logText(table);
        written += outcome.inserted + outcome.updated + outcome.deleted;
    }
    return written;
}

// Changed-only copies after any run of ERP changes leave the same tables as a
// full copy of the ERP's data at that point.
class ConsistencyOnEngine : public ::testing::TestWithParam<testsupport::TestEngine> {};

TEST_P(ConsistencyOnEngine, ChangedOnlyCopiesEndWhereAFullCopyEnds) {
    SYNC_REQUIRE_ENGINE(GetParam());
    SuiteFixture f(GetParam());
    erp::DemoData data(7);
    data.populate(f.store(), kCompany, 40);
    copyAll(f, 1);
    for (int round = 1; round <= 3; ++round) {
        for (const erp::Entity& entity : erp::EntityCatalog::instance().entities())
            data.change(f.store(), entity, kCompany, 4, 6, 3);
        EXPECT_GT(copyAll(f, 2), 100);
    }
    const auto changedOnly = snapshot(f);
    copyAll(f, 1);
    const auto full = snapshot(f);
    for (const char* table : kTables)
        EXPECT_EQ(changedOnly.at(table), full.at(table)) << table;
}

INSTANTIATE_TEST_SUITE_P(Engines, ConsistencyOnEngine, ::testsupport::kAllEngines, ::testsupport::engineTestName);

// A copy server killed in the middle of a full copy leaves the table and its
// last update time as they were; the next job copies everything.
TEST(Consistency, KilledCopyServerLosesNothing) {
    SuiteFixture f;
    {
        erp::Store::Transaction transaction(f.store());
        for (int i = 0; i < 150000; ++i)
            f.seed("Addresses", {{"cadr", "A" + std::to_string(i)}, {"nama", "first"}});
        transaction.commit();
    }
    ASSERT_TRUE(f.copy("tccom130", 1).complete);
    const std::string lutm = f.value("SELECT lutm FROM tstables WHERE tablename = 'tccom130'");
    f.local().Execute("UPDATE tccom130 SET nama = 'local'");
    // Killed once the copy has written part of the table.
    ASSERT_TRUE(killedJob(f, FENDROW_PATH, f.tableId("tccom130"), 1, std::chrono::milliseconds(400)))
        << "the copy ended before it was killed";
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM tccom130 WHERE nama = 'local' AND upd_flag = 0"), "150000");
    EXPECT_EQ(f.value("SELECT lutm FROM tstables WHERE tablename = 'tccom130'"), lutm);
    f.local().Execute("UPDATE tstables SET in_use = 0");
    const Outcome again = f.copy("tccom130", 1);
    ASSERT_TRUE(again.complete) << again.message;
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM tccom130 WHERE nama = 'first'"), "150000");
}

}  // namespace
}  // namespace suitetest
