/*
 * Exercises the Qel copy of single tables end to end. Each test builds a QelFixture, seeds ERP
 * records or records audited inserts, updates and removals, then runs copyQel with sync method 1
 * (full) or 2 (changed-only). It checks the outcome counts, the local rows, the stored lutm, the
 * log lines and the records of the newest export. nextSecond is called between each change and the
 * copy around it. The last test drives a MirrorTable directly to show how typed date keys match.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/automation/DateTime.h"
#include "common/db/ParametersRow.h"
#include "copy_server/engine/MirrorTable.h"
#include "copy_server/qel/QelMember.h"
#include "tests/qel/QelFixture.h"
#include "tests/support/OfferedStatements.h"

namespace qeltest {
namespace {

using automation::DateTime;
using automation::Variant;
namespace fs = std::filesystem;

// ERP entity names passed to seed, qelInsert, qelUpdate and qelRemove; they are used exactly as
// written.
constexpr const char* kZones = "Zt7qQELtsmdmZoneClasses";
constexpr const char* kActivities = "Zt7qQELtsspcReferenceActivities";
constexpr const char* kItems = "Zt7qQELtsmdmServiceItemData";

// A missing folder, or directories that are not set, make the export
// unavailable: the copy fails before it applies anything.
TEST(QelExportUnavailable, FailsTheChangedCopyWith2040Then2030Then2130) {
    // removeFolder chooses between deleting the export folder and writing web and master
    // directories; the two Variants are read only when removeFolder is false.
    struct Case {
        const char* name;
        bool removeFolder;
        Variant web, master;
    };
    const Case cases[] = {{"folder missing", true, Variant(), Variant()},
                          {"directories not set", false, Variant::null(), Variant::null()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QelFixture f;
        f.seed(kProblems, {{"cprl", "P1"}, {"desc", "Noise"}});
        // A full copy must succeed first, so that a lutm exists to compare once the failing
        // changed-only copy has run.
        ASSERT_TRUE(f.copyQel("problems", 1).complete);
        // Captured before the failure and compared again afterwards, to prove the failing copy
        // does not advance the last-update time.
        const std::string lutm = f.lutm("problems");
        if (c.removeFolder)
            fs::remove_all(f.exportFolder());
        else
            f.setDirectories(c.web, c.master);
        suitetest::nextSecond();
        f.qelUpdate(kProblems, {{"cprl", "P1"}, {"desc", "Changed"}});
        suitetest::nextSecond();
        const suitetest::Outcome outcome = f.copyQel("problems", 2);
        EXPECT_TRUE(outcome.failed);
        const std::string log = f.logText("problems");
        // The three messages are located separately so that both their presence and their order
        // can be checked.
        const std::size_t missing = log.find("\"Initialize XML Document\",\"Could not initialize XML. Directory -");
        const std::size_t unavailable = log.find("\"QEL - Copy Problems\",\" Could not initialize XML\"");
        const std::size_t failed =
            log.find("\"QEL - Copy Problems\",\" Copy of Problems from Pellora ERP to Local DB failed\"");
        // npos is the largest size_t, so the LT checks alone would let a missing later message
        // pass. Together with these two NE checks, any missing or misordered message fails the
        // test.
        EXPECT_NE(missing, std::string::npos) << log;
        EXPECT_LT(missing, unavailable) << log;
        EXPECT_LT(unavailable, failed) << log;
        EXPECT_NE(failed, std::string::npos) << log;
        // The ERP change to "Changed" must not reach the local row, because the copy stops before
        // applying anything.
        EXPECT_EQ(f.value("SELECT dsca FROM problems"), "Noise");
        EXPECT_EQ(f.lutm("problems"), lutm);
        EXPECT_FALSE(fs::exists("/100")) << "nothing is written to the root";
    }
}

// The SQL the log gives for unset export folders, as an operator copies it,
// with the two folders it marks filled in as SQL texts.
std::vector<std::string> loggedRemedy(const std::string& log, const std::string& web, const std::string& master) {
    // Collects the SQL statements the log prints after the marker "and change nothing):".
    std::vector<std::string> statements = testsupport::offeredStatements(log, "and change nothing):", 2);
    // The paths are turned into quoted SQL literals by db::sqlLiteral before they replace the
    // placeholders, so each statement stays valid SQL.
    const std::pair<std::string, std::string> fills[] = {
        {"YOUR_WEB_DIRECTORY", db::sqlLiteral(Variant(web))},
        {"YOUR_MASTER_DATA_DIRECTORY", db::sqlLiteral(Variant(master))}};
    // The search restarts at the start of the text after every replacement, so every occurrence of
    // a mark is replaced. This ends only because the filled-in value never contains the mark
    // itself.
    for (std::string& sql : statements)
        for (const auto& [mark, value] : fills)
            for (std::size_t at; (at = sql.find(mark)) != std::string::npos;)
                sql.replace(at, mark.size(), value);
    return statements;
}

// The remedy a failed changed-only copy logs for unset export folders, run
// literally, mends the site whether the login left a row with blank folders
// or no row at all: one row results, and the next copy writes its export.
TEST(QelExportUnavailable, TheLoggedRemedyForUnsetFoldersWorksAsWritten) {
    struct Case {
        const char* name;
        bool row;
    };
    // row=true leaves a tsparameters row with empty-string folders; row=false deletes every
    // tsparameters row, so the remedy must handle both.
    for (const Case& c : {Case{"a row with blank folders", true}, Case{"no row", false}}) {
        SCOPED_TRACE(c.name);
        QelFixture f;
        f.seed(kProblems, {{"cprl", "P1"}, {"desc", "Noise"}});
        ASSERT_TRUE(f.copyQel("problems", 1).complete);
        if (c.row)
            f.setDirectories(Variant(""), Variant(""));
        else
            f.local().Execute("DELETE FROM tsparameters");
        suitetest::nextSecond();
        f.qelUpdate(kProblems, {{"cprl", "P1"}, {"desc", "Changed"}});
        suitetest::nextSecond();
        // The remedy statements appear only in the log of a failed changed-only copy.
        ASSERT_TRUE(f.copyQel("problems", 2).failed);
        const std::string log = f.logText("problems");
        const std::vector<std::string> remedy = loggedRemedy(log, (f.dir().path() / "web").string(), "/master");
        // Both cases must be offered the same two statements, so one remedy works with or without
        // an existing row.
        ASSERT_EQ(remedy.size(), 2u) << log;
        for (const std::string& statement : remedy)
            f.local().Execute(statement);
        // After the remedy there is exactly one parameters row, and it carries the fixture's
        // company.
        EXPECT_EQ(f.value("SELECT count(*) FROM tsparameters"), "1");
        EXPECT_EQ(f.value("SELECT comp FROM tsparameters"), std::to_string(kCompany));
        // The earlier failure applied nothing, so this second changed-only copy still brings the
        // "Changed" description into its export.
        const suitetest::Outcome mended = f.copyQel("problems", 2);
        ASSERT_TRUE(mended.complete) << f.logText("problems");
        EXPECT_NE(records(f.newExport(), "problems").find("Changed"), std::string::npos);
    }
}

TEST(QelCompanyNumber, AboveThe16BitRangeFailsTheCopy) {
    QelFixture f;
    // 40000 exceeds the largest signed 16-bit value (32767), so the company number cannot be
    // retrieved as one.
    f.store().addCompany("bus_big", 40000);
    // The database holds that company's data, so the job is not refused for another company.
    f.local().Execute("UPDATE tsparameters SET comp = 40000");
    const suitetest::Outcome outcome = f.copyQel("problems", 1, "bus_big");
    EXPECT_TRUE(outcome.failed);
    const std::string log = f.logText("problems");
    // The log text is matched literally, wording included.
    EXPECT_NE(log.find("\"QEL - Get Company Number\",\" Company number of the component could not not retrieved.\""),
              std::string::npos)
        << log;
    // The failure is also logged under the table's own copy source.
    EXPECT_NE(log.find("\"QEL - Copy Problems\""), std::string::npos) << log;
}

// Another company's row with a listed key: the full copy replaces it, a
// changed-only copy rewrites it in place for the job's company.
TEST(QelCompanies, AListedKeyTakesTheRowOfAnotherCompany) {
    QelFixture f;
    // These rows belong to company 200; P1 shares its key with the ERP record inserted next, while
    // P9 does not.
    f.local().Execute("INSERT INTO problems (comp, cprl, dsca, upd_flag) VALUES (200, 'P1', 'theirs', 0)");
    f.local().Execute("INSERT INTO problems (comp, cprl, dsca, upd_flag) VALUES (200, 'P9', 'theirs', 0)");
    f.qelInsert(kProblems, {{"cprl", "P1"}, {"desc", "ours"}});
    suitetest::nextSecond();
    const suitetest::Outcome changed = f.copyQel("problems", 2);
    ASSERT_TRUE(changed.complete) << f.logText("problems");
    // The changed-only copy counts P1 as an update, not an insert: company 200's P1 row is
    // rewritten for company 100, and P9 is left untouched.
    EXPECT_EQ(changed.updated, 1);
    EXPECT_EQ(f.rows("SELECT comp, cprl, dsca FROM problems ORDER BY cprl"),
              (Rows{{"100", "P1", "ours"}, {"200", "P9", "theirs"}}));
    EXPECT_NE(records(f.newExport(), "problems").find("STATUS=\"M\""), std::string::npos);
    // A deleted key goes for every company.
    f.local().Execute("INSERT INTO problems (comp, cprl, dsca, upd_flag) VALUES (300, 'P1', 'third', 0)");
    suitetest::nextSecond();
    f.qelRemove(kProblems, {{"cprl", "P1"}});
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel("problems", 2).complete);
    EXPECT_EQ(f.rows("SELECT comp, cprl FROM problems"), (Rows{{"200", "P9"}}));
    // A deleted record's element holds only its key attributes and STATUS="D".
    EXPECT_EQ(records(f.newExport(), "problems"), "<CPRL CPRL=\"P1\" STATUS=\"D\"/>");
}

// Zone classes: a number and a date among the keys, compared by value.
TEST(QelZoneClasses, FindRowsByAllThreeTypedKeys) {
    QelFixture f;
    const DateTime first = DateTime::fromParts(2020, 1, 1);
    const DateTime second = DateTime::fromParts(2021, 6, 1);
    f.seed(kZones, {{"czon", "Z1"}, {"dist", 12.5}, {"efdt", first}, {"ccha", 10.0}});
    f.seed(kZones, {{"czon", "Z1"}, {"dist", 12.5}, {"efdt", second}, {"ccha", 11.0}});
    // The 1900-01-01 date counts as empty; of the four records seeded, three are inserted, so Z2
    // is not copied.
    f.seed(kZones, {{"czon", "Z2"}, {"dist", 5.0}, {"efdt", DateTime::fromParts(1900, 1, 1)}, {"ccha", 1.0}});
    f.seed(kZones, {{"czon", "Z3"}, {"dist", 150000.0}, {"efdt", first}, {"ccha", 2.0}});
    const suitetest::Outcome full = f.copyQel("zoneclass", 1);
    ASSERT_TRUE(full.complete) << f.logText("zoneclass");
    // An empty effective date lies before the listing's first date.
    EXPECT_EQ(full.inserted, 3);

    suitetest::nextSecond();
    // Only the Z1 row dated second changes its charge; the Z1 row dated first keeps 10, as the
    // expected rows below show.
    f.qelUpdate(kZones, {{"czon", "Z1"}, {"dist", 12.5}, {"efdt", second}, {"ccha", 20.0}});
    // A distance above 99999.99, which the full copy lists, reaches the changed-only copy too.
    f.qelUpdate(kZones, {{"czon", "Z3"}, {"dist", 150000.0}, {"efdt", first}, {"ccha", 9.0}});
    suitetest::nextSecond();
    const suitetest::Outcome changed = f.copyQel("zoneclass", 2);
    ASSERT_TRUE(changed.complete) << f.logText("zoneclass");
    EXPECT_EQ(changed.updated, 2);
    EXPECT_EQ(changed.inserted, 0);
    EXPECT_EQ(f.rows("SELECT czon, dist, ccha FROM zoneclass ORDER BY czon, efdt"),
              (Rows{{"Z1", "12.5", "10"}, {"Z1", "12.5", "20"}, {"Z3", "150000", "9"}}));
    // The library saves an empty element as one tag.
    EXPECT_EQ(records(f.newExport(), "zoneclass"),
              "<CZON CZON=\"Z1\" DIST=\"12.5\" EFDT=\"2021-06-01 00:00:00\" STATUS=\"M\"><CCHA>20</CCHA><CCUR/>"
              "</CZON>"
              "<CZON CZON=\"Z3\" DIST=\"150000\" EFDT=\"2020-01-01 00:00:00\" STATUS=\"M\"><CCHA>9</CCHA><CCUR/>"
              "</CZON>");
}

// Reference activities and service items list a changed record once more for
// the columns its audit record lacks.
TEST(QelRelisting, TakesTheListedOnlyColumnsFromTheListingWhenThereIsOne) {
    QelFixture f;
    // The record is inserted and copied only by a changed-only copy, with no full copy before it.
    // The PDSC and SDSC values therefore come from the ERP's listing.
    f.qelInsert(kActivities, {{"crac", "RA1"}, {"desc", "Check"}, {"pdsc", "Problem text"}, {"sdsc", "Solution"}});
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel("referenceactivities", 2).complete) << f.logText("referenceactivities");
    EXPECT_EQ(f.rows("SELECT crac, dsca, pdsc, sdsc FROM referenceactivities"),
              (Rows{{"RA1", "Check", "Problem text", "Solution"}}));
    const std::string body = records(f.newExport(), "referenceactivities");
    EXPECT_NE(body.find("<PDSC>Problem text</PDSC><SDSC>Solution</SDSC>"), std::string::npos) << body;
}

TEST(QelRelisting, KeepsTheListedOnlyColumnsOfARecordNoLongerListed) {
    QelFixture f;
    f.seed(kItems, {{"item", "IT1"}, {"desc", "Pump"}, {"cpln", "LINE"}, {"pris", 9.5}});
    // The full copy gives the local row CPLN and PRIS, which the later export must take again
    // because IT1 is no longer listed.
    ASSERT_TRUE(f.copyQel("serviceitems", 1).complete);
    EXPECT_EQ(f.rows("SELECT item, cpln, pris FROM serviceitems"), (Rows{{"IT1", "LINE", "9.5"}}));
    suitetest::nextSecond();
    // Changed, then deleted: the change's record is no longer listed.
    f.qelUpdate(kItems, {{"item", "IT1"}, {"desc", "Pump 2"}});
    f.qelRemove(kItems, {{"item", "IT1"}});
    // A new item no longer listed either: its listed-only columns stay at their defaults.
    f.qelInsert(kItems, {{"item", "IT2"}, {"cpln", "X"}});
    f.qelRemove(kItems, {{"item", "IT2"}});
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel("serviceitems", 2).complete) << f.logText("serviceitems");
    const std::string body = records(f.newExport(), "serviceitems");
    // IT1's modification element reuses LINE and 9.5 from the local row kept by the full copy.
    EXPECT_NE(body.find("<ITEM ITEM=\"IT1\" STATUS=\"M\"><DSCA/><CPLN>LINE</CPLN>"), std::string::npos) << body;
    EXPECT_NE(body.find("<PRIS>9.5</PRIS>"), std::string::npos) << body;
    // IT2 was inserted with cpln "X", but since it is not listed its CPLN is exported empty.
    EXPECT_NE(body.find("<ITEM ITEM=\"IT2\" STATUS=\"I\"><DSCA/><CPLN/>"), std::string::npos) << body;
    EXPECT_NE(body.find("<ITEM ITEM=\"IT1\" STATUS=\"D\"/>"), std::string::npos) << body;
    // Both items end deleted locally, because each change is followed by a removal.
    EXPECT_EQ(f.value("SELECT count(*) FROM serviceitems"), "0");
}

TEST(QelPaymentModes, StoreTheDescriptionTrimmedAndFailUnderTheirOwnSources) {
    QelFixture f;
    // The description's surrounding spaces are dropped both in the stored dsca and in the exported
    // DSCA.
    f.qelInsert(kPaymentModes, {{"mpay", "CASH"}, {"desc", "  Cash only  "}, {"pmty", 1}, {"alyn", 1}});
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel("paymentmodes", 2).complete) << f.logText("paymentmodes");
    EXPECT_EQ(f.value("SELECT dsca FROM paymentmodes"), "Cash only");
    EXPECT_EQ(records(f.newExport(), "paymentmodes"),
              "<MPAY MPAY=\"CASH\" STATUS=\"I\"><DSCA>Cash only</DSCA><PMTY>1</PMTY><ALYN>1</ALYN></MPAY>");

    // A fault is registered before each failing copy, so the getter fails and the copy fails.
    f.store().addFault({"getPaymentMode", 1, 4711, "broken getter"});
    EXPECT_TRUE(f.copyQel("paymentmodes", 1).failed);
    // The two copies log under different source spellings: "Copy Payment Modes" for the full copy
    // and "Copy PaymentModes" for the changed-only copy. Each spelling is checked.
    EXPECT_NE(f.logText("paymentmodes").find("\"QEL - Copy Payment Modes\",\" Copy of Payment Modes from"),
              std::string::npos);
    suitetest::nextSecond();
    f.qelUpdate(kPaymentModes, {{"mpay", "CASH"}, {"desc", "Cash"}});
    suitetest::nextSecond();
    f.store().addFault({"getPaymentMode", 2, 4711, "broken getter"});
    EXPECT_TRUE(f.copyQel("paymentmodes", 2).failed);
    EXPECT_NE(f.logText("paymentmodes").find("\"QEL - Copy PaymentModes\",\" Copy of PaymentModes from"),
              std::string::npos)
        << f.logText("paymentmodes");
}

TEST(QelExportText, ReplacesCharactersXmlCannotHoldAndLogsTheRecord) {
    QelFixture f;
    f.qelInsert(kProblems, {{"cprl", "P1"}, {"desc", std::string("bell\x07")}});
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel("problems", 2).complete) << f.logText("problems");
    // The local row keeps the control character unchanged; only the export replaces it.
    EXPECT_EQ(f.value("SELECT dsca FROM problems"), std::string("bell\x07"));
    EXPECT_NE(records(f.newExport(), "problems").find("<DSCA>bell?</DSCA>"), std::string::npos);
    // The log names the record's key, P1, for each replaced character.
    EXPECT_NE(f.logText("problems").find("written as '?' in the record P1"), std::string::npos) << f.logText("problems");
}

TEST(QelSyncMethod, OtherThanOneAndTwoCopiesNothing) {
    QelFixture f;
    f.seed(kProblems, {{"cprl", "P1"}});
    // Method 3 returns complete, yet copies no row, stores no lutm ("<null>") and writes no log.
    const suitetest::Outcome outcome = f.copyQel("problems", 3);
    EXPECT_TRUE(outcome.complete);
    EXPECT_EQ(f.value("SELECT count(*) FROM problems"), "0");
    EXPECT_EQ(f.lutm("problems"), "<null>");
    EXPECT_EQ(f.logText("problems"), "");
}

}  // namespace
}  // namespace qeltest

namespace qeltest {
namespace {

// A date key that is empty (Null) finds, rewrites and deletes the row whose
// date is Null; a date key compares as a date.
TEST(QelTypedKeys, AnEmptyDateKeyMatchesNull) {
    QelFixture f;
    const qel::QelMember& zones = *qel::findQelMember("zoneclass");
    // The MirrorTable is driven directly here, without a copy, to test key matching alone.
    copyengine::MirrorTable local(f.local(), zones.copy, 1, {"COMP"});
    auto row = [&](const Variant& date, double charge) {
        copyengine::Row r;
        // The values are, in order: zone, distance, date, charge, "EUR" and the company 100 as a
        // 16-bit integer. Only the date and the charge vary between rows.
        r.values = {Variant("Z1"), Variant(12.5), date, Variant(charge), Variant("EUR"), Variant(std::int16_t{100})};
        return r;
    };
    const Variant when(DateTime::fromParts(2020, 1, 1));
    local.insert(row(Variant::null(), 1.0));
    local.insert(row(when, 2.0));
    // The charge passed is 0, yet the row is found, so only the keys take part and a Null date
    // matches the Null-dated row.
    EXPECT_TRUE(local.exists(row(Variant::null(), 0.0)));
    local.update(row(Variant::null(), 3.0));
    // The update changed only the Null-dated row, to 3; the expected order puts that row first.
    EXPECT_EQ(f.rows("SELECT ccha FROM zoneclass ORDER BY efdt"), (Rows{{"3"}, {"2"}}));
    EXPECT_EQ(local.storedRow(row(when, 0.0)).at(4).second.toDouble(), 2.0);
    // Exactly one row is removed, the Null-dated one; the row dated 2020-01-01 still exists
    // afterwards.
    EXPECT_EQ(local.remove(row(Variant::null(), 0.0)), 1);
    EXPECT_FALSE(local.exists(row(Variant::null(), 0.0)));
    EXPECT_TRUE(local.exists(row(when, 0.0)));
}

}  // namespace
}  // namespace qeltest
