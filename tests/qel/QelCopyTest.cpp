#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <pugixml.hpp>

#include "common/db/Connection.h"
#include "common/db/Statement.h"
#include "common/erp/DemoData.h"
#include "common/erp/Entity.h"
#include "copy_server/qel/QelExport.h"
#include "copy_server/qel/QelMember.h"
#include "copy_server/suite/MirrorTable.h"
#include "tests/qel/QelFixture.h"
#include "tests/support/EngineTest.h"

namespace qeltest {
namespace {

using automation::DateTime;
using automation::Variant;
using testsupport::TestEngine;

constexpr const char* kLaborRates = "Zt7qQELtsmdmLaborRates";

// A local table as the export describes it: export key texts → column texts
// (COMP and UPD_FLAG left out, names in upper case).
using Image = std::map<std::vector<std::string>, std::map<std::string, std::string>>;

Image imageOf(QelFixture& f, const qel::QelMember& member) {
    db::Statement query(f.local(), "SELECT * FROM " + member.copy.dispatchName);
    query.execute();
    Image image;
    while (query.fetch()) {
        std::map<std::string, std::string> columns;
        std::vector<std::string> key(member.exportKeys.size());
        for (std::size_t i = 0; i < query.columnCount(); ++i) {
            const std::string name = automation::toUpper(query.columnName(i));
            const std::string text = qel::exportText(query.value(i));
            for (std::size_t k = 0; k < member.exportKeys.size(); ++k)
                if (member.exportKeys[k] == name)
                    key[k] = text;
            if (name != "COMP" && name != "UPD_FLAG" && !qel::IsPrimaryKey(member.exportKeys, name))
                columns[name] = text;
        }
        image[key] = columns;
    }
    query.closeCursor();
    return image;
}

// A deleted record's date key as the consumer reads it: "2005/3/1 0:0:0"
// (JavaDateToText) is the date the written records carry as "2005-03-01 00:00:00".
std::string keyText(const std::string& text) {
    int parts[6];
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d%c", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                    &parts[5], &tail) != 6)
        return text;
    return DateTime::fromParts(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]).toText();
}

// What the consumer of the export does with one table element.
void replay(Image& image, const qel::QelMember& member, pugi::xml_node table) {
    for (pugi::xml_node record : table.children()) {
        std::vector<std::string> key;
        for (const std::string& name : member.exportKeys)
            key.push_back(keyText(record.attribute(name.c_str()).value()));
        if (std::string(record.attribute("STATUS").value()) == "D") {
            image.erase(key);
            continue;
        }
        std::map<std::string, std::string> columns;
        for (pugi::xml_node child : record.children())
            columns[child.name()] = child.text().get();
        image[key] = columns;
    }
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

// The rows of a full copy not cleared first, written in one transaction: a
// listed key's rows go whichever company holds them, a key listed twice keeps
// its last record, a date key compares as a date and an empty one (Null) finds
// the row whose date is Null. Every engine ends with the same rows.
TEST_P(QelOnEngine, AFullCopyReplacesTheRowsOfEachListedKey) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    const qel::QelMember& zones = *qel::findQelMember("zoneclass");
    suite::MirrorTable local(f.local(), zones.copy, 1, {"COMP"});
    const Variant first(DateTime::fromParts(2020, 1, 1));
    const Variant second(DateTime::fromParts(2021, 6, 1));
    auto row = [](const char* zone, double distance, const Variant& date, double charge, std::int16_t company) {
        suite::Row r;
        r.values = {Variant(zone), Variant(distance), date, Variant(charge), Variant("EUR"), Variant(company)};
        return r;
    };
    local.insert(row("Z1", 12.5, first, 1, 100));
    local.insert(row("Z1", 12.5, Variant::null(), 2, 100));
    local.insert(row("Z2", 5, first, 3, 100));
    local.insert(row("Z1", 12.5, first, 4, 200));
    local.insert(row("Z1", 12.5, second, 5, 200));
    local.insert(row("Z3", 7, second, 6, 200));
    {
        db::Transaction copy(f.local());
        for (const suite::Row& listed : {row("Z1", 12.5, first, 10, 100), row("Z1", 12.5, Variant::null(), 11, 100),
                                         row("Z2", 5, first, 12, 100), row("Z1", 12.5, first, 13, 100),
                                         row("Z4", 1.25, second, 14, 100), row("Z1", 12.5, Variant::null(), 15, 100)})
            local.replace(listed);
        local.flush();
        copy.commit();
    }
    EXPECT_EQ(f.rows("SELECT comp, czon, dist, ccha FROM zoneclass ORDER BY ccha"),
              (std::vector<std::vector<std::string>>{{"200", "Z1", "12.5", "5"},
                                                     {"200", "Z3", "7", "6"},
                                                     {"100", "Z2", "5", "12"},
                                                     {"100", "Z1", "12.5", "13"},
                                                     {"100", "Z4", "1.25", "14"},
                                                     {"100", "Z1", "12.5", "15"}}));
}

// Many keys listed twice in a table not cleared first: more of them than wait
// at once, so that the gathered rows replace the table's rows in several
// rounds; each key keeps its last record and the rows of keys not listed stay.
TEST_P(QelOnEngine, AFullCopyOfManyKeysListedTwiceKeepsEachLastRecord) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    const qel::QelMember& zones = *qel::findQelMember("zoneclass");
    suite::MirrorTable local(f.local(), zones.copy, 1, {"COMP"});
    const Variant date(DateTime::fromParts(2020, 1, 1));
    auto row = [&](int zone, double charge) {
        suite::Row r;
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
        ASSERT_TRUE(doc.load_string(f.newExport().c_str()));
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

// A consumer that inserts on "I", updates on "M" and deletes on "D": an
// insert of a row it holds, or an update of a row it lacks, is a fault.
void applyAsConsumer(Image& image, const qel::QelMember& member, pugi::xml_node table) {
    for (pugi::xml_node record : table.children()) {
        std::vector<std::string> key;
        for (const std::string& name : member.exportKeys)
            key.push_back(keyText(record.attribute(name.c_str()).value()));
        const std::string status = record.attribute("STATUS").value();
        if (status == "D") {
            image.erase(key);
            continue;
        }
        EXPECT_EQ(image.count(key), status == "I" ? 0u : 1u) << status << " of " << ::testing::PrintToString(key);
        std::map<std::string, std::string> columns;
        for (pugi::xml_node child : record.children())
            columns[child.name()] = child.text().get();
        image[key] = columns;
    }
}

// The ERP stamps a write's changes when the write begins and commits them
// later. Changed-only copies that run while such a write is open see none of
// its changes; the copies after its commit, an audit margin later, bring every
// one of them, and their export files, applied by a consumer that takes "I"
// as an insert and "M" as an update, give the local tables.
TEST_P(QelOnEngine, ChangesOfAnErpWriteOpenDuringTheCopiesReachTableAndExport) {
    SYNC_REQUIRE_ENGINE(GetParam());
    // Long enough for the write to stay open while every table is copied.
    const suitetest::ScopedAuditMargin margin(10);
    QelFixture f(GetParam());
    erp::DemoData data(13);
    data.populate(f.store(), kCompany, 25);
    std::map<std::string, Image> consumer;
    for (const qel::QelMember& member : qel::qelMembers()) {
        const suitetest::Outcome full = f.copyQel(member.copy.dispatchName, 1);
        ASSERT_TRUE(full.complete) << f.logText(member.copy.dispatchName);
        consumer[member.copy.dispatchName] = imageOf(f, member);
    }
    const std::size_t filesBefore = f.exportFiles().size();
    std::int64_t stamp = 0;
    {
        erp::Store::Transaction write(f.store());
        stamp = erp::Store::nowUtc();
        for (const qel::QelMember& member : qel::qelMembers()) {
            const erp::Entity* entity = erp::EntityCatalog::instance().byManagerProgId(member.copy.managerProgId);
            ASSERT_NE(entity, nullptr) << member.copy.managerProgId;
            data.change(f.store(), *entity, kCompany, 3, 4, 2, stamp);
        }
        // Still open a second after its stamps.
        suitetest::waitForErpClock(stamp + 2);
        for (const qel::QelMember& member : qel::qelMembers()) {
            const suitetest::Outcome changed = f.copyQel(member.copy.dispatchName, 2);
            ASSERT_TRUE(changed.complete) << f.logText(member.copy.dispatchName);
            if (member.copy.dispatchName != "erpparameters") {
                EXPECT_EQ(changed.inserted + changed.updated + changed.deleted, 0) << member.copy.dispatchName;
            }
        }
        // The margin covers the write: it commits within it.
        ASSERT_LT(erp::Store::nowUtc(), stamp + margin.seconds());
        write.commit();
    }
    // The company parameters export their record on every run.
    if (f.exportFiles().size() > filesBefore)
        f.newExport();
    suitetest::waitForErpClock(stamp + margin.seconds() + 1);
    for (const qel::QelMember& member : qel::qelMembers()) {
        const std::string& table = member.copy.dispatchName;
        SCOPED_TRACE(table);
        const suitetest::Outcome changed = f.copyQel(table, 2);
        ASSERT_TRUE(changed.complete) << f.logText(table);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(f.newExport().c_str()));
        for (pugi::xml_node element : doc.document_element().children(table.c_str()))
            applyAsConsumer(consumer[table], member, element);
        EXPECT_EQ(consumer[table], imageOf(f, member));
    }
    // Nothing is left for a full copy to bring, except where the full copy
    // lists a narrower range than the audit trail watches (priorities up to
    // 128 against 127, relations up to sequence 999 against 9999).
    for (const qel::QelMember& member : qel::qelMembers()) {
        const std::string& table = member.copy.dispatchName;
        SCOPED_TRACE(table);
        const Image changedOnly = imageOf(f, member);
        ASSERT_TRUE(f.copyQel(table, 1).complete);
        if (table != "priorities" && table != "objectrelations") {
            EXPECT_EQ(changedOnly, imageOf(f, member));
        }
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
        ASSERT_TRUE(doc.load_string(f.newExport().c_str()));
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

    // The later tables hold what a full copy gives, except where the full
    // copy lists a narrower range than the audit trail watches (priorities
    // up to 128 against 127, relations up to sequence 999 against 9999).
    std::map<std::string, Image> changed;
    for (const qel::QelMember& member : qel::qelMembersIII())
        changed[member.copy.dispatchName] = imageOf(f, member);
    reportsOf(f.copyAll(1));
    for (const qel::QelMember& member : qel::qelMembersIII())
        if (member.copy.dispatchName != "priorities" && member.copy.dispatchName != "objectrelations")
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

INSTANTIATE_TEST_SUITE_P(Engines, QelOnEngine, ::testsupport::kAllEngines, ::testsupport::engineTestName);

}  // namespace
}  // namespace qeltest
