#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <sqlite3.h>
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

using automation::Variant;
using testsupport::TestEngine;

constexpr const char* kObjects = "Zt7qQELtscfgObjects";

// The table elements of an export file in document order, each as
// "name[service center] key:STATUS ..." (the record's export key values joined by "/").
std::vector<std::string> elementsOf(const std::string& file) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(file.c_str())) << file;
    std::vector<std::string> elements;
    for (pugi::xml_node table : doc.document_element().children()) {
        std::string text = std::string(table.name()) + "[" + table.attribute("SERVICECENTER").value() + "]";
        for (pugi::xml_node record : table.children()) {
            std::string key;
            for (pugi::xml_attribute attribute : record.attributes())
                if (std::string_view(attribute.name()) != "STATUS")
                    key += (key.empty() ? "" : "/") + std::string(attribute.value());
            text += " " + key + ":" + record.attribute("STATUS").value();
        }
        elements.push_back(text);
    }
    return elements;
}

class QelInstalledBase : public ::testing::TestWithParam<TestEngine> {};

// Configurations group by their own service center, objects by their
// configuration's in the local table; A, B, A and the empty center each keep
// one element, in the order the centers first occur.
TEST_P(QelInstalledBase, ChangedCopiesGroupTheirExportByServiceCenter) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.qelInsert(kConfigurations, {{"ccfg", "C1"}, {"cwoc", "A"}});
    f.qelInsert(kConfigurations, {{"ccfg", "C2"}, {"cwoc", "B"}});
    f.qelInsert(kConfigurations, {{"ccfg", "C'3"}, {"cwoc", "A"}});
    f.qelInsert(kConfigurations, {{"ccfg", "C4"}, {"cwoc", ""}});
    suitetest::nextSecond();
    const suitetest::Outcome configurations = f.copyQel("configurations", 2);
    ASSERT_TRUE(configurations.complete) << f.logText("configurations");
    EXPECT_EQ(elementsOf(f.newExport()),
              (std::vector<std::string>{"configurations[A] C1:I C'3:I", "configurations[B] C2:I",
                                        "configurations[] C4:I"}));

    f.qelInsert(kObjects, {{"ccfg", "C1"}, {"crob", "PUMP"}, {"oseq", std::int32_t(1)}});
    f.qelInsert(kObjects, {{"ccfg", "C2"}, {"crob", "PUMP"}, {"oseq", std::int32_t(2)}});
    f.qelInsert(kObjects, {{"ccfg", "C'3"}, {"crob", "VALVE"}, {"oseq", std::int32_t(3)}});
    f.qelInsert(kObjects, {{"ccfg", "NOWHERE"}, {"crob", "CRANE"}, {"oseq", std::int32_t(4)}});
    f.qelUpdate(kObjects, {{"ccfg", "C1"}, {"crob", "PUMP"}, {"oseq", std::int32_t(1)}, {"desc", "again"}});
    f.qelRemove(kObjects, {{"ccfg", "C2"}, {"crob", "PUMP"}, {"oseq", std::int32_t(2)}});
    suitetest::nextSecond();
    const suitetest::Outcome objects = f.copyQel("objects", 2);
    ASSERT_TRUE(objects.complete) << f.logText("objects");
    EXPECT_EQ(objects.inserted, 4);
    EXPECT_EQ(objects.updated, 1);
    EXPECT_EQ(objects.deleted, 1);
    EXPECT_EQ(elementsOf(f.newExport()),
              (std::vector<std::string>{"objects[A] C1/PUMP/1:I C'3/VALVE/3:I C1/PUMP/1:M",
                                        "objects[B] C2/PUMP/2:I C2/PUMP/2:D", "objects[] NOWHERE/CRANE/4:I"}));
    // A configuration the local table lacks is logged once, and the copy goes on.
    EXPECT_EQ(occurrences(f.logText("objects"), "Verify if configuration table is synchronized"), 1);

    // The run of all Qel tables: each table groups its own records.
    f.qelInsert(kConfigurations, {{"ccfg", "C5"}, {"cwoc", "B"}});
    f.qelInsert(kConfigurations, {{"ccfg", "C6"}, {"cwoc", "A"}});
    f.qelInsert(kConfigurations, {{"ccfg", "C7"}, {"cwoc", ""}});
    f.qelUpdate(kConfigurations, {{"ccfg", "C5"}, {"desc", "again"}});
    f.qelInsert(kObjects, {{"ccfg", "C7"}, {"crob", "PUMP"}, {"oseq", std::int32_t(7)}});
    f.qelInsert(kObjects, {{"ccfg", "C6"}, {"crob", "PUMP"}, {"oseq", std::int32_t(6)}});
    suitetest::nextSecond();
    f.copyAll(2);
    EXPECT_EQ(elementsOf(f.newExport()),
              (std::vector<std::string>{"configurations[B] C5:I C5:M", "configurations[A] C6:I",
                                        "configurations[] C7:I", "objects[] C7/PUMP/7:I", "objects[A] C6/PUMP/6:I"}));
}

