/*
 * Tests copying service orders (tssoc200), their activities (tssoc210) and assignments (tssoc206)
 * from records seeded in the ERP into local tables through SuiteFixture. Each test seeds or
 * changes ERP records, may set a table's filter flag, and runs copy with method 1 (full) or 2
 * (changed-only). It then checks the local rows, the table's audit table, tsfullsyncs and
 * tstables, and the Outcome's complete, failed and inserted/updated/deleted counts. Later copies
 * meet whatever state earlier copies and direct local SQL left behind, so the order of steps
 * within a test matters.
 */
#include <gtest/gtest.h>

#include <set>

#include "tests/suite/SuiteFixture.h"
#include "tests/support/EngineTest.h"

namespace suitetest {
namespace {

using automation::DateTime;
using automation::Variant;

// Eight statuses, one order each, so every mask case can be checked by which order names survive.
constexpr std::int32_t kStatuses[] = {5, 10, 15, 20, 23, 25, 30, 35};

// Builds the order number from the status, e.g. 23 gives "O23", the names the MaskCase sets list.
std::string orderNo(std::int32_t status) { return "O" + std::to_string(status); }

void seedOneOrderPerStatus(SuiteFixture& f) {
    for (std::int32_t status : kStatuses) {
        f.seed("ServiceOrders", {{"orno", orderNo(status)}, {"osta", status}});
        f.seed("ServiceOrderActivities", {{"orno", orderNo(status)}, {"acln", 1}, {"asta", status}});
    }
}

// A set collapses duplicate order numbers, so it checks only which orders are present; the row
// count is checked through the Outcome's inserted count.
std::set<std::string> localOrders(SuiteFixture& f, const std::string& table) {
    std::set<std::string> orders;
    for (const auto& row : f.rows("SELECT orno FROM " + table))
        orders.insert(row[0]);
    return orders;
}

// The full copy lists each run of statuses the mask selects, bounds included.
struct MaskCase {
    // Passed to setFilterFlag for both tables before the full copy.
    std::int32_t mask;
    // The orders the full copy must leave. For example, 95 keeps every order but O25 and O30, and
    // 0 keeps none.
    std::set<std::string> orders;
};

class FullCopyMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(FullCopyMaskTest, ListsTheRunsOfSelectedStatuses) {
    SuiteFixture f;
    seedOneOrderPerStatus(f);
    // A stale audit row seeded before the copy: the check below expects a full copy to leave its
    // audit table empty.
    f.local().Execute("INSERT INTO tssoc200_audit (orno, time, action) VALUES ('OLD', '2020-01-01 00:00:00', 'U')");
    // Both tables run in one fixture; each gets its own flag and its own full copy.
    for (const char* table : {"tssoc200", "tssoc210"}) {
        f.setFilterFlag(table, GetParam().mask);
        const Outcome full = f.copy(table, 1);
        ASSERT_TRUE(full.complete) << full.message;
        EXPECT_EQ(localOrders(f, table), GetParam().orders) << table;
        EXPECT_EQ(full.inserted, static_cast<std::int32_t>(GetParam().orders.size()));
        EXPECT_EQ(f.value(std::string("SELECT COUNT(*) FROM ") + table + "_audit"), "0");
        // A full copy of either table records a non-null finish time in tsfullsyncs.
        EXPECT_NE(f.value("SELECT finishtime FROM tsfullsyncs WHERE tablename = ?", {table}), "<null>");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Masks, FullCopyMaskTest,
    ::testing::Values(MaskCase{127, {"O5", "O10", "O15", "O20", "O23", "O25", "O30", "O35"}},
                      MaskCase{95, {"O5", "O10", "O15", "O20", "O23", "O35"}},
                      MaskCase{79, {"O5", "O10", "O15", "O20", "O35"}},
                      MaskCase{63, {"O5", "O10", "O15", "O20", "O23", "O25"}}, MaskCase{0, {}}));

// A changed-only copy applies the same mask as the full copy.
struct ChangeCase {
    const char* name;
    std::int32_t mask;
    // When false, the local row is deleted after the full copy, so the changed-only copy meets a
    // missing row.
    bool presentBefore;
    std::int32_t newStatus;
    bool presentAfter;
    const char* auditAction;  // "" for no audit row
    // The Outcome counts the changed-only copy must report.
    std::int32_t inserted, updated, deleted;
};

// In ExcludeClosedDropsAClosedOrder, mask 95 does not select status 25, so the present row is
// deleted with audit "D" and deleted 1. With no row present, nothing is counted and no audit row
// is written. An update selected by the mask onto a missing row inserts it, yet still audits "U".
const ChangeCase kChanges[] = {
    {"AllOrdersKeepsClosed", 127, true, 25, true, "U", 0, 1, 0},
    {"ExcludeClosedDropsAClosedOrder", 95, true, 25, false, "D", 0, 0, 1},
    {"ExcludeClosedIgnoresAMissingClosedOrder", 95, false, 25, false, "", 0, 0, 0},
    {"ExcludeClosedKeepsACostedOrder", 95, true, 23, true, "U", 0, 1, 0},
    {"ExcludeCostedDropsACostedOrder", 79, true, 23, false, "D", 0, 0, 1},
    {"UpdateOfAMissingOrderInsertsIt", 127, false, 10, true, "U", 1, 0, 0},
    {"NoStatusSelectedAddsNothing", 0, false, 10, false, "", 0, 0, 0},
    {"NoStatusSelectedDropsAChangedOrder", 0, true, 10, false, "D", 0, 0, 1},
    {"ExcludeClosedKeepsAStatusBetweenTheRuns", 95, true, 30, false, "D", 0, 0, 1},
};

class ChangedCopyMaskTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedCopyMaskTest, ActsOnTheOrdersTheMaskSelects) {
    const ChangeCase& c = GetParam();
    struct Table {
        const char* name;
        const char* entity;
        const char* statusCode;
        erp::FieldList key;
    };
    for (const Table& t : {Table{"tssoc200", "ServiceOrders", "osta", {{"orno", "O1"}}},
                           Table{"tssoc210", "ServiceOrderActivities", "asta", {{"orno", "O1"}, {"acln", 3}}}}) {
        SuiteFixture f;
        // The key plus status 10, which mask 127 selects, so the first full copy stores exactly
        // one row.
        erp::FieldList record = t.key;
        record.emplace_back(t.statusCode, std::int32_t{10});
        f.seed(t.entity, record);
        // The full copy always runs with every status selected; only the changed-only copy sees
        // the case's mask.
        f.setFilterFlag(t.name, 127);
        ASSERT_TRUE(f.copy(t.name, 1).complete);
        if (!c.presentBefore)
            f.local().Execute(std::string("DELETE FROM ") + t.name);
        f.setFilterFlag(t.name, c.mask);
        erp::FieldList change = t.key;
        change.emplace_back(t.statusCode, c.newStatus);
        f.erpUpdate(t.entity, change);
        const Outcome changed = f.copy(t.name, 2);
        ASSERT_TRUE(changed.complete) << changed.message;
        EXPECT_EQ(f.value(std::string("SELECT COUNT(*) FROM ") + t.name), c.presentAfter ? "1" : "0") << t.name;
        // An empty auditAction (first character NUL) expects no audit row at all.
        EXPECT_EQ(f.rows(std::string("SELECT action FROM ") + t.name + "_audit"),
                  *c.auditAction ? Rows{{c.auditAction}} : Rows{})
            << t.name;
        EXPECT_EQ(changed.inserted, c.inserted) << t.name;
        EXPECT_EQ(changed.updated, c.updated) << t.name;
        EXPECT_EQ(changed.deleted, c.deleted) << t.name;
    }
}

// Each instance is named after its case, e.g. ChangedCopyMaskTest/ExcludeClosedKeepsACostedOrder.
INSTANTIATE_TEST_SUITE_P(Changes, ChangedCopyMaskTest, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

class ChangedOrderCopy : public ::testing::TestWithParam<testsupport::TestEngine> {};

// O1 is changed twice in one interval, yet keeps a single audit row whose action is the last one.
// The second round turns O1's "U" into "D" and leaves O2's and O4's rows from the earlier copy. No
// audit row may lack a time.
TEST_P(ChangedOrderCopy, TwoChangesOfOneOrderLeaveOneAuditRowTheLast) {
    SYNC_REQUIRE_ENGINE(GetParam());
    SuiteFixture f(GetParam());
    for (const char* order : {"O1", "O2", "O3"})
        f.seed("ServiceOrders", {{"orno", order}, {"osta", 10}});
    ASSERT_TRUE(f.copy("tssoc200", 1).complete);
    f.erpUpdate("ServiceOrders", {{"orno", "O1"}, {"cprj", "P1"}});
    f.erpUpdate("ServiceOrders", {{"orno", "O2"}, {"cprj", "P1"}});
    f.erpUpdate("ServiceOrders", {{"orno", "O1"}, {"cprj", "P2"}});
    f.erpInsert("ServiceOrders", {{"orno", "O4"}, {"osta", 10}});
    ASSERT_TRUE(f.copy("tssoc200", 2).complete);
    EXPECT_EQ(f.rows("SELECT orno, action FROM tssoc200_audit ORDER BY orno"),
              (Rows{{"O1", "U"}, {"O2", "U"}, {"O4", "I"}}));
    EXPECT_EQ(f.value("SELECT cprj FROM tssoc200 WHERE orno = 'O1'"), "P2");
    nextSecond();
    f.erpRemove("ServiceOrders", {{"orno", "O1"}});
    f.erpUpdate("ServiceOrders", {{"orno", "O3"}, {"cprj", "P3"}});
    ASSERT_TRUE(f.copy("tssoc200", 2).complete);
    EXPECT_EQ(f.rows("SELECT orno, action FROM tssoc200_audit ORDER BY orno"),
              (Rows{{"O1", "D"}, {"O2", "U"}, {"O3", "U"}, {"O4", "I"}}));
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM tssoc200_audit WHERE time IS NULL"), "0");
}


// Unlike a missing order whose status leaves the mask, an ERP removal of an order missing locally
// still counts as deleted, but writes no audit row.
TEST(OrderCopy, DeletionOfAMissingOrderCountsButWritesNoAuditRow) {
    SuiteFixture f;
    f.seed("ServiceOrders", {{"orno", "O9"}, {"osta", 10}});
    ASSERT_TRUE(f.copy("tssoc200", 1).complete);
    f.local().Execute("DELETE FROM tssoc200");
    f.erpRemove("ServiceOrders", {{"orno", "O9"}});
    const Outcome changed = f.copy("tssoc200", 2);
    ASSERT_TRUE(changed.complete) << changed.message;
    EXPECT_EQ(changed.deleted, 1);
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM tssoc200"), "0");
    EXPECT_EQ(f.rows("SELECT action FROM tssoc200_audit"), Rows{});
}

// The local row each change meets is the one the changes before it left (O4
// changes twice), and an order gone from the local table comes back whole.
TEST_P(ChangedOrderCopy, NewSoldToPartnerBringsItsNameAndAnUnchangedOneKeepsTheStoredName) {
    SYNC_REQUIRE_ENGINE(GetParam());
    SuiteFixture f(GetParam());
    for (const char* order : {"O1", "O2", "O4", "O5"})
        f.seed("ServiceOrders", {{"orno", order}, {"osta", 10}, {"ofbp", "BP1"}, {"stna", "First"}});
    ASSERT_TRUE(f.copy("tssoc200", 1).complete);
    // O5 is missing locally when its name changes, so the changed-only copy must rebuild the whole
    // row, keeping BP1 from the ERP.
    f.local().Execute("DELETE FROM tssoc200 WHERE orno = 'O5'");
    f.erpUpdate("ServiceOrders", {{"orno", "O1"}, {"ofbp", "BP2"}, {"stna", "Second"}});
    // Only the name changes here, so O2 keeps its stored name "First" rather than "Renamed".
    f.erpUpdate("ServiceOrders", {{"orno", "O2"}, {"stna", "Renamed"}});
    f.erpInsert("ServiceOrders", {{"orno", "O3"}, {"osta", 10}, {"ofbp", "BP3"}, {"stna", "Third"}});
    f.erpUpdate("ServiceOrders", {{"orno", "O4"}, {"ofbp", "BP4"}, {"stna", "Fourth"}});
    // The second change of O4 meets the row the first one left, so BP4 stays while the name
    // becomes "Kept".
    f.erpUpdate("ServiceOrders", {{"orno", "O4"}, {"stna", "Kept"}});
    f.erpUpdate("ServiceOrders", {{"orno", "O5"}, {"stna", "Back"}});
    const Outcome changed = f.copy("tssoc200", 2);
    ASSERT_TRUE(changed.complete) << changed.message;
    EXPECT_EQ(f.rows("SELECT orno, ofbp, stna FROM tssoc200 ORDER BY orno"),
              (Rows{{"O1", "BP2", "Second"},
                    {"O2", "BP1", "First"},
                    {"O3", "BP3", "Third"},
                    {"O4", "BP4", "Kept"},
                    {"O5", "BP1", "Back"}}));
    // Inserted counts O3 and O5; updated counts O1, O2 and O4 twice.
    EXPECT_EQ(changed.inserted, 2);
    EXPECT_EQ(changed.updated, 4);
}

// Every engine in kAllEngines runs these tests, named by engineTestName.
INSTANTIATE_TEST_SUITE_P(Engines, ChangedOrderCopy, ::testsupport::kAllEngines, ::testsupport::engineTestName);

// Expects 1900-01-31 12:00 and 1899-12-31 to be stored as NULL, and 1900-02-01 to be kept. A
// yes/no of 1 stays 1 and 2 becomes 0. Only the first 19 characters of astm are compared, so an
// engine may append fractions.
TEST(OrderCopy, EmptyDatesAreNullAndYesNoIsOneOrZero) {
    SuiteFixture f;
    f.seed("ServiceOrders", {{"orno", "O1"},
                             {"osta", 10},
                             {"ordt", DateTime::fromParts(1900, 1, 31, 12, 0, 0)},
                             {"pstm", DateTime::fromParts(1900, 2, 1)},
                             {"pftm", DateTime::fromParts(1899, 12, 31)},
                             {"astm", DateTime::fromParts(2026, 3, 4, 5, 6, 7)},
                             {"blyn", 1},
                             {"ityn", 2}});
    ASSERT_TRUE(f.copy("tssoc200", 1).complete);
    const auto row = f.rows("SELECT ordt, pstm, pftm, astm, blyn, ityn FROM tssoc200").at(0);
    EXPECT_EQ(row[0], "<null>");
    EXPECT_NE(row[1], "<null>");
    EXPECT_EQ(row[2], "<null>");
    EXPECT_EQ(row[3].substr(0, 19), "2026-03-04 05:06:07");
    EXPECT_EQ(row[4], "1");
    EXPECT_EQ(row[5], "0");
}

// The changed-only copy sets asln 1 to activity 9; the local row is then forced back to 7 before
// both are removed. The audit row takes 7 from the local row, not the ERP's 9. asln 2, already
// deleted locally, counts toward deleted 2 but writes no audit row.
TEST(AssignmentCopy, DeletionRecordsTheLocalActivityLineAndAMissingOneWritesNoAuditRow) {
    SuiteFixture f;
    const char* entity = "ServiceExecutionAssignments";
    f.seed(entity, {{"orno", "O1"}, {"asln", 1}, {"acln", 7}});
    f.seed(entity, {{"orno", "O1"}, {"asln", 2}, {"acln", 8}});
    f.local().Execute("INSERT INTO tssoc206_audit (orno, asln, acln, time, action) VALUES ('X', 1, 1, "
                      "'2020-01-01 00:00:00', 'U')");
    ASSERT_TRUE(f.copy("tssoc206", 1).complete);
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM tssoc206_audit"), "0");
    EXPECT_NE(f.value("SELECT finishtime FROM tsfullsyncs WHERE tablename = 'tssoc206'"), "<null>");
    // The local row says activity 7; the ERP's last image of the record says 9.
    f.erpUpdate(entity, {{"orno", "O1"}, {"asln", 1}, {"acln", 9}});
    f.local().Execute("UPDATE tssoc206 SET acln = 7");
    f.local().Execute("DELETE FROM tssoc206 WHERE asln = 2");
    nextSecond();
    ASSERT_TRUE(f.copy("tssoc206", 2).complete);
    f.erpRemove(entity, {{"orno", "O1"}, {"asln", 1}});
    f.erpRemove(entity, {{"orno", "O1"}, {"asln", 2}});
    f.local().Execute("UPDATE tssoc206 SET acln = 7");
    const Outcome changed = f.copy("tssoc206", 2);
    ASSERT_TRUE(changed.complete) << changed.message;
    EXPECT_EQ(changed.deleted, 2);
    EXPECT_EQ(f.rows("SELECT orno, asln, acln, action FROM tssoc206_audit ORDER BY asln"),
              (Rows{{"O1", "1", "7", "D"}}));
}

// The audit row's activity 7 comes from the ERP record, since no local row remains to supply it.
TEST(AssignmentCopy, UpdateOfAMissingAssignmentInsertsItWithAuditU) {
    SuiteFixture f;
    const char* entity = "ServiceExecutionAssignments";
    f.seed(entity, {{"orno", "O1"}, {"asln", 1}, {"acln", 7}});
    ASSERT_TRUE(f.copy("tssoc206", 1).complete);
    f.local().Execute("DELETE FROM tssoc206");
    f.erpUpdate(entity, {{"orno", "O1"}, {"asln", 1}, {"emno", "E1"}});
    const Outcome changed = f.copy("tssoc206", 2);
    ASSERT_TRUE(changed.complete) << changed.message;
    EXPECT_EQ(changed.inserted, 1);
    EXPECT_EQ(f.rows("SELECT orno, asln, acln, action FROM tssoc206_audit"), (Rows{{"O1", "1", "7", "U"}}));
}

// Unlike tssoc200, tssoc210 and tssoc206, full copies of these two tables write no tsfullsyncs
// row.
TEST(AssignmentCopy, EngineersAndPlannedActivitiesKeepNoFullCopyRecord) {
    SuiteFixture f;
    f.seed("ServiceOrderEngineers", {{"orno", "O1"}, {"line", 1}});
    f.seed("PlannedActivities", {{"ccfg", "C1"}, {"crac", "A"}, {"aseq", 1}});
    ASSERT_TRUE(f.copy("tssoc205", 1).complete);
    ASSERT_TRUE(f.copy("tsspc200", 1).complete);
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM tsfullsyncs"), "0");
}

// The changes written before the failure go with it: orders, audit rows and
// the table's time stay as the last good copy left them.
class FailingChangedOrderCopy : public ::testing::TestWithParam<testsupport::TestEngine> {};

TEST_P(FailingChangedOrderCopy, LeavesOrdersAuditAndTimeAsBefore) {
    SYNC_REQUIRE_ENGINE(GetParam());
    SuiteFixture f(GetParam());
    for (const char* order : {"O1", "O2", "O3"})
        f.seed("ServiceOrders", {{"orno", order}, {"osta", 10}, {"cprj", "P0"}});
    ASSERT_TRUE(f.copy("tssoc200", 1).complete);
    f.erpUpdate("ServiceOrders", {{"orno", "O1"}, {"cprj", "P1"}});
    ASSERT_TRUE(f.copy("tssoc200", 2).complete);
    const auto orders = f.rows("SELECT orno, cprj FROM tssoc200 ORDER BY orno");
    const auto audit = f.rows("SELECT orno, action FROM tssoc200_audit ORDER BY orno");
    // Captured with the rows and audit so the failed copy can be shown to leave all three
    // untouched.
    const std::string lutm = f.value("SELECT lutm FROM tstables WHERE tablename = 'tssoc200'");
    nextSecond();
    for (const char* order : {"O1", "O2", "O3"})
        f.erpUpdate("ServiceOrders", {{"orno", order}, {"cprj", "P2"}});
    // The fault makes the next changed-only copy fail while it still has all three changes of P2
    // to apply.
    f.store().addFault({"getSoldToBusinessPartner", 3, 4711, "order broke"});
    const Outcome failed = f.copy("tssoc200", 2);
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(f.rows("SELECT orno, cprj FROM tssoc200 ORDER BY orno"), orders);
    EXPECT_EQ(f.rows("SELECT orno, action FROM tssoc200_audit ORDER BY orno"), audit);
    EXPECT_EQ(f.value("SELECT lutm FROM tstables WHERE tablename = 'tssoc200'"), lutm);
    // The table is released even when the copy fails.
    EXPECT_EQ(f.value("SELECT in_use FROM tstables WHERE tablename = 'tssoc200'"), "0");
    f.store().clearFaults();
    const Outcome again = f.copy("tssoc200", 2);
    ASSERT_TRUE(again.complete) << again.message;
    // Because lutm did not move, the retry meets all three changes again and applies each one.
    EXPECT_EQ(f.rows("SELECT cprj FROM tssoc200 ORDER BY orno"), (Rows{{"P2"}, {"P2"}, {"P2"}}));
}

INSTANTIATE_TEST_SUITE_P(Engines, FailingChangedOrderCopy, ::testsupport::kAllEngines, ::testsupport::engineTestName);

}  // namespace
}  // namespace suitetest
