#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <cctype>
#include <map>
#include <optional>
#include <fstream>
#include <set>
#include <pugixml.hpp>

#include "common/db/Connection.h"
#include "common/db/Statement.h"
#include "common/erp/DemoData.h"
#include "common/erp/Entity.h"
#include "common/jobs/DataCopyCommandLine.h"
#include "copy_server/engine/MirrorTable.h"
#include "copy_server/qel/QelExport.h"
#include "copy_server/qel/QelMember.h"
#include "tests/qel/QelFixture.h"
#include "tests/support/EngineTest.h"

namespace qeltest {
namespace {

using automation::DateTime;
using automation::Variant;
using testsupport::TestEngine;

namespace fs = std::filesystem;

// An export file as a conforming parser reads it (blank-only texts kept).
void parse(pugi::xml_document& doc, const std::string& text) {
    ASSERT_TRUE(doc.load_string(text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
}

std::map<std::string, int> statusCounts(pugi::xml_node table) {
    std::map<std::string, int> counts;
    for (pugi::xml_node record : table.children())
        ++counts[record.attribute("STATUS").value()];
    return counts;
}

class QelOnEngine : public ::testing::TestWithParam<TestEngine> {};

// Labor rates both ways: the full copy replaces the company's rows and takes a
// listed key from another company; the changed-only copy applies the audit
// trail and writes each change into one export file.
TEST_P(QelOnEngine, LaborRatesCopyBothWaysAndExportTheChanges) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "First"}, {"wrns", 12.5}, {"ccur", "EUR"}});
    f.seed(kLaborRates, {{"clrt", "L'1"}, {"desc", "Quote"}, {"wrns", 1.0}, {"ccur", "USD"}});
    f.local().Execute("INSERT INTO laborrates (comp, clrt, dsca, upd_flag) VALUES (100, 'L1', 'before', 0)");
    f.local().Execute("INSERT INTO laborrates (comp, clrt, dsca, upd_flag) VALUES (200, 'L1', 'other', 0)");
    f.local().Execute("INSERT INTO laborrates (comp, clrt, dsca, upd_flag) VALUES (200, 'X9', 'kept', 0)");
    f.local().Execute("INSERT INTO laborrates (comp, clrt, dsca, upd_flag) VALUES (100, 'OLD', 'gone', 0)");

    const suitetest::Outcome full = f.copyQel("laborrates", 1);
    ASSERT_TRUE(full.complete) << f.logText("laborrates");
    EXPECT_EQ(full.inserted, 2);
    EXPECT_EQ(f.rows("SELECT comp, clrt, dsca, wrns, ccur, upd_flag FROM laborrates ORDER BY clrt"),
              (std::vector<std::vector<std::string>>{{"100", "L'1", "Quote", "1", "USD", "0"},
                                                     {"100", "L1", "First", "12.5", "EUR", "0"},
                                                     {"200", "X9", "kept", "<null>", "<null>", "0"}}));
    EXPECT_TRUE(f.exportFiles().empty()) << "a full copy exports nothing";
    EXPECT_NE(f.value("SELECT lutm FROM tstables WHERE tablename = 'laborrates'"), "<null>");

    suitetest::nextSecond();
    f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "Changed & more"}});
    f.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "New"}, {"ccur", "GBP"}});
    f.qelRemove(kLaborRates, {{"clrt", "L'1"}});
    // The window's end lies after the changes' second, so the next window leaves them out.
    suitetest::nextSecond();
    const suitetest::Outcome changed = f.copyQel("laborrates", 2);
    ASSERT_TRUE(changed.complete) << f.logText("laborrates");
    EXPECT_EQ(changed.inserted, 1);
    EXPECT_EQ(changed.updated, 1);
    EXPECT_EQ(changed.deleted, 1);
    EXPECT_EQ(f.rows("SELECT comp, clrt, dsca FROM laborrates ORDER BY clrt"),
              (std::vector<std::vector<std::string>>{
                  {"100", "L1", "Changed & more"}, {"100", "L2", "New"}, {"200", "X9", "kept"}}));
    const std::string file = f.newExport();
    const std::size_t body = file.find("<laborrates>");
    ASSERT_NE(body, std::string::npos) << file;
    EXPECT_EQ(file.substr(body),
              "<laborrates><CLRT CLRT=\"L1\" STATUS=\"M\"><DSCA>Changed &amp; more</DSCA><WRNS>12.5</WRNS>"
              "<CCUR>EUR</CCUR></CLRT><CLRT CLRT=\"L2\" STATUS=\"I\"><DSCA>New</DSCA><WRNS>0</WRNS>"
              "<CCUR>GBP</CCUR></CLRT><CLRT CLRT=\"L'1\" STATUS=\"D\"/></laborrates></VOMasterData>");
    EXPECT_NE(file.find("<VOMasterData COMP=\"100\" TIME=\""), std::string::npos);

    // A window without changes writes no file and still moves lutm.
    const std::string before = f.value("SELECT lutm FROM tstables WHERE tablename = 'laborrates'");
    suitetest::nextSecond();
    const suitetest::Outcome quiet = f.copyQel("laborrates", 2);
    EXPECT_TRUE(quiet.complete);
    EXPECT_EQ(f.exportFiles().size(), 1u);
    EXPECT_NE(f.value("SELECT lutm FROM tstables WHERE tablename = 'laborrates'"), before);
}

