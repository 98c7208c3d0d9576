/*
 * Tests the copy of ERP master data into local mirror tables through SuiteFixture, which seeds and
 * changes ERP records, runs a full copy (sync method 1) or a changed-only copy (sync method 2) and
 * returns an Outcome with counters. Each test then checks the mirror rows, the lutm stamp in
 * tstables, the in_use flag or the table's log text. One generic scenario runs over every entry of
 * kMembers; the other tests each pin one edge case: empty listings, quoted keys, the audit margin,
 * key rounding, failure midway and statistics. KeyListedTwice skips the fixture's copy and drives
 * MirrorTable's writer directly inside a transaction, on every test engine.
 */
#include <gtest/gtest.h>

#include "common/db/Connection.h"
#include "common/erp/BusinessObject.h"
#include "copy_server/engine/MirrorTable.h"
#include "copy_server/suite/SuiteMembers.h"
#include "tests/suite/SuiteFixture.h"
#include "tests/support/EngineTest.h"

namespace suitetest {
namespace {

using automation::DateTime;
using automation::Variant;

// One generic member: three keys (two seeded, one inserted later), the other
// key fields held fixed, and one field changed by the ERP.
struct MemberCase {
    // ERP entity name, as passed to seed, erpUpdate, erpRemove and erpInsert.
    const char* entity;
    const char* table;
    // The ERP field code of the key, which can differ from keyColumn, its name in the mirror
    // table.
    const char* keyCode;
    const char* keyColumn;
    // The first two are seeded before the full copy; the third is inserted in the ERP afterwards,
    // for the changed-only copy to find.
    Variant keys[3];
    // Other key fields, repeated in every record of the case; it is empty where the single key
    // alone identifies a record.
    erp::FieldList fixed;
    const char* changedCode;
    // Mirror column the changed field lands in; for ServiceEmployees the ERP field nama arrives in
    // column dsca.
    const char* changedColumn;
    Variant changedValue;
    // The text f.value must return for the changed column, so the number 1.5 of SkillsByEmployee
    // is expected as "1.5".
    const char* expectedText;
};

// Each entry runs FullCopyThenChangedOnlyCopyFollowTheErp once.
const MemberCase kMembers[] = {
    {"ServiceTypes", "tsmdm030", "cstp", "cstp", {"ST1", "ST2", "ST3"}, {{"ract", "AV"}}, "desc", "dsca", "Repair",
     "Repair"},
    // The description is not in the audit record: it comes from a second listing.
    {"ServiceCenters", "tsmdm100", "cwoc", "cwoc", {"C1", "C2", "C3"}, {{"ccal", "CAL"}}, "desc", "dsca", "North",
     "North"},
    {"ServiceAreas", "tsmdm105", "csar", "csar", {"A1", "A2", "A3"}, {{"cwoc", "C1"}}, "ccur", "ccur", "EUR", "EUR"},
    {"Skills", "tsmdm130", "skll", "skll", {"SK1", "SK2", "SK3"}, {}, "clrt", "clrt", "LR9", "LR9"},
    {"SkillsByEmployee", "tsmdm135", "skll", "skll", {"SK1", "SK2", "SK3"}, {{"emno", "E1"}, {"cogr", ""}}, "afct",
     "afct", 1.5, "1.5"},
    {"ServiceEmployees", "tsmdm140", "emno", "emno", {"E1", "E2", "E3"}, {{"csar", "A1"}}, "nama", "dsca", "Ann",
     "Ann"},
    {"ResponseTimes", "tsclm020", "crtc", "crtc", {"R1", "R2", "R3"}, {}, "ccal", "ccal", "CAL2", "CAL2"},
    {"PriorityTimeScale", "tsclm024", "sltt", "sltt", {10.0, 20.5, 30.25}, {}, "desc", "dsca", "Urgent", "Urgent"},
    {"Addresses", "tccom130", "cadr", "cadr", {"AD1", "AD2", "AD3"}, {{"dist", 1.0}}, "name", "name", "Leeds",
     "Leeds"},
    {"AvailabilityType", "tcccp001", "ract", "ract", {"AV1", "AV2", "AV3"}, {}, "dsca", "dsca", "Office", "Office"},
    {"Configurations", "tscfg220", "ccfg", "ccfg", {"CF1", "CF2", "CF3"}, {{"cwoc", "C1"}}, "cadr", "cadr", "AD9",
     "AD9"},
    {"ServiceObjects", "tscfg200", "crob", "crob", {"OB1", "OB2", "OB3"}, {{"ccfg", "CF1"}, {"oseq", 7}}, "manu",
     "manu", "ACME", "ACME"},
    {"ServiceOrderEngineers", "tssoc205", "orno", "orno", {"O1", "O2", "O3"}, {{"line", 10}}, "emno", "emno", "E7",
     "E7"},
    {"PlannedActivities", "tsspc200", "crac", "crac", {"PA1", "PA2", "PA3"}, {{"ccfg", "CF1"}, {"aseq", 1}}, "desc",
     "dsca", "Check", "Check"},
};

class MemberCopyTest : public ::testing::TestWithParam<MemberCase> {};

// Builds the fixed fields plus the key, so that seed, update, remove and insert all name the same
// record.
erp::FieldList withKey(const MemberCase& c, const Variant& key) {
    erp::FieldList fields = c.fixed;
    fields.emplace_back(c.keyCode, key);
    return fields;
}

// Counts traced: the full copy inserts keys 0 and 1 (2 rows); the changed-only copy updates key 0,
// deletes key 1 and inserts key 2, so each counter is 1 and the table still holds 2 rows.
TEST_P(MemberCopyTest, FullCopyThenChangedOnlyCopyFollowTheErp) {
    const MemberCase& c = GetParam();
    SuiteFixture f;
    f.seed(c.entity, withKey(c, c.keys[0]));
    f.seed(c.entity, withKey(c, c.keys[1]));
    const std::string count = std::string("SELECT COUNT(*) FROM ") + c.table;

    const Outcome full = f.copy(c.table, 1);
    ASSERT_TRUE(full.complete) << full.message;
    EXPECT_EQ(full.inserted, 2);
    EXPECT_EQ(f.value(count), "2");
    // A full copy leaves no row with a nonzero upd_flag.
    EXPECT_EQ(f.value(std::string("SELECT COUNT(*) FROM ") + c.table + " WHERE upd_flag <> 0"), "0");
    // f.value shows NULL as "<null>", so this checks that the full copy stamped a last update
    // time.
    EXPECT_NE(f.value("SELECT lutm FROM tstables WHERE tablename = ?", {c.table}), "<null>");

    erp::FieldList change = withKey(c, c.keys[0]);
    change.emplace_back(c.changedCode, c.changedValue);
    f.erpUpdate(c.entity, change);
    f.erpRemove(c.entity, withKey(c, c.keys[1]));
    f.erpInsert(c.entity, withKey(c, c.keys[2]));

    const Outcome changed = f.copy(c.table, 2);
    ASSERT_TRUE(changed.complete) << changed.message;
    EXPECT_EQ(changed.inserted, 1);
    EXPECT_EQ(changed.updated, 1);
    EXPECT_EQ(changed.deleted, 1);
    EXPECT_EQ(f.value(count), "2");
    EXPECT_EQ(f.value(std::string("SELECT ") + c.changedColumn + " FROM " + c.table + " WHERE " + c.keyColumn + " = ?",
                      {c.keys[0]}),
              c.expectedText);
    EXPECT_EQ(f.value(std::string("SELECT COUNT(*) FROM ") + c.table + " WHERE " + c.keyColumn + " = ?", {c.keys[1]}),
              "0");
    EXPECT_EQ(f.value(std::string("SELECT COUNT(*) FROM ") + c.table + " WHERE " + c.keyColumn + " = ?", {c.keys[2]}),
              "1");
    // The deletion must also be reported in the table's log, in this exact wording.
    EXPECT_NE(f.logText(c.table).find(std::string("Table : ") + c.table + " - 1 records Deleted"), std::string::npos);
}

// Instances are named after the entity, so each entity name in kMembers must be unique and a valid
// test name.
INSTANTIATE_TEST_SUITE_P(Members, MemberCopyTest, ::testing::ValuesIn(kMembers),
                         [](const auto& info) { return std::string(info.param.entity); });

// A full copy that lists no record keeps the existing local row, leaves lutm NULL and writes no
// log, unlike the next test, where one listed record makes the full copy drop the unlisted row.
TEST(GenericCopy, NothingListedLeavesTheTableItsTimeAndItsLogAlone) {
    SuiteFixture f;
    f.local().Execute("INSERT INTO tsmdm130 (skll, dsca, upd_flag) VALUES ('OLD', 'kept', 0)");
    const Outcome full = f.copy("tsmdm130", 1);
    ASSERT_TRUE(full.complete) << full.message;
    EXPECT_EQ(full.inserted, 0);
    EXPECT_EQ(f.value("SELECT dsca FROM tsmdm130 WHERE skll = 'OLD'"), "kept");
    EXPECT_EQ(f.value("SELECT lutm FROM tstables WHERE tablename = 'tsmdm130'"), "<null>");
    EXPECT_EQ(f.logText("tsmdm130"), "");
}

TEST(GenericCopy, FullCopyRemovesRowsTheErpNoLongerLists) {
    SuiteFixture f;
    f.local().Execute("INSERT INTO tsmdm130 (skll, dsca, upd_flag) VALUES ('GONE', 'x', 0)");
    f.seed("Skills", {{"skll", "SK1"}});
    ASSERT_TRUE(f.copy("tsmdm130", 1).complete);
    EXPECT_EQ(f.rows("SELECT skll, upd_flag FROM tsmdm130"), (std::vector<std::vector<std::string>>{{"SK1", "0"}}));
}

// The key O'N holds a quote, and must still be found for the update and for the removal.
TEST(GenericCopy, KeysWithQuotesAreFoundAndReplaced) {
    SuiteFixture f;
    f.seed("Addresses", {{"cadr", "O'N"}, {"nama", "first"}});
    ASSERT_TRUE(f.copy("tccom130", 1).complete);
    f.erpUpdate("Addresses", {{"cadr", "O'N"}, {"nama", "second"}});
    const Outcome changed = f.copy("tccom130", 2);
    ASSERT_TRUE(changed.complete) << changed.message;
    EXPECT_EQ(changed.updated, 1);
    EXPECT_EQ(f.rows("SELECT cadr, nama FROM tccom130"), (std::vector<std::vector<std::string>>{{"O'N", "second"}}));
    f.erpRemove("Addresses", {{"cadr", "O'N"}});
    ASSERT_TRUE(f.copy("tccom130", 2).complete);
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM tccom130"), "0");
}

// After the first copy stamps lutm, SK1 exists locally but is inserted in the ERP, so its insert
// becomes an update; SK2 and SK3 are inserted and removed in the same window, and both removals
// count although the table ends with SK1 alone.
TEST(GenericCopy, InsertOfAnExistingKeyCountsAsUpdateAndDeleteOfAMissingKeyStillCounts) {
    SuiteFixture f;
    ASSERT_TRUE(f.copy("tsmdm130", 2).complete);  // sets lutm: the window starts now
    f.local().Execute("INSERT INTO tsmdm130 (skll, dsca, upd_flag) VALUES ('SK1', 'local', 0)");
    f.erpInsert("Skills", {{"skll", "SK1"}, {"desc", "erp"}});
    f.erpInsert("Skills", {{"skll", "SK2"}});
    f.erpRemove("Skills", {{"skll", "SK2"}});
    f.erpInsert("Skills", {{"skll", "SK3"}});
    f.erpRemove("Skills", {{"skll", "SK3"}});
    const Outcome changed = f.copy("tsmdm130", 2);
    ASSERT_TRUE(changed.complete) << changed.message;
    EXPECT_EQ(f.value("SELECT dsca FROM tsmdm130 WHERE skll = 'SK1'"), "erp");
    EXPECT_GE(changed.updated, 1);
    EXPECT_EQ(changed.deleted, 2);
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM tsmdm130"), "1");
}

// A change younger than the audit margin waits for a later copy; a margin
// reaching back before the last update time reads the hour before the
// settled time again, nothing new, and takes that time back to the settled
// one, so that no stored time stays ahead of the changes still to come.
TEST(GenericCopy, ChangesYoungerThanTheAuditMarginWaitForALaterCopy) {
    SuiteFixture f;
    std::string lutm;
    {
        const ScopedAuditMargin none(0);
        ASSERT_TRUE(f.copy("tsmdm130", 2).complete);
        lutm = f.value("SELECT lutm FROM tstables WHERE tablename = 'tsmdm130'");
        // Moves past the second of lutm, so the ERP insert is stamped after the window's start.
        nextSecond();
    }
    f.erpInsert("Skills", {{"skll", "SK1"}});
    {
        // With a margin of an hour, the insert made a moment ago is not yet settled and is not
        // copied.
        const ScopedAuditMargin hour(3600);
        const Outcome early = f.copy("tsmdm130", 2);
        ASSERT_TRUE(early.complete) << early.message;
        EXPECT_EQ(early.inserted, 0);
        const std::optional<DateTime> settled =
            DateTime::parse(f.value("SELECT lutm FROM tstables WHERE tablename = 'tsmdm130'"));
        ASSERT_TRUE(settled);
        // The stored time goes back to about now minus 3600; with lutm at 10:00:00 it must be no
        // later than 09:01:00, the extra 60 seconds leaving room for test timing.
        EXPECT_LE(*settled, DateTime::parse(lutm).value().addSeconds(-3600 + 60));
    }
    const ScopedAuditMargin none(0);
    const Outcome later = f.copy("tsmdm130", 2);
    ASSERT_TRUE(later.complete) << later.message;
    // With no margin, the insert held back before now arrives.
    EXPECT_EQ(later.inserted, 1);
}

// A margin that is not a whole number of seconds fails the copy with a clear
// error and changes nothing.
TEST(GenericCopy, AnUnreadableAuditMarginFailsTheCopyAndChangesNothing) {
    SuiteFixture f;
    f.erpInsert("Skills", {{"skll", "SK1"}});
    const ScopedAuditMargin bad(0);
    ::setenv("OSTREL_AUDIT_MARGIN_SECONDS", "1m", 1);
    // Both copy methods must fail without adding a row or setting lutm.
    for (const std::int16_t syncMethod : {1, 2}) {
        const Outcome outcome = f.copy("tsmdm130", syncMethod);
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(f.value("SELECT COUNT(*) FROM tsmdm130"), "0");
        EXPECT_EQ(f.value("SELECT lutm FROM tstables WHERE tablename = 'tsmdm130'"), "<null>");
    }
    // The failure must be reported in the log with this wording.
    EXPECT_NE(f.logText("tsmdm130").find("OSTREL_AUDIT_MARGIN_SECONDS must be a whole number of seconds"),
              std::string::npos)
        << f.logText("tsmdm130");
}

// A time scale's minutes are its key, stored rounded to two places, a half to
// the even neighbour of the number's shortest text; both copies find the row
// again by the ERP's own minutes.
struct RoundingCase {
    // Minutes as the ERP holds them.
    double erp;
    // Text the mirror table must show for the key.
    const char* stored;
};
class RoundingTest : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(RoundingTest, PriorityTimeScaleKeysAreStoredRoundedToTwoPlaces) {
    SuiteFixture f;
    f.seed("PriorityTimeScale", {{"sltt", GetParam().erp}, {"desc", "d"}});
    ASSERT_TRUE(f.copy("tsclm024", 1).complete);
    EXPECT_EQ(f.rows("SELECT sltt FROM tsclm024"), (std::vector<std::vector<std::string>>{{GetParam().stored}}));
    // A second full copy finds the same row by its key: still one row.
    ASSERT_TRUE(f.copy("tsclm024", 1).complete);
    f.erpUpdate("PriorityTimeScale", {{"sltt", GetParam().erp}, {"desc", "new"}});
    const Outcome changed = f.copy("tsclm024", 2);
    ASSERT_TRUE(changed.complete) << changed.message;
    EXPECT_EQ(changed.updated, 1);
    EXPECT_EQ(f.rows("SELECT sltt, dsca FROM tsclm024"),
              (std::vector<std::vector<std::string>>{{GetParam().stored, "new"}}));
}

// Traced: 12.345 keeps the even 4 and gives "12.34"; 2.375 rounds its odd 7 up and gives "2.38";
// 0.015 gives "0.02"; a product computed in floating point, 4.1 * 60, gives "246"; values already
// short stay as they are.
INSTANTIATE_TEST_SUITE_P(Halves, RoundingTest,
                         ::testing::Values(RoundingCase{12.345, "12.34"}, RoundingCase{2.125, "2.12"},
                                           RoundingCase{2.375, "2.38"}, RoundingCase{0.015, "0.02"},
                                           RoundingCase{4.1 * 60, "246"}, RoundingCase{12.34, "12.34"},
                                           RoundingCase{7.0, "7"}, RoundingCase{0.1, "0.1"}));

// Non-key period columns follow the same rule; they are compared as numbers, not text.
TEST(GenericCopy, ResponseTimePeriodsAreRoundedHalfToEven) {
    SuiteFixture f;
    f.seed("ResponseTimes", {{"crtc", "R1"}, {"rctt", 2.125}, {"enst", 12.345}, {"sltn", 2.375}});
    ASSERT_TRUE(f.copy("tsclm020", 1).complete);
    const auto row = f.rows("SELECT rctt, enst, sltn FROM tsclm020").at(0);
    EXPECT_DOUBLE_EQ(std::stod(row[0]), 2.12);
    EXPECT_DOUBLE_EQ(std::stod(row[1]), 12.34);
    EXPECT_DOUBLE_EQ(std::stod(row[2]), 2.38);
}

TEST(GenericCopy, ChangedServiceCenterNoLongerListedFallsBackToTheAuditRecord) {
    SuiteFixture f;
    f.seed("ServiceCenters", {{"cwoc", "C1"}, {"desc", "kept"}, {"srep", "R1"}});
    ASSERT_TRUE(f.copy("tsmdm100", 1).complete);
    // Changed and then deleted within one window: the second listing of the
    // changed record finds nothing, and the copy goes on with the audit record.
    f.erpUpdate("ServiceCenters", {{"cwoc", "C1"}, {"srep", "R2"}});
    f.erpRemove("ServiceCenters", {{"cwoc", "C1"}});
    const Outcome changed = f.copy("tsmdm100", 2);
    ASSERT_TRUE(changed.complete) << changed.message;
    EXPECT_EQ(changed.updated, 1);
    EXPECT_EQ(changed.deleted, 1);
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM tsmdm100"), "0");
}

TEST(GenericCopy, FailureMidwayLeavesTheTableAndItsTimeAsBefore) {
    SuiteFixture f;
    for (const char* key : {"SK1", "SK2", "SK3"})
        f.seed("Skills", {{"skll", key}, {"desc", "v1"}});
    ASSERT_TRUE(f.copy("tsmdm130", 1).complete);
    const std::string lutm = f.value("SELECT lutm FROM tstables WHERE tablename = 'tsmdm130'");
    const auto before = f.rows("SELECT skll, dsca, upd_flag FROM tsmdm130 ORDER BY skll");
    f.erpUpdate("Skills", {{"skll", "SK1"}, {"desc", "v2"}});
    // Makes the ERP listing fail during the copy with the message "listing broke".
    f.store().addFault({"nextElement", 2, 4711, "listing broke"});
    nextSecond();
    const Outcome failed = f.copy("tsmdm130", 1);
    EXPECT_TRUE(failed.failed);
    // Rows, lutm and in_use all stay as they were before the failed copy.
    EXPECT_EQ(f.rows("SELECT skll, dsca, upd_flag FROM tsmdm130 ORDER BY skll"), before);
    EXPECT_EQ(f.value("SELECT lutm FROM tstables WHERE tablename = 'tsmdm130'"), lutm);
    EXPECT_EQ(f.value("SELECT in_use FROM tstables WHERE tablename = 'tsmdm130'"), "0");
    const std::string log = f.logText("tsmdm130");
    // The log must hold the failure line in exactly this quoted form.
    EXPECT_NE(log.find("\"Copy Service Skills\",\" Copy of Service Skills from Pellora ERP to Local DB failed\""),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace suitetest

namespace suitetest {
namespace {

// A key listed twice in one full copy: the record listed last wins, also when
// rows go in several to a statement or stream to the engine and the keys seen
// before wait until the stream ends (more of them than wait at once). The
// rows go through the full copy's own writer, inside its transaction.
class KeyListedTwice : public ::testing::TestWithParam<testsupport::TestEngine> {};

TEST_P(KeyListedTwice, LeavesOneRowOfTheLastRecord) {
    SuiteFixture f(GetParam());
    // 1100 pairs give 3300 listed records and 2200 distinct keys: i + 0.1 is listed twice and i +
    // 0.5 once.
    constexpr int kPairs = 1100;
    const copyengine::CopyMember& member = suite::suiteMember("tsclm024");
    const erp::Entity& entity = f.entity("PriorityTimeScale");
    copyengine::MirrorTable table(f.local(), member, 0);
    const auto row = [&](double minutes, const std::string& description) {
        // Every field is null except the key and the description.
        erp::Values values(static_cast<std::size_t>(entity.fieldCount()), Variant::null());
        values[static_cast<std::size_t>(entity.fieldByCode("sltt"))] = minutes;
        values[static_cast<std::size_t>(entity.fieldByCode("desc"))] = description;
        erp::BusinessObject record(entity, values);
        return table.fill(record, true);
    };
    // The writes and the flush run inside one transaction, as a full copy's writer does.
    db::Transaction transaction(f.local());
    table.clearAll();
    std::int32_t written = 0;
    for (int i = 0; i < kPairs; ++i)
        for (const copyengine::Row& listed :
             {row(i + 0.1, "first"), row(i + 0.1, "second " + std::to_string(i)), row(i + 0.5, "single")})
            written += table.replace(listed) ? 1 : 0;
    // Rows still held back are written here; without the flush the later duplicates would not be
    // in the table.
    table.flush();
    transaction.commit();
    EXPECT_EQ(written, 3 * kPairs);
    // One row per distinct key, and no "first" record survives its later duplicate.
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM tsclm024"), std::to_string(2 * kPairs));
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM tsclm024 WHERE dsca = 'first'"), "0");
    // Between 7 and 8 lie the keys 7.1, which holds the later record, and 7.5.
    EXPECT_EQ(f.rows("SELECT dsca FROM tsclm024 WHERE sltt > 7 AND sltt < 8 ORDER BY sltt"),
              (std::vector<std::vector<std::string>>{{"second 7"}, {"single"}}));
}

// The test runs once on each engine in kAllEngines.
INSTANTIATE_TEST_SUITE_P(Engines, KeyListedTwice, ::testsupport::kAllEngines, ::testsupport::engineTestName);

// Statistics are refreshed after a full copy and after a changed-only copy
// that changed a sizeable share of the table, never after a handful of changes.
TEST(Statistics, RefreshedWhereTheyPay) {
    // The test reads statistics from sqlite_stat1, filtered to the table tsmdm130.
    SuiteFixture f;
    const std::string statistics = "SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl = 'tsmdm130'";
    f.seed("Skills", {{"skll", "SK1"}});
    ASSERT_TRUE(f.copy("tsmdm130", 1).complete);
    EXPECT_NE(f.value(statistics), "0");

    // Statistics are cleared here so only a refresh by the next copy can bring them back.
    f.local().Execute("DELETE FROM sqlite_stat1");
    f.erpUpdate("Skills", {{"skll", "SK1"}, {"desc", "changed"}});
    const Outcome few = f.copy("tsmdm130", 2);
    ASSERT_TRUE(few.complete) << few.message;
    EXPECT_EQ(few.updated, 1);
    // A single update does not refresh them.
    EXPECT_EQ(f.value(statistics), "0");

    // 500 inserts against a table of one row are a sizeable share, so this changed-only copy
    // refreshes them.
    for (int i = 0; i < 500; ++i)
        f.erpInsert("Skills", {{"skll", "N" + std::to_string(i)}});
    const Outcome many = f.copy("tsmdm130", 2);
    ASSERT_TRUE(many.complete) << many.message;
    EXPECT_EQ(many.inserted, 500);
    EXPECT_NE(f.value(statistics), "0");
}

}  // namespace
}  // namespace suitetest