// Dates the ERP gives as text: one blank is no date for objects, blanks only
// for a configuration's contract; every other text goes in as it came, on
// either engine, and the contract template is trimmed.
TEST_P(QelInstalledBase, DateTextsAndBlanksAreStoredAsEachMemberSays) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.seed(kObjects, {{"ccfg", "C1"}, {"crob", "PUMP"}, {"oseq", std::int32_t(1)}, {"indt", " "}, {"dldt", "  "},
                      {"wefd", ""}, {"wexd", "2024/05/01"}});
    f.seed(kConfigurations, {{"ccfg", "C1"}, {"efdt", "  "}, {"exdt", " 2024/01/01"}, {"ccte", " T1 "}});
    ASSERT_TRUE(f.copyQel("objects", 1).complete) << f.logText("objects");
    ASSERT_TRUE(f.copyQel("configurations", 1).complete) << f.logText("configurations");
    EXPECT_EQ(f.rows("SELECT indt, dldt, efdt, exdt FROM objects"), (Rows{{"<null>", "  ", "", "2024/05/01"}}));
    EXPECT_EQ(f.rows("SELECT efdt, exdt, ccte FROM configurations"), (Rows{{"<null>", " 2024/01/01", "T1"}}));
}

// One member of each way of re-listing a changed record, with the column only
// a listed record carries.
struct RelistCase {
    const char* table;
    const char* entity;
    erp::FieldList subject;  // the changed record's keys; its first key is "K1"
    erp::FieldList other;    // keys of a record listed before it
    const char* field;       // an always-written field and its column
    const char* column;
    const char* listedField;  // the listed-only field and its column
    const char* listedColumn;
};

const RelistCase kRelistCases[] = {
    {"servicecenters", "Zt7qQELtsmdmServiceCenters", {{"cwoc", "K1"}}, {{"cwoc", "A0"}}, "cwar", "CWAR", "dsca",
     "DSCA"},
    {"servicekits", "Zt7qQELtsmdmServiceKits", {{"cskt", "K1"}}, {{"cskt", "A0"}}, "desc", "DSCA", "dwar", "DSCB"},
    {"configurations", kConfigurations, {{"ccfg", "K1"}}, {{"ccfg", "A0"}}, "desc", "DSCA", "bpds", "BPDS"},
    {"objectrelations",
     "Zt7qQELtscfgObjectRelations",
     {{"ccfg", "K1"}, {"crop", "P"}, {"osqp", std::int32_t(2)}, {"cver", std::int32_t(3)}, {"posi", std::int32_t(4)},
      {"sern", std::int32_t(5)}},
     {{"ccfg", "A0"}, {"crop", "P"}, {"osqp", std::int32_t(2)}, {"cver", std::int32_t(3)}, {"posi", std::int32_t(4)},
      {"sern", std::int32_t(5)}},
     "croc",
     "CROC",
     "cser",
     "CSER"},
};

erp::FieldList with(erp::FieldList fields, std::string_view code, const std::string& value) {
    fields.emplace_back(code, value);
    return fields;
}

class QelRelistAnswers : public ::testing::TestWithParam<std::tuple<TestEngine, int>> {};