// A changed-only copy applies every audit entry in turn, however many of
// them name one key and whichever company's rows hold it: keys changed
// several times, a key deleted and written again, a key another company
// holds too, each with its export element in the trail's order.
TEST_P(QelOnEngine, AChangedCopyAppliesEveryEntryOfAKeyInTurn) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "One"}, {"wrns", 1.5}, {"ccur", "EUR"}});
    f.seed(kLaborRates, {{"clrt", "L3"}, {"desc", "Three"}, {"wrns", 3.0}, {"ccur", "EUR"}});
    f.seed(kLaborRates, {{"clrt", "L4"}, {"desc", "Four"}, {"wrns", 4.0}, {"ccur", "EUR"}});
    ASSERT_TRUE(f.copyQel("laborrates", 1).complete) << f.logText("laborrates");
    // Another company's row of a key the changes write.
    f.local().Execute("INSERT INTO laborrates (comp, clrt, dsca, upd_flag) VALUES (200, 'L4', 'other', 0)");

    suitetest::nextSecond();
    f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "One again"}});
    f.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "Two"}, {"wrns", 2.25}, {"ccur", "GBP"}});
    f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "One at last"}, {"wrns", 1.75}});
    f.qelRemove(kLaborRates, {{"clrt", "L3"}});
    f.qelUpdate(kLaborRates, {{"clrt", "L4"}, {"desc", "Four again"}});
    f.qelInsert(kLaborRates, {{"clrt", "L3"}, {"desc", "Three again"}, {"ccur", "USD"}});
    f.qelUpdate(kLaborRates, {{"clrt", "L2"}, {"desc", "Two again"}});
    suitetest::nextSecond();
    const suitetest::Outcome changed = f.copyQel("laborrates", 2);
    ASSERT_TRUE(changed.complete) << f.logText("laborrates");
    EXPECT_EQ(f.rows("SELECT comp, clrt, dsca, wrns, ccur, upd_flag FROM laborrates ORDER BY clrt, comp"),
              (std::vector<std::vector<std::string>>{{"100", "L1", "One at last", "1.75", "EUR", "0"},
                                                     {"100", "L2", "Two again", "2.25", "GBP", "0"},
                                                     {"100", "L3", "Three again", "0", "USD", "0"},
                                                     // An update writes every row of its key, COMP too.
                                                     {"100", "L4", "Four again", "4", "EUR", "0"},
                                                     {"100", "L4", "Four again", "4", "EUR", "0"}}));
    const std::string file = f.newExport();
    const std::size_t body = file.find("<laborrates>");
    ASSERT_NE(body, std::string::npos) << file;
    // Each element carries the row as the copy left it when it wrote the entry.
    EXPECT_EQ(file.substr(body),
              "<laborrates><CLRT CLRT=\"L1\" STATUS=\"M\"><DSCA>One at last</DSCA><WRNS>1.75</WRNS>"
              "<CCUR>EUR</CCUR></CLRT><CLRT CLRT=\"L2\" STATUS=\"I\"><DSCA>Two again</DSCA><WRNS>2.25</WRNS>"
              "<CCUR>GBP</CCUR></CLRT><CLRT CLRT=\"L1\" STATUS=\"M\"><DSCA>One at last</DSCA><WRNS>1.75</WRNS>"
              "<CCUR>EUR</CCUR></CLRT><CLRT CLRT=\"L3\" STATUS=\"D\"/><CLRT CLRT=\"L4\" STATUS=\"M\">"
              "<DSCA>Four again</DSCA><WRNS>4</WRNS><CCUR>EUR</CCUR></CLRT><CLRT CLRT=\"L3\" STATUS=\"I\">"
              "<DSCA>Three again</DSCA><WRNS>0</WRNS><CCUR>USD</CCUR></CLRT><CLRT CLRT=\"L2\" STATUS=\"M\">"
              "<DSCA>Two again</DSCA><WRNS>2.25</WRNS><CCUR>GBP</CCUR></CLRT></laborrates></VOMasterData>");
    EXPECT_EQ(changed.inserted, 2);
    EXPECT_EQ(changed.updated, 4);
    EXPECT_EQ(changed.deleted, 1);
}

