#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "common/erp/DemoData.h"
#include "common/erp/Entity.h"
#include "common/erp/StoreLocation.h"
#include "common/jobs/DataCopyCommandLine.h"
#include "tests/suite/SuiteFixture.h"
#include "tests/support/EngineTest.h"

namespace suitetest {
namespace {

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

// An unattended copy of the table by a copy server of its own.
pid_t startCopyServer(SuiteFixture& f, std::int16_t tableId, std::int16_t syncMethod = 1) {
    const std::string commandLine = unattendedJob(f, tableId, syncMethod);
    const pid_t child = fork();
    if (child == 0) {
        execl(FENDROW_PATH, FENDROW_PATH, commandLine.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// A full copy of the ERP's data now leaves every table as the changed-only
// copies did.
void expectAFullCopyChangesNothing(SuiteFixture& f, const std::map<std::string, Rows>& changedOnly) {
    copyAll(f, 1);
    const auto full = snapshot(f);
    for (const char* table : kTables)
        EXPECT_EQ(changedOnly.at(table), full.at(table)) << table;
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
    // Every employee and service center takes one calendar, then another,
    // whose periods do not change: the calendars follow them, as a full copy
    // into an empty table would.
    std::set<std::string> codes;
    for (const erp::Values& keys : f.store().allKeys(f.entity("Calendars"), kCompany))
        codes.insert(keys.front().toString());
    ASSERT_GE(codes.size(), 2u);
    for (const std::string& code : {*codes.begin(), *codes.rbegin()}) {
        SCOPED_TRACE(code);
        for (const auto& [entity, key] : {std::pair{"ServiceEmployees", "emno"}, std::pair{"ServiceCenters", "cwoc"}})
            for (const erp::Values& keys : f.store().allKeys(f.entity(entity), kCompany))
                f.erpUpdate(entity, {{key, keys.front()}, {"ccal", automation::Variant(code)}});
        copyAll(f, 2);
        const Rows calendars = snapshot(f).at("tcccp030");
        EXPECT_FALSE(calendars.empty());
        f.local().Execute("DELETE FROM tcccp030");
        ASSERT_TRUE(f.copy("tcccp030", 1).complete);
        Rows fresh = f.rows("SELECT * FROM tcccp030");
        std::sort(fresh.begin(), fresh.end());
        EXPECT_EQ(calendars, fresh);
    }
    const auto changedOnly = snapshot(f);
    expectAFullCopyChangesNothing(f, changedOnly);
}

// The clock set back between copies, by minutes and by hours: every table's
// last update time lies ahead of the next copies' settled time, and the ERP's
// changes bear times before it. The changed-only copies still end where a
// full copy ends.
TEST_P(ConsistencyOnEngine, ChangedOnlyCopiesAfterTheClockWentBackEndWhereAFullCopyEnds) {
    SYNC_REQUIRE_ENGINE(GetParam());
    SuiteFixture f(GetParam());
    const ScopedAuditMargin none(0);
    erp::DemoData data(11);
    data.populate(f.store(), kCompany, 30);
    copyAll(f, 1);
    struct SetBack {
        std::int64_t lutmAhead, changedAgo;
    };
    for (const SetBack& c : {SetBack{2 * 60, 5 * 60}, SetBack{40 * 60, 70 * 60}, SetBack{6 * 3600, 150 * 60}}) {
        SCOPED_TRACE(c.lutmAhead);
        const std::int64_t now = automation::DateTime::utcNow().seconds();
        f.local().Execute("UPDATE tstables SET lutm = ?",
                          {automation::Variant(automation::DateTime::fromUtc(
                              automation::DateTime::fromSeconds(now + c.lutmAhead)))});
        for (const erp::Entity& entity : erp::EntityCatalog::instance().entities())
            data.change(f.store(), entity, kCompany, 3, 4, 2, now - c.changedAgo);
        EXPECT_GT(copyAll(f, 2), 50);
    }
    // The clock right again: the windows go on from where those copies left them.
    nextSecond();
    for (const erp::Entity& entity : erp::EntityCatalog::instance().entities())
        data.change(f.store(), entity, kCompany, 3, 4, 2);
    nextSecond();
    EXPECT_GT(copyAll(f, 2), 50);
    const auto changedOnly = snapshot(f);
    expectAFullCopyChangesNothing(f, changedOnly);
}

std::set<std::string> ordersOf(const Rows& rows) {
    std::set<std::string> orders;
    for (const auto& row : rows)
        orders.insert(row.front());
    return orders;
}

// Changes every entity in one ERP write that stays open while `whileOpen` runs.
void changeInAnOpenErpWrite(SuiteFixture& f, erp::DemoData& data, ScopedAuditMargin& margin,
                            const std::function<void()>& whileOpen) {
    ASSERT_TRUE(suitetest::changeInAnOpenErpWrite(
        f.store(), margin,
        [&](std::int64_t stamp) {
            for (const erp::Entity& entity : erp::EntityCatalog::instance().entities())
                data.change(f.store(), entity, kCompany, 4, 6, 3, stamp);
        },
        whileOpen));
}

// The ERP stamps a write's changes when the write begins and commits them
// later. Changed-only copies that run while such a write is open see none of
// its changes; the copies after its commit, an audit margin later, bring every
// one of them, the order tables' audit rows included.
TEST_P(ConsistencyOnEngine, ChangesOfAnErpWriteOpenDuringTheCopiesArriveWithTheNextCopies) {
    SYNC_REQUIRE_ENGINE(GetParam());
    // Longer than the write stays open while every table is copied on a quiet machine.
    ScopedAuditMargin margin(6);
    SuiteFixture f(GetParam());
    erp::DemoData data(5);
    data.populate(f.store(), kCompany, 30);
    const auto fullCopiesBegan = std::chrono::steady_clock::now();
    copyAll(f, 1);
    // The changed-only round the write stays open for takes about as long.
    margin.outlast(std::chrono::steady_clock::now() - fullCopiesBegan);
    const auto before = snapshot(f);
    ASSERT_NO_FATAL_FAILURE(changeInAnOpenErpWrite(f, data, margin, [&] { EXPECT_EQ(copyAll(f, 2), 0); }));
    EXPECT_GT(copyAll(f, 2), 100);
    const auto changedOnly = snapshot(f);
    // Every order that changed has its audit row.
    for (const char* table : {"tssoc200", "tssoc210"}) {
        Rows differing;
        std::set_symmetric_difference(before.at(table).begin(), before.at(table).end(),
                                      changedOnly.at(table).begin(), changedOnly.at(table).end(),
                                      std::back_inserter(differing));
        EXPECT_FALSE(differing.empty()) << table;
        EXPECT_EQ(ordersOf(f.rows(std::string("SELECT orno FROM ") + table + "_audit")), ordersOf(differing))
            << table;
    }
    expectAFullCopyChangesNothing(f, changedOnly);
}

// A full copy that runs while such a write is open lists the records as they
// were; its last update time lies a margin back, so the changed-only copies
// after the commit bring the write's changes.
TEST_P(ConsistencyOnEngine, ChangesOfAnErpWriteOpenDuringAFullCopyArriveWithTheNextChangedCopies) {
    SYNC_REQUIRE_ENGINE(GetParam());
    ScopedAuditMargin margin(6);
    SuiteFixture f(GetParam());
    erp::DemoData data(9);
    data.populate(f.store(), kCompany, 30);
    ASSERT_NO_FATAL_FAILURE(changeInAnOpenErpWrite(f, data, margin, [&] { copyAll(f, 1); }));
    EXPECT_GT(copyAll(f, 2), 100);
    const auto changedOnly = snapshot(f);
    expectAFullCopyChangesNothing(f, changedOnly);
}

INSTANTIATE_TEST_SUITE_P(Engines, ConsistencyOnEngine, ::testsupport::kAllEngines, ::testsupport::engineTestName);

// A copy server killed in the middle of a full copy leaves the table and its
// last update time as they were, and its guard does not hold the next job
// up: that one copies everything.
class KilledCopyServer : public ::testing::TestWithParam<testsupport::TestEngine> {};

TEST_P(KilledCopyServer, LosesNothingAndLeavesNoGuard) {
    SYNC_REQUIRE_ENGINE(GetParam());
    SuiteFixture f(GetParam());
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
    ASSERT_TRUE(killedJob(f, FENDROW_PATH, f.tableId("tccom130"), 1, std::chrono::seconds(60)))
        << "the copy ended before it was killed";
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM tccom130 WHERE nama = 'local' AND upd_flag = 0"), "150000");
    EXPECT_EQ(f.value("SELECT lutm FROM tstables WHERE tablename = 'tccom130'"), lutm);
    const Outcome again = f.copy("tccom130", 1);
    ASSERT_TRUE(again.complete) << again.message;
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM tccom130 WHERE nama = 'first'"), "150000");
}

INSTANTIATE_TEST_SUITE_P(Engines, KilledCopyServer, ::testsupport::kAllEngines, ::testsupport::engineTestName);

// Every table of the suite copied by its own copy server, all started at once
// as the schedule engine does in one tick: each job succeeds.
class AllTablesAtOnce : public ::testing::TestWithParam<testsupport::TestEngine> {};

TEST_P(AllTablesAtOnce, EveryJobSucceeds) {
    SYNC_REQUIRE_ENGINE(GetParam());
    SuiteFixture f(GetParam());
    erp::DemoData data(11);
    data.populate(f.store(), kCompany, 30);
    // A full copy of every table, then changed-only copies, which read
    // before they write.
    for (const std::int16_t syncMethod : {1, 2, 2}) {
        SCOPED_TRACE(syncMethod == 1 ? "full copies" : "changed-only copies");
        if (syncMethod == 2)
            for (const erp::Entity& entity : erp::EntityCatalog::instance().entities())
                data.change(f.store(), entity, kCompany, 2, 3, 1);
        std::vector<std::pair<pid_t, std::string>> children;
        for (const char* table : kTables)
            children.emplace_back(startCopyServer(f, f.tableId(table), syncMethod), table);
        for (const auto& [child, table] : children) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << table << ": " << f.logText(table);
            EXPECT_EQ(f.value("SELECT in_use FROM tstables WHERE tablename = ?", {std::string(table)}), "0") << table;
        }
    }
    for (const char* table : kTables)
        EXPECT_NE(f.value("SELECT lutm FROM tstables WHERE tablename = ?", {std::string(table)}), "<null>") << table;
}

INSTANTIATE_TEST_SUITE_P(Engines, AllTablesAtOnce, ::testsupport::kAllEngines, ::testsupport::engineTestName);

}  // namespace
}  // namespace suitetest