// A changed record listed once more: found, its listed-only column comes from
// the listing; no record (an empty listing, Nothing, or a record of other
// keys) leaves the stored value, and a new row without it.
TEST_P(QelRelistAnswers, FillsTheListedOnlyColumnOnlyFromTheChangedRecordItself) {
    const auto [engine, index] = GetParam();
    SYNC_REQUIRE_ENGINE(engine);
    const RelistCase& c = kRelistCases[index];
    QelFixture f(engine);
    f.seed(c.entity, with(with(c.other, c.field, "other"), c.listedField, "other listed"));
    f.seed(c.entity, with(with(c.subject, c.field, "D0"), c.listedField, "L0"));
    ASSERT_TRUE(f.copyQel(c.table, 1).complete) << f.logText(c.table);
    const std::string select = std::string("SELECT ") + c.column + ", " + c.listedColumn + " FROM " + c.table +
                               " WHERE " + c.subject.front().first.data() + " = 'K1'";
    ASSERT_EQ(f.rows(select), (Rows{{"D0", "L0"}}));

    struct Round {
        const char* answer;
        const char* listed;  // the listed-only column after the round
    } rounds[] = {{"", "L1"}, {"empty", "L1"}, {"nothing", "L1"}, {"unbounded", "L1"}, {"", "L5"}};
    for (int r = 0; r < static_cast<int>(std::size(rounds)); ++r) {
        SCOPED_TRACE(std::string("answer ") + rounds[r].answer);
        const std::string always = "D" + std::to_string(r + 1), listed = "L" + std::to_string(r + 1);
        f.store().clearFaults();
        if (*rounds[r].answer)
            f.store().addFault({"List", 1, 0, "", rounds[r].answer});
        f.qelUpdate(c.entity, with(with(c.subject, c.field, always), c.listedField, listed));
        suitetest::nextSecond();
        const suitetest::Outcome changed = f.copyQel(c.table, 2);
        ASSERT_TRUE(changed.complete) << f.logText(c.table);
        EXPECT_EQ(changed.updated, 1);
        EXPECT_EQ(f.rows(select), (Rows{{always, rounds[r].listed}}));
        const std::string file = f.newExport();
        EXPECT_NE(file.find(std::string("<") + c.listedColumn + ">" + rounds[r].listed + "</"), std::string::npos)
            << file;
    }

    // A new record the listing does not give back: its row has no listed-only value.
    f.store().clearFaults();
    f.store().addFault({"List", 1, 0, "", "nothing"});
    erp::FieldList fresh = c.subject;
    fresh.front().second = Variant("K2");
    f.qelInsert(c.entity, with(with(fresh, c.field, "new"), c.listedField, "never"));
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel(c.table, 2).complete) << f.logText(c.table);
    EXPECT_EQ(f.rows(std::string("SELECT ") + c.column + ", " + c.listedColumn + " FROM " + c.table + " WHERE " +
                     c.subject.front().first.data() + " = 'K2'"),
              (Rows{{"new", "<null>"}}));
}

// Service centers and service types replace the whole table: a full copy
// leaves only the rows listed for the job's company. The others replace the
// company's rows, and other companies' rows of a listed key.
TEST_P(QelInstalledBase, WholeTableMarkingRemovesOtherCompaniesRowsOnlyWhereTheMemberSaysSo) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    const struct {
        const char* table;
        const char* entity;
        const char* field;
        const char* column;
        bool wholeTable;
    } cases[] = {{"servicecenters", "Zt7qQELtsmdmServiceCenters", "cwoc", "cwoc", true},
                 {"servicetypes", "DorvoServiceTypes", "cstp", "cstp", true},
                 {"reasons", "DorvoReasons", "cdis", "cdis", false},
                 {"priorities", "DorvoPriorities", "prio", "prio", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // The first key is the one the ERP lists for company 100.
        const std::vector<Variant> keys = std::string_view(c.field) == "prio"
                                              ? std::vector<Variant>{std::int32_t(5), std::int32_t(7), std::int32_t(9)}
                                              : std::vector<Variant>{"S1", "T2", "T3"};
        f.seed(c.entity, {{c.field, keys.front()}});
        for (const Variant& key : keys)
            f.local().Execute(std::string("INSERT INTO ") + c.table + " (comp, " + c.column +
                                  ", upd_flag) VALUES (200, ?, 0)",
                              {key});
        // A row of the job's company the ERP no longer lists.
        f.local().Execute(std::string("INSERT INTO ") + c.table + " (comp, " + c.column + ", upd_flag) VALUES (100, ?, 0)",
                          {keys.back()});
        ASSERT_TRUE(f.copyQel(c.table, 1).complete) << f.logText(c.table);
        // The listed key of company 200 gives way in every case.
        EXPECT_EQ(f.rows(std::string("SELECT comp FROM ") + c.table + " WHERE comp = 200").size(),
                  c.wholeTable ? 0u : 2u);
        EXPECT_EQ(f.rows(std::string("SELECT ") + c.column + " FROM " + c.table + " WHERE comp = 100"),
                  (Rows{{keys.front().toString()}}));
    }
}