// The rows of a full copy written in one transaction, into a table not
// cleared first or with the company's rows cleared first: a listed key's rows
// go whichever company holds them, a key listed twice keeps its last record,
// a date key compares as a date and an empty one (Null) finds the row whose
// date is Null; the company's rows not listed go only where they were
// cleared. Every engine ends with the same rows.
TEST_P(QelOnEngine, AFullCopyReplacesTheRowsOfEachListedKey) {
    SYNC_REQUIRE_ENGINE(GetParam());
    const qel::QelMember& zones = *qel::findQelMember("zoneclass");
    const Variant first(DateTime::fromParts(2020, 1, 1));
    const Variant second(DateTime::fromParts(2021, 6, 1));
    auto row = [](const char* zone, double distance, const Variant& date, double charge, std::int16_t company) {
        copyengine::Row r;
        r.values = {Variant(zone), Variant(distance), date, Variant(charge), Variant("EUR"), Variant(company)};
        return r;
    };
    const Rows written{{"100", "Z2", "5", "12"}, {"100", "Z1", "12.5", "13"}, {"100", "Z4", "1.25", "14"},
                       {"100", "Z1", "12.5", "15"}};
    const struct {
        const char* name;
        bool clearsCompany;
        Rows kept;  // the rows not written, before the written ones (ordered by charge)
    } cases[] = {{"not cleared", false, {{"100", "Z5", "3", "0.5"}, {"200", "Z1", "12.5", "5"}, {"200", "Z3", "7", "6"}}},
                 {"company cleared", true, {{"200", "Z1", "12.5", "5"}, {"200", "Z3", "7", "6"}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QelFixture f(GetParam());
        copyengine::MirrorTable local(f.local(), zones.copy, 1, {"COMP"});
        local.insert(row("Z1", 12.5, first, 1, 100));
        local.insert(row("Z1", 12.5, Variant::null(), 2, 100));
        local.insert(row("Z2", 5, first, 3, 100));
        local.insert(row("Z5", 3, second, 0.5, 100));
        local.insert(row("Z1", 12.5, first, 4, 200));
        local.insert(row("Z1", 12.5, second, 5, 200));
        local.insert(row("Z3", 7, second, 6, 200));
        local.insert(row("Z1", 12.5, Variant::null(), 7, 200));
        {
            db::Transaction copy(f.local());
            if (c.clearsCompany)
                local.clearRowsOf("COMP", Variant(std::int16_t{100}));
            for (const copyengine::Row& listed :
                 {row("Z1", 12.5, first, 10, 100), row("Z1", 12.5, Variant::null(), 11, 100),
                  row("Z2", 5, first, 12, 100), row("Z1", 12.5, first, 13, 100), row("Z4", 1.25, second, 14, 100),
                  row("Z1", 12.5, Variant::null(), 15, 100)})
                local.replace(listed);
            local.flush();
            copy.commit();
        }
        Rows expected = c.kept;
        expected.insert(expected.end(), written.begin(), written.end());
        EXPECT_EQ(f.rows("SELECT comp, czon, dist, ccha FROM zoneclass ORDER BY ccha"), expected);
    }
}

// Many keys listed twice in a table not cleared first: more of them than wait
// at once, so that the gathered rows replace the table's rows in several
// rounds; each key keeps its last record and the rows of keys not listed stay.
TEST_P(QelOnEngine, AFullCopyOfManyKeysListedTwiceKeepsEachLastRecord) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    const qel::QelMember& zones = *qel::findQelMember("zoneclass");
    copyengine::MirrorTable local(f.local(), zones.copy, 1, {"COMP"});
    const Variant date(DateTime::fromParts(2020, 1, 1));
    auto row = [&](int zone, double charge) {
        copyengine::Row r;
        // The zone code holds three characters: the distance tells hundreds apart.
        r.values = {Variant("Z" + std::to_string(zone % 100)), Variant(1.5 + zone / 100), date, Variant(charge),
                    Variant("EUR"), Variant(std::int16_t{100})};
        return r;
    };
    constexpr int kKeys = 1200;
    local.insert(row(0, -1));
    local.insert(row(kKeys + 1, -2));
    {
        db::Transaction copy(f.local());
        for (int i = 0; i < kKeys; ++i) {
            local.replace(row(i, i));
            local.replace(row(i, 10000 + i));
        }
        local.flush();
        copy.commit();
    }
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM zoneclass"), std::to_string(kKeys + 1));
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM zoneclass WHERE ccha >= 10000 OR ccha = -2"), std::to_string(kKeys + 1));
}

// Every built member, with the demo data: a full copy, then a round of ERP
// changes copied only-changed. Applying the export file to the table as it was
// gives the table as it is.
TEST_P(QelOnEngine, ReplayingEachExportFileGivesTheLocalTable) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    erp::DemoData data(11);
    data.populate(f.store(), kCompany, 25);
    for (const qel::QelMember& member : qel::qelMembers()) {
        SCOPED_TRACE(member.copy.dispatchName);
        const suitetest::Outcome full = f.copyQel(member.copy.dispatchName, 1);
        ASSERT_TRUE(full.complete) << f.logText(member.copy.dispatchName);
        EXPECT_GT(full.inserted, 0);
    }
    suitetest::nextSecond();
    for (const qel::QelMember& member : qel::qelMembers()) {
        const erp::Entity* entity = erp::EntityCatalog::instance().byManagerProgId(member.copy.managerProgId);
        ASSERT_NE(entity, nullptr) << member.copy.managerProgId;
        data.change(f.store(), *entity, kCompany, 3, 4, 2);
    }
    suitetest::nextSecond();
    for (const qel::QelMember& member : qel::qelMembers()) {
        SCOPED_TRACE(member.copy.dispatchName);
        Image image = imageOf(f, member);
        const suitetest::Outcome changed = f.copyQel(member.copy.dispatchName, 2);
        ASSERT_TRUE(changed.complete) << f.logText(member.copy.dispatchName);
        // Zone classes beyond the audit query's distances are not seen.
        EXPECT_GT(changed.inserted + changed.updated + changed.deleted, 0);
        pugi::xml_document doc;
        parse(doc, f.newExport());
        // Members grouped by service center write one element per center.
        int deleted = 0;
        for (pugi::xml_node table : doc.document_element().children(member.copy.dispatchName.c_str())) {
            const auto counts = statusCounts(table);
            deleted += counts.count("D") ? counts.at("D") : 0;
            replay(image, member, table);
        }
        EXPECT_TRUE(doc.document_element().child(member.copy.dispatchName.c_str()));
        EXPECT_EQ(deleted, changed.deleted);
        EXPECT_EQ(image, imageOf(f, member));
    }
}

