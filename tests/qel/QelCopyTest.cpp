#include <gtest/gtest.h>

#include <map>
#include <pugixml.hpp>

#include "common/db/Statement.h"
#include "common/erp/DemoData.h"
#include "common/erp/Entity.h"
#include "copy_server/qel/QelExport.h"
#include "copy_server/qel/QelMember.h"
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

// What the consumer of the export does with one table element.
void replay(Image& image, const qel::QelMember& member, pugi::xml_node table) {
    for (pugi::xml_node record : table.children()) {
        std::vector<std::string> key;
        for (const std::string& name : member.exportKeys)
            key.push_back(record.attribute(name.c_str()).value());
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
        pugi::xml_node table = doc.document_element().child(member.copy.dispatchName.c_str());
        ASSERT_TRUE(table);
        const auto counts = statusCounts(table);
        EXPECT_EQ(counts.count("D") ? counts.at("D") : 0, changed.deleted);
        replay(image, member, table);
        EXPECT_EQ(image, imageOf(f, member));
    }
}

// Job 128: each table's changes under its own element of one file, and every
// table's lutm moved only where the run found it.
TEST_P(QelOnEngine, TheRunOfAllTablesWritesOneFileAndMovesEachLutm) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate"}});
    ASSERT_EQ(f.copyAll(1).back(), "done");
    const std::string before = f.lutm("paymentmodes");
    suitetest::nextSecond();
    f.qelUpdate(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate 2"}});
    f.qelInsert("Zt7qQELtsmdmPaymentModes", {{"mpay", "CASH"}, {"desc", " Cash "}});
    suitetest::nextSecond();
    const Events events = f.copyAll(2);
    ASSERT_EQ(events.size(), 19u);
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