// The company parameters: one row for the job's company in both copy
// methods, an inserted record in the export of every changed-data run, the
// five discount levels from the first level's control.
TEST_P(QelInstalledBase, CompanyParametersReplaceTheTableInBothCopyMethods) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.seed(kCompanyParameters, {{"trmd", std::int32_t(2)},
                                {"ccur", "EUR"},
                                {"nmdl", std::int32_t(3)},
                                {"slv1", std::int32_t(1)},
                                {"slv2", std::int32_t(2)},
                                {"slv5", std::int32_t(5)},
                                {"untd", "  "}});
    f.local().Execute("INSERT INTO erpparameters (comp, trmd, upd_flag) VALUES (200, 9, 0)");
    f.local().Execute("INSERT INTO erpparameters (comp, trmd, upd_flag) VALUES (100, 8, 0)");
    const std::string row = "SELECT comp, trmd, ccur, slv1, slv2, slv3, slv4, slv5, untd FROM erpparameters";
    const Rows expected{{"100", "2", "EUR", "1", "1", "1", "1", "1", "  "}};

    // Like every copy, it leaves no last update time after its settled time.
    const suitetest::ScopedAuditMargin hour(3600);
    const std::int64_t before = automation::DateTime::utcNow().seconds();
    const suitetest::Outcome full = f.copyQel("erpparameters", 1);
    ASSERT_TRUE(full.complete) << f.logText("erpparameters");
    EXPECT_EQ(full.inserted, 1);
    const std::optional<automation::DateTime> lutm =
        automation::DateTime::parse(f.value("SELECT lutm FROM tstables WHERE tablename = 'erpparameters'"));
    ASSERT_TRUE(lutm);
    EXPECT_LE(lutm->toUtc().seconds(), automation::DateTime::utcNow().seconds() - 3600);
    EXPECT_GE(lutm->toUtc().seconds(), before - 3600);
    EXPECT_EQ(f.rows(row), expected);
    EXPECT_TRUE(f.exportFiles().empty());
    EXPECT_NE(f.logText("erpparameters").find("1 records Inserted"), std::string::npos);

    // Nothing changed in the ERP, and still an export on every changed-data run.
    for (int run = 0; run < 2; ++run) {
        const suitetest::Outcome changed = f.copyQel("erpparameters", 2);
        ASSERT_TRUE(changed.complete) << f.logText("erpparameters");
        EXPECT_EQ(f.rows(row), expected);
        const std::string file = f.newExport();
        EXPECT_EQ(elementsOf(file), std::vector<std::string>{"erpparameters[] 2:I"});
        EXPECT_NE(file.find("<SLV5>1</SLV5>"), std::string::npos) << file;
    }
}

TEST_P(QelInstalledBase, CompanyParametersKeepTheOldRowWhenTheCopyFailsOrTheErpHasNone) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.local().Execute("INSERT INTO erpparameters (comp, trmd, upd_flag) VALUES (200, 9, 0)");
    const Rows old{{"200", "9"}};
    const std::string row = "SELECT comp, trmd FROM erpparameters";

    // No record in the ERP: nothing changes, no file, no lutm.
    for (std::int16_t method : {1, 2}) {
        const suitetest::Outcome none = f.copyQel("erpparameters", method);
        EXPECT_TRUE(none.complete);
        EXPECT_EQ(none.inserted, 0);
        EXPECT_EQ(f.rows(row), old);
    }
    EXPECT_TRUE(f.exportFiles().empty());
    EXPECT_EQ(f.value("SELECT lutm FROM tstables WHERE tablename = 'erpparameters'"), "<null>");

    f.seed(kCompanyParameters, {{"trmd", std::int32_t(2)}});
    // A getter that fails after the old rows were deleted.
    f.store().addFault({"getDiscountFromPriceBook", 1, 77, "Bridge lost"});
    const suitetest::Outcome failed = f.copyQel("erpparameters", 1);
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(f.rows(row), old);
    EXPECT_NE(f.logText("erpparameters").find("QEL - Copy Company Parameters"), std::string::npos);
    f.store().clearFaults();

    // The export folder missing: 2030, raised again as 2130.
    f.setDirectories(Variant((f.dir().path() / "nowhere").string()), Variant("/master"));
    EXPECT_TRUE(f.copyQel("erpparameters", 2).failed);
    EXPECT_EQ(f.rows(row), old);
    EXPECT_NE(f.logText("erpparameters").find("\"QEL - Copy Company Parameters\",\" Could not initialize XML\""),
              std::string::npos)
        << f.logText("erpparameters");
}