// A full copy writes no export file, and its table's log says what a
// consumer does then: it loads the table afresh from the local table and
// applies only the files that appear after that; so it ends equal to the
// table, after changed-only copies before and after the full one.
TEST_P(QelOnEngine, AFullCopyWritesNoFileAndTheConsumerThatReloadsTheTableKeepsUp) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "First"}});
    f.seed(kLaborRates, {{"clrt", "L2"}, {"desc", "Second"}});
    ASSERT_TRUE(f.copyQel("laborrates", 1).complete) << f.logText("laborrates");
    Consumer consumer(f, {"laborrates"});
    suitetest::nextSecond();
    f.qelInsert(kLaborRates, {{"clrt", "L3"}, {"desc", "Third"}});
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
    consumer.takeNewFiles();
    consumer.expectLocalTables();

    f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "Changed"}});
    f.qelRemove(kLaborRates, {{"clrt", "L2"}});
    f.qelInsert(kLaborRates, {{"clrt", "L4"}, {"desc", "Fourth"}});
    suitetest::nextSecond();
    const std::vector<std::string> files = f.exportFiles();
    ASSERT_TRUE(f.copyQel("laborrates", 1).complete) << f.logText("laborrates");
    EXPECT_EQ(f.exportFiles(), files);
    EXPECT_NE(f.logText("laborrates").find("A full copy writes no export file: a consumer of the export of company "
                                           "100 loads the table laborrates afresh from the local table"),
              std::string::npos)
        << f.logText("laborrates");
    consumer.reload("laborrates");

    suitetest::nextSecond();
    f.qelInsert(kLaborRates, {{"clrt", "L5"}, {"desc", "Fifth"}});
    f.qelUpdate(kLaborRates, {{"clrt", "L4"}, {"desc", "Changed"}});
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
    consumer.takeNewFiles();
    consumer.expectLocalTables();
    EXPECT_EQ(f.value("SELECT count(*) FROM laborrates"), "4");
}

// The ERP stamps a write's changes when the write begins and commits them
// later. Changed-only copies that run while such a write is open see none of
// its changes; the copies after its commit, an audit margin later, bring every
// one of them, and their export files, applied by a consumer that takes "I"
// as an insert and "M" as an update, give the local tables.
TEST_P(QelOnEngine, ChangesOfAnErpWriteOpenDuringTheCopiesReachTableAndExport) {
    SYNC_REQUIRE_ENGINE(GetParam());
    // Longer than the write stays open while every table is copied on a quiet machine.
    suitetest::ScopedAuditMargin margin(10);
    QelFixture f(GetParam());
    erp::DemoData data(13);
    data.populate(f.store(), kCompany, 25);
    std::map<std::string, Image> consumer;
    const auto fullCopiesBegan = std::chrono::steady_clock::now();
    for (const qel::QelMember& member : qel::qelMembers()) {
        const suitetest::Outcome full = f.copyQel(member.copy.dispatchName, 1);
        ASSERT_TRUE(full.complete) << f.logText(member.copy.dispatchName);
        consumer[member.copy.dispatchName] = imageOf(f, member);
    }
    // The changed-only round the write stays open for takes about as long.
    margin.outlast(std::chrono::steady_clock::now() - fullCopiesBegan);
    const auto changeEveryMember = [&](std::int64_t stamp) {
        for (const qel::QelMember& member : qel::qelMembers()) {
            const erp::Entity* entity = erp::EntityCatalog::instance().byManagerProgId(member.copy.managerProgId);
            ASSERT_NE(entity, nullptr) << member.copy.managerProgId;
            data.change(f.store(), *entity, kCompany, 3, 4, 2, stamp);
        }
    };
    const auto copyEveryMember = [&] {
        const std::size_t filesBefore = f.exportFiles().size();
        for (const qel::QelMember& member : qel::qelMembers()) {
            const suitetest::Outcome changed = f.copyQel(member.copy.dispatchName, 2);
            ASSERT_TRUE(changed.complete) << f.logText(member.copy.dispatchName);
            if (member.copy.dispatchName != "erpparameters") {
                EXPECT_EQ(changed.inserted + changed.updated + changed.deleted, 0) << member.copy.dispatchName;
            }
        }
        // The company parameters export their record on every run.
        if (f.exportFiles().size() > filesBefore)
            f.newExport();
    };
    ASSERT_TRUE(suitetest::changeInAnOpenErpWrite(f.store(), margin, changeEveryMember, copyEveryMember));
    for (const qel::QelMember& member : qel::qelMembers()) {
        const std::string& table = member.copy.dispatchName;
        SCOPED_TRACE(table);
        const suitetest::Outcome changed = f.copyQel(table, 2);
        ASSERT_TRUE(changed.complete) << f.logText(table);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(f.newExport().c_str()));
        for (pugi::xml_node element : doc.document_element().children(table.c_str()))
            replay(consumer[table], member, element);
        EXPECT_EQ(consumer[table], imageOf(f, member));
    }
    // Nothing is left for a full copy to bring.
    for (const qel::QelMember& member : qel::qelMembers()) {
        const std::string& table = member.copy.dispatchName;
        SCOPED_TRACE(table);
        const Image changedOnly = imageOf(f, member);
        ASSERT_TRUE(f.copyQel(table, 1).complete);
        EXPECT_EQ(changedOnly, imageOf(f, member));
    }
}

// Job 128 over every Qel table: a full run, a round of ERP changes, and a
// changed-only run into one file. The file replays each table as it was to
// the table as it is, the grouped tables under one element per service
// center, and a fresh full run finds nothing to change.
TEST_P(QelOnEngine, TheRunOfAllQelTablesCopiesAndExportsEveryTable) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    erp::DemoData data(5);
    data.populate(f.store(), kCompany, 20);
    const auto qelTables = f.rows("SELECT tableid FROM tstables WHERE appname = 'QEL' ORDER BY tableid");
    const auto reportsOf = [&](const Events& events) {
        int complete = 0;
        for (const std::string& event : events) {
            EXPECT_EQ(event.rfind("error", 0), std::string::npos) << event;
            complete += event.rfind("complete", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(events.back(), "done");
        return complete;
    };
    EXPECT_EQ(reportsOf(f.copyAll(1)), static_cast<int>(qelTables.size()));
    EXPECT_TRUE(f.exportFiles().empty());

    // Two rounds of inserts, updates and deletes, each copied by a changed-only run.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        suitetest::nextSecond();
        for (const erp::Entity& entity : erp::EntityCatalog::instance().entities())
            if (entity.descriptor().auditOutputOnly)
                data.change(f.store(), entity, kCompany, 2, 3, 1);
        suitetest::nextSecond();
        std::map<std::string, Image> images;
        for (const qel::QelMember& member : qel::qelMembers())
            images[member.copy.dispatchName] = imageOf(f, member);
        EXPECT_EQ(reportsOf(f.copyAll(2)), static_cast<int>(qelTables.size()));

        pugi::xml_document doc;
        parse(doc, f.newExport());
        for (const qel::QelMember& member : qel::qelMembers()) {
            SCOPED_TRACE(member.copy.dispatchName);
            Image& image = images[member.copy.dispatchName];
            for (pugi::xml_node table : doc.document_element().children(member.copy.dispatchName.c_str())) {
                EXPECT_EQ(static_cast<bool>(member.serviceCenterOf),
                          static_cast<bool>(table.attribute("SERVICECENTER")));
                replay(image, member, table);
            }
            EXPECT_EQ(image, imageOf(f, member));
        }
        EXPECT_EQ(std::string(doc.document_element().child("erpparameters").first_child().attribute("STATUS").value()),
                  "I");
    }

    // Every table holds what a full copy gives.
    std::map<std::string, Image> changed;
    for (const qel::QelMember& member : qel::qelMembers())
        changed[member.copy.dispatchName] = imageOf(f, member);
    reportsOf(f.copyAll(1));
    for (const qel::QelMember& member : qel::qelMembers())
        EXPECT_EQ(changed[member.copy.dispatchName], imageOf(f, member)) << member.copy.dispatchName;
}

// Job 128: each table's changes under its own element of one file, and every
// table's lutm moved only where the run found it.
TEST_P(QelOnEngine, TheRunOfAllTablesWritesOneFileAndMovesEachLutm) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    // The run over the first nine Qel tables; the others have tests of their own.
    f.local().Execute("DELETE FROM tstables WHERE appname = 'QEL' AND tableid > 27");
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate"}});
    ASSERT_EQ(f.copyAll(1).back(), "done");
    const std::string before = f.lutm("paymentmodes");
    suitetest::nextSecond();
    f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate 2"}});
    f.qelInsert("Zt7qQELtsmdmPaymentModes", {{"mpay", "CASH"}, {"desc", " Cash "}});
    suitetest::nextSecond();
    const Events events = f.copyAll(2);
    // A start and an outcome per Qel table, then the end.
    ASSERT_EQ(events.size(), 2 * f.rows("SELECT tableid FROM tstables WHERE appname = 'QEL'").size() + 1);
    EXPECT_EQ(events[1], "complete 19 0/1/0");
    EXPECT_EQ(events[17], "complete 27 1/0/0");
    const std::string file = f.newExport();
    EXPECT_EQ(QelFixture::tableElements(file), (std::vector<std::string>{"laborrates", "paymentmodes"}));
    EXPECT_NE(file.find("<MPAY MPAY=\"CASH\" STATUS=\"I\"><DSCA>Cash</DSCA>"), std::string::npos) << file;
    EXPECT_NE(f.lutm("paymentmodes"), before);
    EXPECT_EQ(f.value("SELECT dsca FROM laborrates"), "Rate 2");
}

// Values the ERP seldom gives, in texts, keys and service centers: each file
// parses strictly and replays to the local table; what XML cannot carry is
// written as "?" and logged with its record's key.
TEST_P(QelOnEngine, ReplayCarriesBlanksTabsLineEndsAndOddCharacters) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "First"}});
    ASSERT_TRUE(f.copyQel("laborrates", 1).complete) << f.logText("laborrates");
    ASSERT_TRUE(f.copyQel("configurations", 1).complete) << f.logText("configurations");
    suitetest::nextSecond();
    const std::vector<std::pair<std::string, std::string>> rates = {
        {"B1", " "}, {"T\tK", "a\tb"}, {" K2 ", "  both  "}, {"CR\r\n", "one\r\ntwo\r"}, {"C1", "\x01" "ctl"}};
    for (const auto& [key, text] : rates)
        f.qelInsert(kLaborRates, {{"clrt", key}, {"desc", text}});
    // PostgreSQL refuses bytes that are not UTF-8 before the export sees them.
    if (GetParam() == TestEngine::SQLite)
        f.qelInsert(kLaborRates, {{"clrt", "U\xff"}, {"desc", "bad\xc3"}});
    f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "\t"}});
    f.qelInsert(kConfigurations, {{"ccfg", "G1"}, {"cwoc", "S\x02\tC"}});
    f.qelInsert(kConfigurations, {{"ccfg", "G2"}, {"cwoc", " "}});
    f.qelInsert(kConfigurations, {{"ccfg", "G\t3"}, {"cwoc", "S\x02\tC"}});
    suitetest::nextSecond();
    for (const char* name : {"laborrates", "configurations"}) {
        SCOPED_TRACE(name);
        const qel::QelMember& member = *qel::findQelMember(name);
        Image image = imageOf(f, member);
        const suitetest::Outcome changed = f.copyQel(name, 2);
        ASSERT_TRUE(changed.complete) << f.logText(name);
        pugi::xml_document doc;
        parse(doc, f.newExport());
        std::set<std::string> centers;
        for (pugi::xml_node table : doc.document_element().children(name)) {
            centers.insert(table.attribute("SERVICECENTER").value());
            replay(image, member, table);
        }
        EXPECT_EQ(image, imageOf(f, member));
        if (member.serviceCenterOf) {
            EXPECT_EQ(centers, (std::set<std::string>{"S?\tC", " "}));
        }
    }
    const std::string log = f.logText("laborrates");
    EXPECT_NE(log.find("were written as '?' in the record C1"), std::string::npos) << log;
    EXPECT_NE(f.logText("configurations").find("were written as '?' in the record G1"), std::string::npos);
}