// The ERP's records of an entity grown from the one record with the key
// values `seedKey` to `count` records in one statement: record i (from 1)
// takes the SQL expressions of i given for some fields, the seed's values
// for the others.
void enlarge(QelFixture& f, const erp::Entity& entity, const std::string& seedKey, int count,
             const std::map<std::string, std::string>& fieldsOfI) {
    std::string columns = "company";
    for (const auto& field : entity.fields()) {
        const auto found = fieldsOfI.find(std::string(field.code));
        columns += ", " + (found == fieldsOfI.end() ? "\"" + std::string(field.code) + "\"" : found->second);
    }
    const std::string firstKey(entity.field(entity.keyFields().front()).code);
    const std::string sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                            std::to_string(count - 1) + ") INSERT INTO \"" + entity.tableName() + "\" SELECT " +
                            columns + " FROM \"" + entity.tableName() + "\", n WHERE \"" + firstKey + "\" = '" +
                            seedKey + "'";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(f.store().path().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    sqlite3_free(error);
    sqlite3_close(db);
}

// The ERP's keys of the company and the local table's, each joined by "/", sorted alike.
std::vector<std::string> erpKeys(QelFixture& f, const erp::Entity& entity) {
    std::vector<std::string> keys;
    for (const erp::Values& values : f.store().allKeys(entity, kCompany)) {
        std::string key;
        for (const Variant& value : values)
            key += (key.empty() ? "" : "/") + value.toString();
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<std::string> localKeys(QelFixture& f, const std::string& sql) {
    std::vector<std::string> keys;
    for (const std::vector<std::string>& row : f.rows(sql)) {
        std::string key;
        for (const std::string& value : row)
            key += (key.empty() ? "" : "/") + value;
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A list object's records are read by a 16-bit index, so a listing of more
// records than it reaches is read in parts by key ranges: full and
// changed-only copies of configurations and of objects past 32,767 records
// end equal to the ERP.
struct LargeList {
    const char* entity;
    const char* table;
    const char* keyColumns;
    std::map<std::string, std::string> fieldsOfI;
    erp::FieldList seedKeys;
    erp::FieldList added;
};

TEST_P(QelInstalledBase, ListsPastASixteenBitIndexAreCopiedWholeInParts) {
    SYNC_REQUIRE_ENGINE(GetParam());
    const suitetest::ScopedAuditMargin none(0);
    const LargeList cases[] = {
        {kConfigurations, "configurations", "ccfg", {{"ccfg", "printf('C%05d', i)"}}, {{"ccfg", "C00000"}},
         {{"ccfg", "C99999"}}},
        {kObjects,
         "objects",
         "ccfg, crob, oseq",
         {{"ccfg", "printf('C%05d', i / 10)"}, {"crob", "printf('O%05d', i)"}},
         {{"ccfg", "C00000"}, {"crob", "O00000"}, {"oseq", 1}},
         {{"ccfg", "C99999"}, {"crob", "O99999"}, {"oseq", 1}}},
    };
    constexpr int kRecords = 33010;
    for (const LargeList& c : cases) {
        SCOPED_TRACE(c.table);
        QelFixture f(GetParam());
        const erp::Entity& entity = f.entity(c.entity);
        f.store().insertWithoutAudit(entity, kCompany, erp::Store::makeRecord(entity, c.seedKeys));
        enlarge(f, entity, "C00000", kRecords, c.fieldsOfI);
        const std::string keys = std::string("SELECT ") + c.keyColumns + " FROM " + c.table;

        const auto started = std::chrono::steady_clock::now();
        const suitetest::Outcome full = f.copyQel(c.table, 1);
        std::cout << c.table << ": full copy of " << kRecords << " records in "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() << " s\n";
        ASSERT_TRUE(full.complete) << f.logText(c.table);
        EXPECT_EQ(full.inserted, kRecords);
        EXPECT_EQ(localKeys(f, keys), erpKeys(f, entity));

        // Changes at both ends of the key range and past it.
        const erp::Values last = f.store().keysAt(entity, kCompany, kRecords - 1);
        erp::Values record = f.store().find(entity, kCompany, last).value();
        record[static_cast<std::size_t>(entity.fieldByCode("desc"))] = Variant("changed");
        f.store().update(entity, kCompany, record);
        f.store().remove(entity, kCompany, f.store().keysAt(entity, kCompany, 0));
        f.store().insert(entity, kCompany, erp::Store::makeRecord(entity, c.added));
        const suitetest::Outcome changed = f.copyQel(c.table, 2);
        ASSERT_TRUE(changed.complete) << f.logText(c.table);
        EXPECT_EQ(localKeys(f, keys), erpKeys(f, entity));
        EXPECT_EQ(f.value(std::string("SELECT COUNT(*) FROM ") + c.table + " WHERE dsca = 'changed'"), "1");
    }
}

// Where no record the index reaches gives a bound (all share the first
// configuration), that configuration's objects are listed by themselves: the
// index reaches 32,768 of them, so 32,768 objects of one configuration
// followed by others are copied whole by full and changed-only copies, while
// 32,769 fail the full copy naming that configuration, the table keeping its
// rows.
TEST_P(QelInstalledBase, ObjectsOfOneConfigurationAreCopiedAsFarAsTheIndexReaches) {
    SYNC_REQUIRE_ENGINE(GetParam());
    const suitetest::ScopedAuditMargin none(0);
    for (const int ofOne : {32768, 32769}) {
        SCOPED_TRACE(ofOne);
        QelFixture f(GetParam());
        const erp::Entity& objects = f.entity(kObjects);
        f.store().insertWithoutAudit(
            objects, kCompany, erp::Store::makeRecord(objects, {{"ccfg", "C1"}, {"crob", "O00000"}, {"oseq", 1}}));
        enlarge(f, objects, "C1", ofOne, {{"crob", "printf('O%05d', i)"}});
        // Configurations next to "C1" in either order: the next part starts
        // right after it, before "C1" with a trailing blank, "C1" DEL, and so
        // on; also before "C1" with the character of code 0 (the ERP takes it
        // in a key) or 1, which no copy stores (the export cannot spell them)
        // but each names in the log.
        const std::vector<std::string> neighbours{"C", "C1 ", "c1", "C10", "\xc3\x9c", "C2", "C1\x7f"};
        const std::vector<std::string> unstored{std::string("C1\0", 3), "C1\x01"};
        for (const std::vector<std::string>* keys : {&neighbours, &unstored})
            for (const std::string& neighbour : *keys)
                for (const char* object : {"O00000", "O00001"})
                    f.store().insertWithoutAudit(
                        objects, kCompany,
                        erp::Store::makeRecord(objects, {{"ccfg", neighbour}, {"crob", object}, {"oseq", 1}}));
        const auto storedKeys = [&] {
            std::vector<std::string> keys = erpKeys(f, objects);
            std::erase_if(keys, [](const std::string& key) { return key.starts_with("C1\x01") || key[2] == '\0'; });
            return keys;
        };
        f.local().Execute("INSERT INTO objects (comp, ccfg, crob, oseq, upd_flag) VALUES (100, 'KEPT', 'K', 1, 0)");
        const std::string keys = "SELECT ccfg, crob, oseq FROM objects";
        const suitetest::Outcome full = f.copyQel("objects", 1);
        if (ofOne > 32768) {
            EXPECT_TRUE(full.failed);
            EXPECT_NE(f.logText("objects").find("more than 32768 Objects records under the key value 'C1', more "
                                                "than the 16-bit index of its list object reaches"),
                      std::string::npos)
                << f.logText("objects");
            EXPECT_EQ(f.rows("SELECT ccfg FROM objects"), (Rows{{"KEPT"}}));
            continue;
        }
        ASSERT_TRUE(full.complete) << f.logText("objects");
        EXPECT_EQ(full.inserted, ofOne + 2 * static_cast<int>(neighbours.size()));
        EXPECT_EQ(localKeys(f, keys), storedKeys());
        for (const char* spelled : {"key 'C1\\x00'", "key 'C1\\x01'"})
            EXPECT_NE(f.logText("objects").find(spelled), std::string::npos) << spelled << f.logText("objects");

        suitetest::nextSecond();
        f.store().remove(objects, kCompany, f.store().keysAt(objects, kCompany, 0));
        f.store().insert(objects, kCompany,
                         erp::Store::makeRecord(objects, {{"ccfg", "C1"}, {"crob", "O99999"}, {"oseq", 1}}));
        f.store().insert(objects, kCompany,
                         erp::Store::makeRecord(objects, {{"ccfg", "C3"}, {"crob", "O00000"}, {"oseq", 1}}));
        const suitetest::Outcome changed = f.copyQel("objects", 2);
        ASSERT_TRUE(changed.complete) << f.logText("objects");
        EXPECT_EQ(localKeys(f, keys), storedKeys());
    }
}

// A part ends below a bound cut from a key at its end; the cut comes only
// before the character of code 127, so keys that begin beyond ASCII ("Ü",
// "Ö") bound a part as well as others: configuration lists whose record at
// the last index (32,767) begins so are copied whole by full and changed-only
// copies, also when the next part begins beyond ASCII too.
TEST_P(QelInstalledBase, AConfigurationListSplitsAtAKeyBeginningBeyondAscii) {
    SYNC_REQUIRE_ENGINE(GetParam());
    const suitetest::ScopedAuditMargin none(0);
    struct Split {
        const char* plain;
        int plainCount;
        const char* beyond;
        int beyondCount;
    };
    for (const Split& c : {Split{"C", 32000, "\xc3\x9c", 1000}, Split{"A", 20000, "\xc3\x96", 20000}}) {
        SCOPED_TRACE(c.beyond);
        QelFixture f(GetParam());
        const erp::Entity& configurations = f.entity(kConfigurations);
        for (const auto& [prefix, count] : {std::pair{std::string(c.plain), c.plainCount},
                                            std::pair{std::string(c.beyond), c.beyondCount}}) {
            f.store().insertWithoutAudit(configurations, kCompany,
                                         erp::Store::makeRecord(configurations, {{"ccfg", prefix + "00000"}}));
            enlarge(f, configurations, prefix + "00000", count, {{"ccfg", "printf('" + prefix + "%05d', i)"}});
        }
        const std::string keys = "SELECT ccfg FROM configurations";
        const suitetest::Outcome full = f.copyQel("configurations", 1);
        ASSERT_TRUE(full.complete) << f.logText("configurations");
        EXPECT_EQ(full.inserted, c.plainCount + c.beyondCount);
        EXPECT_EQ(localKeys(f, keys), erpKeys(f, configurations));

        // The record at the split point changed, the first removed, new ones beyond ASCII.
        suitetest::nextSecond();
        const erp::Values atSplit = f.store().keysAt(configurations, kCompany, 32767);
        erp::Values record = f.store().find(configurations, kCompany, atSplit).value();
        record[static_cast<std::size_t>(configurations.fieldByCode("desc"))] = Variant("changed");
        f.store().update(configurations, kCompany, record);
        f.store().remove(configurations, kCompany, f.store().keysAt(configurations, kCompany, 0));
        {
            erp::Store::Transaction transaction(f.store());
            for (int i = 0; i < 200; ++i)
                f.store().insert(configurations, kCompany,
                                 erp::Store::makeRecord(configurations, {{"ccfg", "\xc3\x84" + std::to_string(i)}}));
            transaction.commit();
        }
        const suitetest::Outcome changed = f.copyQel("configurations", 2);
        ASSERT_TRUE(changed.complete) << f.logText("configurations");
        EXPECT_EQ(localKeys(f, keys), erpKeys(f, configurations));
        EXPECT_EQ(f.value("SELECT COUNT(*) FROM configurations WHERE dsca = 'changed'"), "1");
    }
}

// The ERP's key bounds compare by its key order, in which the character of
// code 127 ranks above every other, while the list may follow byte order.
// A part whose last reachable record (index 32,767) holds that character
// ("B" DEL), or lies after one in the list ("B" umlaut after "B" DEL), must
// neither lose the records that follow it in the list but lie below it in key
// order, nor read twice those that precede it but lie above it; a part whose
// first listed record holds it ("A" DEL before "A" umlaut) splits at its
// lowest key rather than failing.
TEST_P(QelInstalledBase, APartEndingAtAKeyWithCode127LosesNoKeyThatFollowsIt) {
    SYNC_REQUIRE_ENGINE(GetParam());
    const suitetest::ScopedAuditMargin none(0);
    const struct {
        const char* prefix;  // of the many keys
        int count;
        std::vector<std::string> others;
    } cases[] = {
        // Plain keys before "B" DEL: 32,767 put it at the last index, 32,766
        // put "B" umlaut there.
        {"A", 32767, {"B\x7f", "B\xc3\xa4", "C"}},
        {"A", 32766, {"B\x7f", "B\xc3\xa4", "C"}},
        // "A" DEL lists first but ranks above every "A" umlaut after it: the
        // part splits at the lowest key, not the first listed one.
        {"A\xc3\x84", 32800, {"A\x7f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + " " + std::to_string(c.count));
        QelFixture f(GetParam());
        const erp::Entity& configurations = f.entity(kConfigurations);
        const std::string first = std::string(c.prefix) + "00000";
        f.store().insertWithoutAudit(configurations, kCompany,
                                     erp::Store::makeRecord(configurations, {{"ccfg", first}}));
        enlarge(f, configurations, first, c.count, {{"ccfg", "printf('" + std::string(c.prefix) + "%05d', i)"}});
        for (const std::string& key : c.others)
            f.store().insertWithoutAudit(configurations, kCompany,
                                         erp::Store::makeRecord(configurations, {{"ccfg", key}}));
        const suitetest::Outcome full = f.copyQel("configurations", 1);
        ASSERT_TRUE(full.complete) << f.logText("configurations");
        EXPECT_EQ(full.inserted, c.count + static_cast<int>(c.others.size()));
        EXPECT_EQ(localKeys(f, "SELECT ccfg FROM configurations"), erpKeys(f, configurations));
    }
}

// The index reaches 32,768 records (indexes 0 to 32,767): 32,767 objects of
// one configuration followed by others are copied whole, in one part or in
// two split after them.
TEST_P(QelInstalledBase, ThirtyTwoThousandSevenHundredSixtySevenObjectsOfOneConfigurationAreCopied) {
    SYNC_REQUIRE_ENGINE(GetParam());
    if (GetParam() != TestEngine::SQLite)
        GTEST_SKIP() << "the listing is read before the local database is written: one engine shows it";
    const suitetest::ScopedAuditMargin none(0);
    for (const int others : {1, 2}) {
        SCOPED_TRACE(others);
        QelFixture f(GetParam());
        const erp::Entity& objects = f.entity(kObjects);
        f.store().insertWithoutAudit(
            objects, kCompany, erp::Store::makeRecord(objects, {{"ccfg", "C1"}, {"crob", "O00000"}, {"oseq", 1}}));
        enlarge(f, objects, "C1", 32767, {{"crob", "printf('O%05d', i)"}});
        for (int i = 0; i < others; ++i)
            f.store().insertWithoutAudit(
                objects, kCompany,
                erp::Store::makeRecord(objects, {{"ccfg", "C2"}, {"crob", "O0000" + std::to_string(i)}, {"oseq", 1}}));
        const suitetest::Outcome full = f.copyQel("objects", 1);
        ASSERT_TRUE(full.complete) << f.logText("objects");
        EXPECT_EQ(f.value("SELECT COUNT(*) FROM objects"), std::to_string(32767 + others));
        EXPECT_EQ(localKeys(f, "SELECT ccfg, crob, oseq FROM objects"), erpKeys(f, objects));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, QelInstalledBase, ::testsupport::kAllEngines, ::testsupport::engineTestName);
INSTANTIATE_TEST_SUITE_P(Members, QelRelistAnswers,
                         ::testing::Combine(::testsupport::kAllEngines,
                                            ::testing::Range(0, static_cast<int>(std::size(kRelistCases)))),
                         [](const auto& info) {
                             return testsupport::engineName(std::get<0>(info.param)) +
                                    std::string(kRelistCases[std::get<1>(info.param)].table);
                         });

}  // namespace
}  // namespace qeltest