// A key its column cannot hold as it is (here bytes that are not UTF-8, which
// two ERP keys share once replaced), and a key the export can write only as
// another key (control characters and U+FFFE as '?', so that C\x01, C\x02
// and the real C? would all be CLRT="C?"), is left out on every copy: no
// element names it, and the consumer's replay ends equal to the local table,
// after the record's insert and after its delete. A service center is spelled
// as the local row holds it in every table, the configurations' own included.
TEST_P(QelOnEngine, AKeyIsSpelledOneWayAndAKeyTheTableCannotHoldIsLeftOut) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    const std::string fffd = "\xEF\xBF\xBD";
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "First"}});
    for (const char* name : {"laborrates", "configurations", "objects"})
        ASSERT_TRUE(f.copyQel(name, 1).complete) << f.logText(name);
    const auto changeAndReplay = [&](const std::vector<std::string>& tables, const std::function<void()>& change) {
        suitetest::nextSecond();
        change();
        suitetest::nextSecond();
        std::map<std::string, std::set<std::string>> centers;
        for (const std::string& name : tables) {
            SCOPED_TRACE(name);
            const qel::QelMember& member = *qel::findQelMember(name);
            Image image = imageOf(f, member);
            const suitetest::Outcome changed = f.copyQel(name, 2);
            if (!changed.complete) {
                ADD_FAILURE() << f.logText(name);
                continue;
            }
            const std::string file = f.newExport();
            EXPECT_EQ(file.find("K?1"), std::string::npos) << file;
            EXPECT_EQ(file.find("K" + fffd + "1"), std::string::npos) << file;
            EXPECT_EQ(file.find("C???"), std::string::npos) << file;
            EXPECT_EQ(file.find("CLRT=\"C?\" STATUS=\"D\""), std::string::npos) << file;
            pugi::xml_document doc;
            parse(doc, file);
            for (pugi::xml_node table : doc.document_element().children(name.c_str())) {
                centers[name].insert(table.attribute("SERVICECENTER").value());
                replay(image, member, table);
            }
            EXPECT_EQ(image, imageOf(f, member));
        }
        return centers;
    };
    const auto inserted = changeAndReplay({"laborrates", "configurations", "objects"}, [&] {
        f.qelInsert(kLaborRates, {{"clrt", "K\xFF" "1"}, {"desc", "one"}});
        f.qelInsert(kLaborRates, {{"clrt", "K\xFE" "1"}, {"desc", "other"}});
        for (const char* key : {"C\x01", "C\x02", "C?", "C" "\xEF\xBF\xBE"})
            f.qelInsert(kLaborRates, {{"clrt", key}, {"desc", "rate " + std::string(key)}});
        f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "Second"}});
        f.qelInsert(kConfigurations, {{"ccfg", "G1"}, {"cwoc", "W\xFF"}});
        f.qelInsert(kConfigurations, {{"ccfg", "G\xFF"}, {"cwoc", "W1"}});
        f.qelInsert("Zt7qQELtscfgObjects", {{"ccfg", "G1"}, {"crob", "O1"}, {"oseq", std::int32_t{1}}});
    });
    EXPECT_EQ(f.rows("SELECT clrt, dsca FROM laborrates ORDER BY clrt"),
              (std::vector<std::vector<std::string>>{{"C?", "rate C?"}, {"L1", "Second"}}));
    EXPECT_EQ(f.rows("SELECT ccfg, cwoc FROM configurations"),
              (std::vector<std::vector<std::string>>{{"G1", "W" + fffd}}));
    const std::set<std::string> localCenter{"W" + fffd};
    EXPECT_EQ(inserted.at("configurations"), localCenter);
    EXPECT_EQ(inserted.at("objects"), localCenter);
    const std::string log = f.logText("laborrates");
    for (const char* key : {"'K\\xFF1'", "'K\\xFE1'"})
        EXPECT_NE(log.find(std::string("Table laborrates, column CLRT, key CLRT = ") + key + ": the ERP's key " + key +
                           " is not stored: its column holds it only as 'K" + fffd + "1'"),
                  std::string::npos)
            << log;
    for (const auto& [key, spelled] : {std::pair{"'C\\x01'", "'C?'"}, {"'C\\x02'", "'C?'"},
                                       {"'C" "\xEF\xBF\xBE" "'", "'C?\?\?'"}})
        EXPECT_NE(log.find(std::string("Table laborrates, column CLRT, key CLRT = ") + key + ": the ERP's key " + key +
                           " is not stored: the Qel export can spell it only as " + spelled +
                           ", a key other ERP keys can have too; the record is left out on every copy"),
                  std::string::npos)
            << log;
    const auto deleted = changeAndReplay({"laborrates", "configurations"}, [&] {
        f.qelRemove(kLaborRates, {{"clrt", "K\xFF" "1"}});
        f.qelRemove(kLaborRates, {{"clrt", "C\x02"}});
        f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "Third"}});
        f.qelRemove(kConfigurations, {{"ccfg", "G1"}});
        f.qelRemove(kConfigurations, {{"ccfg", "G\xFF"}});
    });
    EXPECT_EQ(f.rows("SELECT ccfg FROM configurations"), (std::vector<std::vector<std::string>>{}));
    EXPECT_EQ(deleted.at("configurations"), localCenter);
    EXPECT_EQ(f.rows("SELECT clrt, dsca FROM laborrates ORDER BY clrt"),
              (std::vector<std::vector<std::string>>{{"C?", "rate C?"}, {"L1", "Third"}}));
    // A full copy leaves out the same records.
    ASSERT_TRUE(f.copyQel("laborrates", 1).complete) << f.logText("laborrates");
    EXPECT_EQ(f.rows("SELECT clrt, dsca FROM laborrates ORDER BY clrt"),
              (std::vector<std::vector<std::string>>{{"C?", "rate C?"}, {"L1", "Third"}}));
}

// The system calls of the copy server on its own for one unattended job of
// the fixture's database, as strace writes them: syncs and renames, each
// with the path of its file.
std::vector<std::string> syncsAndRenames(QelFixture& f, std::int16_t tableId, std::int16_t syncMethod,
                                         const std::string& calls = "fsync,fdatasync,rename,renameat,renameat2") {
    const std::string commandLine = unattendedJob(f, tableId, syncMethod);
    const std::string trace = (f.dir().path() / "strace.txt").string();
    // The leak checker of a sanitizer build cannot run under a tracer.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck =
        std::string("ASAN_OPTIONS=") + (sanitizer ? std::string(sanitizer) + ":" : "") + "detect_leaks=0";
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string traced = "trace=" + calls;
        ::execlp("strace", "strace", "-f", "-y", "-qq", "-E", noLeakCheck.c_str(), "-e", traced.c_str(), "-o",
                 trace.c_str(), FENDROW_PATH, commandLine.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "strace or the copy server failed: " << status;
    std::vector<std::string> made;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);)
        made.push_back(line);
    return made;
}

// On SQLite an exporting copy's commit is on the disk (its write-ahead log
// synced) after its temporary file is written and before the file gets its
// final name: a crash in between never keeps a published file of changes
// the database lost.
TEST(QelDurability, AnExportingCopysCommitIsOnTheDiskBeforeItsFileIsNamed) {
    QelFixture f;
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "First"}});
    ASSERT_TRUE(f.copyQel("laborrates", 1).complete) << f.logText("laborrates");
    suitetest::nextSecond();
    f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "Second"}});
    suitetest::nextSecond();
    const std::int16_t tableId = f.tableId("laborrates");
    f.local().Close();
    const std::vector<std::string> calls = syncsAndRenames(f, tableId, 2);
    f.local().Open(f.connectionString());
    ASSERT_EQ(f.exportFiles().size(), 1u) << f.logText("laborrates");
    const auto is = [](const std::string& call, const std::string& start, const std::string& part) {
        return call.find(start) != std::string::npos && call.find(part) != std::string::npos;
    };
    std::optional<std::size_t> fileSynced, logSynced, named;
    for (std::size_t i = 0; i < calls.size() && !named; ++i) {
        if (is(calls[i], "fsync(", ".part>"))
            fileSynced = i;
        else if (fileSynced && is(calls[i], "fdatasync(", "-wal>"))
            logSynced = i;
        else if (is(calls[i], "rename", ".part\""))
            named = i;
    }
    std::string all;
    for (const std::string& call : calls)
        all += call + "\n";
    ASSERT_TRUE(fileSynced && named) << all;
    EXPECT_TRUE(logSynced) << "no sync of the database's log between the file's sync and its rename:\n" << all;
}

// The run's file, written whole beside its final name, has that name on the
// disk (the folder synced) before the journal marks its sections published:
// a crash after the mark must find the file, or the sections reach no file.
TEST(QelDurability, ARunsFileIsInTheFolderOnTheDiskBeforeItsJournalIsMarkedPublished) {
    QelFixture f;
    f.local().Execute("DELETE FROM tstables WHERE appname = 'QEL' AND tableid > 20");
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "First"}});
    ASSERT_EQ(f.copyAll(1).back(), "done");
    suitetest::nextSecond();
    f.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "Second"}});
    suitetest::nextSecond();
    f.local().Close();
    const std::vector<std::string> calls = syncsAndRenames(f, 128, 2, "fsync,pwrite64,rename,renameat,renameat2");
    f.local().Open(f.connectionString());
    ASSERT_EQ(f.exportFiles().size(), 1u) << f.logText("laborrates");
    const std::string folder = "<" + f.exportFolder() + ">";
    std::optional<std::size_t> fileSynced, folderSynced, marked;
    for (std::size_t i = 0; i < calls.size() && !marked; ++i) {
        if (calls[i].find("fsync(") != std::string::npos && calls[i].find(".pub.part>") != std::string::npos)
            fileSynced = i;
        else if (fileSynced && calls[i].find("fsync(") != std::string::npos &&
                 calls[i].find(folder) != std::string::npos)
            folderSynced = i;
        else if (calls[i].find("pwrite64(") != std::string::npos && calls[i].find("<!--published") != std::string::npos)
            marked = i;
    }
    std::string all;
    for (const std::string& call : calls)
        all += call + "\n";
    ASSERT_TRUE(fileSynced && marked) << all;
    EXPECT_TRUE(folderSynced) << "no sync of the folder between the file's sync and the journal's mark:\n" << all;
}

// A job killed between its commit and the file's final name leaves the file
// under its temporary name; a full copy of the table in between gives it its
// name before moving the table's last update time.
TEST(QelLeftover, OfACommittedCopyGetsItsNameBeforeAFullCopy) {
    QelFixture f;
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "First"}});
    ASSERT_TRUE(f.copyQel("laborrates", 1).complete);
    suitetest::nextSecond();
    f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "Second"}});
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel("laborrates", 2).complete);
    ASSERT_EQ(f.exportFiles().size(), 1u);
    const std::string name = f.exportFiles()[0];
    std::string lutm;
    for (char c : f.lutm("laborrates"))
        if (std::isdigit(static_cast<unsigned char>(c)))
            lutm += c;
    const std::string text = f.fileText(name);
    fs::rename(f.exportFolder() + "/" + name, f.exportFolder() + "/" + name + "." + lutm + ".part");
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel("laborrates", 1).complete) << f.logText("laborrates");
    // Published with a TIME of its own after the one it had: a consumer may have taken later files.
    ASSERT_EQ(f.exportFiles().size(), 1u);
    const std::string published = f.fileText(f.exportFiles()[0]);
    const auto timeOf = [](const std::string& file) { return file.substr(file.find("TIME=\"") + 6, 14); };
    EXPECT_GT(timeOf(published), timeOf(text));
    EXPECT_TRUE(f.exportFiles()[0].starts_with("laborrates-")) << f.exportFiles()[0];
    EXPECT_EQ(published.substr(published.find('>', published.find("TIME="))),
              text.substr(text.find('>', text.find("TIME="))));
}

// A run of all tables whose file could not be saved (or that was killed
// before): its tables committed, and the next run still brings every change
// into a file, with the status it has, in the order of the names.
TEST_P(QelOnEngine, AfterARunOfAllTablesThatSavedNoFileEveryChangeKeepsItsStatus) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    // The run over the first nine Qel tables.
    f.local().Execute("DELETE FROM tstables WHERE appname = 'QEL' AND tableid > 27");
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate"}});
    ASSERT_EQ(f.copyAll(1).back(), "done");
    const qel::QelMember& rates = *qel::findQelMember("laborrates");
    const qel::QelMember& modes = *qel::findQelMember("paymentmodes");
    Image rateImage = imageOf(f, rates);
    Image modeImage = imageOf(f, modes);
    suitetest::nextSecond();
    f.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "New"}});
    f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate 2"}});
    f.qelInsert(kPaymentModes, {{"mpay", "CASH"}, {"desc", "Cash"}});
    suitetest::nextSecond();
    // Once the tables have run, the temporary name of the run's file is taken by a folder.
    std::string blocked;
    const Events failed = f.copyAll(2, [&](const std::string& tableId) {
        if (tableId != "27")
            return;
        const std::string stamp = f.value("SELECT stamp FROM tsqelexports");
        blocked = f.exportFolder() + "/" + stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) +
                  " " + stamp.substr(8, 2) + "-" + stamp.substr(10, 2) + "-" + stamp.substr(12, 2) + ".xml.pub.part";
        fs::create_directories(blocked + "/in the way");
    });
    ASSERT_FALSE(blocked.empty());
    EXPECT_EQ(failed.back().rfind("failed ", 0), 0u) << failed.back();
    for (const std::string& name : f.exportFiles())
        EXPECT_FALSE(name.ends_with(".xml")) << name;
    fs::remove_all(blocked);

    suitetest::nextSecond();
    f.qelUpdate(kLaborRates, {{"clrt", "L2"}, {"desc", "Newer"}});
    f.qelInsert(kPaymentModes, {{"mpay", "CARD"}, {"desc", "Card"}});
    suitetest::nextSecond();
    EXPECT_EQ(f.copyAll(2).back(), "done");
    std::vector<std::string> files = f.exportFiles();
    ASSERT_EQ(files.size(), 2u) << "the journal of the first run is its file now";
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(name.ends_with(".xml"));
        EXPECT_EQ(qeltest::strictParseErrors(f.exportFolder() + "/" + name), "");
        pugi::xml_document doc;
        parse(doc, f.fileText(name));
        for (pugi::xml_node table : doc.document_element().children("laborrates"))
            replay(rateImage, rates, table);
        for (pugi::xml_node table : doc.document_element().children("paymentmodes"))
            replay(modeImage, modes, table);
    }
    EXPECT_EQ(rateImage, imageOf(f, rates));
    EXPECT_EQ(modeImage, imageOf(f, modes));
}

INSTANTIATE_TEST_SUITE_P(Engines, QelOnEngine, ::testsupport::kAllEngines, ::testsupport::engineTestName);

}  // namespace
}  // namespace qeltest
