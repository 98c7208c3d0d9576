#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "common/automation/DateTime.h"
#include "common/erp/DemoData.h"
#include "common/erp/Entity.h"
#include "common/erp/QelEntities.h"
#include "tests/qel/QelFixture.h"
#include "tests/support/EngineTest.h"

namespace qeltest {
namespace {

using automation::DateTime;
using testsupport::TestEngine;

constexpr const char* kCompanies = "Zt7qQELtcemmCompanies";
constexpr const char* kRates = "Zt7qQELtcmcsCurrencyRates";
constexpr const char* kSchedules = "Zt7qQELtdpcgDiscountSchedules";
constexpr const char* kDefinitions = "Zt7qQELtdpcgMatrixDefinitions";
constexpr const char* kServiceEmployees = "Zt7qQELtsmdmEmployees";
constexpr const char* kTaxRates = "Zt7qQELtssocTaxRates";

// The dispatch names of the twenty tables, in run order (ids 28 to 47).
const std::vector<std::string> kTables{
    "serviceareas",          "creditrating",      "currencies",        "conversionfactors",
    "currencyrates",         "discountschedulecodes", "discountschedules", "distancezones",
    "employees",             "serviceemployees",  "hourlylabortype",   "referenceactivitylabor",
    "referenceactivitymaterial", "matrixdefinitions", "matrixsequences", "pricebooks",
    "objectgroup",           "pricediscountmatrices", "taxrates",       "productcategorytaxmatrix"};

Rows sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

void seedCompany(QelFixture& f, const char* rateType = "SAL") {
    f.seed(kCompanies, {{"comp", std::int16_t(kCompany)}, {"rtyp", rateType}});
}

class QelPricingOnEngine : public ::testing::TestWithParam<TestEngine> {};

// Any mix of ERP changes and changed-only copies, changes of the company's
// rate type among them, leaves each table as a fresh full copy of the ERP's
// data leaves it (a Qel full copy replaces the company's rows).
TEST_P(QelPricingOnEngine, ChangedOnlyCopiesEndWhereAFullCopyEnds) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    erp::DemoData data(23);
    data.populate(f.store(), kCompany, 30);
    for (const std::string& table : kTables)
        ASSERT_TRUE(f.copyQel(table, 1).complete) << table << f.logText(table);
    for (int round = 0; round < 2; ++round) {
        suitetest::nextSecond();
        for (const erp::EntityDescriptor& descriptor : erp::qelEntitiesII())
            data.change(f.store(), f.entity(std::string(descriptor.name)), kCompany, 3, 5, 2);
        // The company's sales rate type changes, and back.
        f.qelUpdate(kCompanies, {{"comp", std::int16_t(kCompany)}, {"rtyp", round == 0 ? "PUR" : "SAL"}});
        suitetest::nextSecond();
        for (const std::string& table : kTables) {
            const suitetest::Outcome changed = f.copyQel(table, 2);
            ASSERT_TRUE(changed.complete) << table << f.logText(table);
        }
    }
    std::map<std::string, Rows> changedOnly;
    for (const std::string& table : kTables)
        changedOnly[table] = sorted(f.rows("SELECT * FROM " + table));
    for (const std::string& table : kTables) {
        ASSERT_TRUE(f.copyQel(table, 1).complete) << table;
        EXPECT_EQ(changedOnly[table], sorted(f.rows("SELECT * FROM " + table))) << table;
    }
}

// Dated keys are found again for update and delete: a leap day, the ends of
// the range both copies take (from 1970, so 1971 too, to 2038-01-19
// 08:44:07); an empty date lies outside it.
TEST_P(QelPricingOnEngine, DateKeysRoundTrip) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    seedCompany(f);
    const DateTime leapDay = DateTime::fromParts(2024, 2, 29);
    const DateTime first = DateTime::fromParts(1972, 1, 1);
    const DateTime last = DateTime::fromParts(2038, 1, 19, 8, 44, 7);
    const DateTime early = DateTime::fromParts(1971, 6, 1, 12, 0, 0);
    const DateTime empty = DateTime::fromParts(1900, 1, 1);
    for (const DateTime& date : {leapDay, first, last, early, empty})
        f.seed(kRates, {{"bcur", "EUR"}, {"ccur", "USD"}, {"rtyp", "SAL"}, {"stdt", date}, {"rate", 1.5}});
    f.seed(kRates, {{"bcur", "EUR"}, {"ccur", "USD"}, {"rtyp", "PUR"}, {"stdt", leapDay}, {"rate", 9.0}});

    const suitetest::Outcome full = f.copyQel("currencyrates", 1);
    ASSERT_TRUE(full.complete) << f.logText("currencyrates");
    EXPECT_EQ(full.inserted, 4);
    EXPECT_EQ(f.rows("SELECT stdt, rate FROM currencyrates ORDER BY stdt"),
              (Rows{{early.toText(), "1.5"}, {first.toText(), "1.5"}, {leapDay.toText(), "1.5"}, {last.toText(), "1.5"}}));

    suitetest::nextSecond();
    for (const DateTime& date : {leapDay, first, last, early, empty})
        f.qelUpdate(kRates, {{"bcur", "EUR"}, {"ccur", "USD"}, {"rtyp", "SAL"}, {"stdt", date}, {"rate", 2.5}});
    suitetest::nextSecond();
    const suitetest::Outcome changed = f.copyQel("currencyrates", 2);
    ASSERT_TRUE(changed.complete) << f.logText("currencyrates");
    EXPECT_EQ(changed.updated, 4);
    EXPECT_EQ(changed.inserted, 0);
    EXPECT_EQ(f.value("SELECT count(*) FROM currencyrates WHERE rate = 2.5"), "4");
    const std::string written = records(f.newExport(), "currencyrates");
    EXPECT_EQ(occurrences(written, "<BCUR BCUR=\"EUR\" CCUR=\"USD\" STDT=\""), 4) << written;
    EXPECT_EQ(occurrences(written, "STATUS=\"M\""), 4) << written;

    suitetest::nextSecond();
    f.qelRemove(kRates, {{"bcur", "EUR"}, {"ccur", "USD"}, {"rtyp", "SAL"}, {"stdt", leapDay}});
    f.qelRemove(kRates, {{"bcur", "EUR"}, {"ccur", "USD"}, {"rtyp", "SAL"}, {"stdt", last}});
    suitetest::nextSecond();
    const suitetest::Outcome removed = f.copyQel("currencyrates", 2);
    ASSERT_TRUE(removed.complete) << f.logText("currencyrates");
    EXPECT_EQ(removed.deleted, 2);
    EXPECT_EQ(f.rows("SELECT stdt FROM currencyrates ORDER BY stdt"), (Rows{{early.toText()}, {first.toText()}}));
    // A deleted rate's element is named after its currency; its date is
    // spelled as the rate's "I" and "M" elements spell it.
    EXPECT_EQ(records(f.newExport(), "currencyrates"),
              "<CCUR CCUR=\"USD\" BCUR=\"EUR\" STDT=\"2024-02-29 00:00:00\" STATUS=\"D\"/>"
              "<CCUR CCUR=\"USD\" BCUR=\"EUR\" STDT=\"2038-01-19 08:44:07\" STATUS=\"D\"/>");
}

// A deleted record's date keys: the currency rates spell them as their "I"
// and "M" elements do; the matrix sequences, price books and tax matrix in
// the form of JavaDateToText (year/month/day without leading zeros).
TEST_P(QelPricingOnEngine, EachDateKeyedDeletionSpellsItsDatesInItsTablesForm) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    seedCompany(f);
    const DateTime effective = DateTime::fromParts(2022, 2, 1, 4, 32, 22);
    const DateTime expiry = DateTime::fromParts(2023, 12, 31, 23, 59, 7);
    const struct {
        const char* table;
        const char* entity;
        erp::FieldList record;
        const char* written;  // the start of its "I" element
        const char* deleted;
    } cases[] = {
        {"currencyrates", kRates,
         {{"bcur", "EUR"}, {"ccur", "USD"}, {"rtyp", "SAL"}, {"stdt", effective}, {"rate", 1.5}},
         "<BCUR BCUR=\"EUR\" CCUR=\"USD\" STDT=\"2022-02-01 04:32:22\" STATUS=\"I\">",
         "<CCUR CCUR=\"USD\" BCUR=\"EUR\" STDT=\"2022-02-01 04:32:22\" STATUS=\"D\"/>"},
        {"matrixsequences", "Zt7qQELtdpcgMatrixSequences",
         {{"maty", std::int16_t(1)}, {"malv", std::int16_t(2)}, {"mase", std::int32_t(3)}, {"efdt", effective},
          {"made", "MD1"}},
         "<MATY MATY=\"1\" MALV=\"2\" MASE=\"3\" EFDT=\"2022-02-01 04:32:22\" STATUS=\"I\">",
         "<MATY MATY=\"1\" MALV=\"2\" MASE=\"3\" EFDT=\"2022/2/1 4:32:22\" STATUS=\"D\"/>"},
        {"pricebooks", "Zt7qQELtdpcgPriceBooks",
         {{"pbor", std::int16_t(1)}, {"prbk", "PB1"}, {"item", "IT1"}, {"curn", "EUR"}, {"miqt", 2.5},
          {"efdt", effective}},
         "<PRBK PRBK=\"PB1\" ITEM=\"IT1\" CURN=\"EUR\" MIQT=\"2.5\" EFDT=\"2022-02-01 04:32:22\" STATUS=\"I\">",
         "<PRBK PRBK=\"PB1\" ITEM=\"IT1\" CURN=\"EUR\" MIQT=\"2.5\" EFDT=\"2022/2/1 4:32:22\" STATUS=\"D\"/>"},
        {"productcategorytaxmatrix", "Zt7qQELtccomProductCategoryTaxMatrix",
         {{"pcat", "PC1"}, {"prel", std::int16_t(4)}, {"citgf", "A"}, {"citgt", "B"}, {"itemf", "I1"},
          {"itemt", "I2"}, {"cstpf", "S1"}, {"cstpt", "S2"}, {"efdat", effective}, {"exdat", expiry}},
         "<PCAT PCAT=\"PC1\" PREL=\"4\" CITGF=\"A\" CITGT=\"B\" ITEMF=\"I1\" ITEMT=\"I2\" CSTPF=\"S1\" "
         "CSTPT=\"S2\" EFDAT=\"2022-02-01 04:32:22\" EXDAT=\"2023-12-31 23:59:07\" STATUS=\"I\">",
         "<PCAT PCAT=\"PC1\" PREL=\"4\" CITGF=\"A\" CITGT=\"B\" ITEMF=\"I1\" ITEMT=\"I2\" CSTPF=\"S1\" "
         "CSTPT=\"S2\" EFDAT=\"2022/2/1 4:32:22\" EXDAT=\"2023/12/31 23:59:7\" STATUS=\"D\"/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        ASSERT_TRUE(f.copyQel(c.table, 1).complete) << f.logText(c.table);
        suitetest::nextSecond();
        f.qelInsert(c.entity, c.record);
        suitetest::nextSecond();
        ASSERT_EQ(f.copyQel(c.table, 2).inserted, 1) << f.logText(c.table);
        const std::string inserted = records(f.newExport(), c.table);
        EXPECT_TRUE(inserted.starts_with(c.written)) << inserted;
        suitetest::nextSecond();
        f.qelRemove(c.entity, c.record);
        suitetest::nextSecond();
        ASSERT_EQ(f.copyQel(c.table, 2).deleted, 1) << f.logText(c.table);
        EXPECT_EQ(records(f.newExport(), c.table), c.deleted);
        EXPECT_EQ(f.value("SELECT count(*) FROM " + std::string(c.table)), "0");
    }
}

// Without the company's record no rate type is known: both copies fail and
// change nothing, instead of copying the rates of an empty type.
TEST_P(QelPricingOnEngine, CurrencyRatesNeedTheCompanysRateType) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.seed(kRates, {{"bcur", "EUR"}, {"ccur", "USD"}, {"rtyp", ""}, {"stdt", DateTime::fromParts(2020, 1, 1)}});
    f.local().Execute("INSERT INTO currencyrates (comp, bcur, ccur, stdt, upd_flag) VALUES (100, 'GBP', 'USD', "
                      "NULL, 0)");
    for (std::int16_t method : {std::int16_t(1), std::int16_t(2)}) {
        SCOPED_TRACE(method);
        const std::string lutm = f.lutm("currencyrates");
        const suitetest::Outcome outcome = f.copyQel("currencyrates", method);
        EXPECT_TRUE(outcome.failed);
        const std::string log = f.logText("currencyrates");
        EXPECT_NE(log.find("\"QEL - Copy Currency Rates\",\"The ERP holds no record of company 100, so its "
                           "exchange-rate type for sales is unknown\""),
                  std::string::npos)
            << log;
        EXPECT_EQ(f.rows("SELECT comp, bcur, upd_flag FROM currencyrates"), (Rows{{"100", "GBP", "0"}}));
        EXPECT_EQ(f.lutm("currencyrates"), lutm);
    }
    seedCompany(f, "");
    EXPECT_TRUE(f.copyQel("currencyrates", 1).complete) << "a company record with an empty rate type is one";
    EXPECT_EQ(f.rows("SELECT bcur FROM currencyrates"), (Rows{{"EUR"}}));
}

// The company's exchange-rate type for sales changes: the changed-only copy
// replaces the company's rates by those of the new type (dates both types
// have are updated, the others inserted or deleted), as a fresh full copy
// would, and a consumer replaying its export ends with the table. Another
// company's rates stay.
TEST_P(QelPricingOnEngine, ARateTypeChangeReplacesTheCompanysRates) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    seedCompany(f, "SAL");
    for (int day = 1; day <= 5; ++day)
        f.seed(kRates, {{"bcur", "EUR"}, {"ccur", "USD"}, {"rtyp", "SAL"}, {"stdt", DateTime::fromParts(2020, 1, day)},
                        {"rate", 1.0 + day}});
    for (int day = 3; day <= 7; ++day)
        f.seed(kRates, {{"bcur", "EUR"}, {"ccur", "USD"}, {"rtyp", "PUR"}, {"stdt", DateTime::fromParts(2020, 1, day)},
                        {"rate", 10.0 + day}});
    ASSERT_TRUE(f.copyQel("currencyrates", 1).complete) << f.logText("currencyrates");
    f.local().Execute("INSERT INTO currencyrates (comp, bcur, ccur, stdt, rate, upd_flag) VALUES (200, 'GBP', 'USD', ?, "
                      "7, 0)",
                      {automation::Variant(DateTime::fromParts(2020, 1, 1))});
    EXPECT_EQ(f.value("SELECT count(*) FROM currencyrates WHERE comp = 100 AND rate < 10"), "5");
    Consumer consumer(f, {"currencyrates"});

    suitetest::nextSecond();
    f.qelUpdate(kCompanies, {{"comp", std::int16_t(kCompany)}, {"rtyp", "PUR"}});
    suitetest::nextSecond();
    // A listing answered with Nothing changes nothing, as in a full copy; the next copy asks again.
    f.store().addFault({"List", 1, 0, "", "nothing"});
    const suitetest::Outcome unanswered = f.copyQel("currencyrates", 2);
    ASSERT_TRUE(unanswered.complete) << f.logText("currencyrates");
    EXPECT_EQ(unanswered.inserted + unanswered.updated + unanswered.deleted, 0);
    EXPECT_EQ(f.value("SELECT count(*) FROM currencyrates WHERE comp = 100 AND rate < 10"), "5");
    EXPECT_TRUE(f.exportFiles().empty());
    f.store().clearFaults();
    const suitetest::Outcome changed = f.copyQel("currencyrates", 2);
    ASSERT_TRUE(changed.complete) << f.logText("currencyrates");
    EXPECT_EQ(changed.inserted, 2);
    EXPECT_EQ(changed.updated, 3);
    EXPECT_EQ(changed.deleted, 2);
    consumer.takeNewFiles();
    EXPECT_EQ(consumer.filesTaken(), 1u);
    consumer.expectLocalTables();
    const Rows changedOnly = sorted(f.rows("SELECT * FROM currencyrates"));
    EXPECT_EQ(f.value("SELECT count(*) FROM currencyrates WHERE comp = 100 AND rate > 10"), "5");
    EXPECT_EQ(f.value("SELECT count(*) FROM currencyrates WHERE comp = 200"), "1");

    // The next changed-only copy has nothing more to bring.
    suitetest::nextSecond();
    const suitetest::Outcome again = f.copyQel("currencyrates", 2);
    ASSERT_TRUE(again.complete) << f.logText("currencyrates");
    EXPECT_EQ(again.inserted + again.updated + again.deleted, 0);

    f.local().Execute("DELETE FROM currencyrates WHERE comp = 100");
    ASSERT_TRUE(f.copyQel("currencyrates", 1).complete) << f.logText("currencyrates");
    EXPECT_EQ(sorted(f.rows("SELECT * FROM currencyrates")), changedOnly);
}

// The company's rate type goes to one the ERP has no rates of, and back: the
// rows of the old type stay meanwhile (as a full copy leaves them), the empty
// type is logged once, and a rate changed while it was the company's type
// arrives when the type returns, as a fresh full copy has it.
TEST_P(QelPricingOnEngine, ARateTypeWithoutRatesAndBackBringsTheChangesMadeMeanwhile) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    seedCompany(f, "SAL");
    for (int day = 1; day <= 3; ++day)
        f.seed(kRates, {{"bcur", "EUR"}, {"ccur", "USD"}, {"rtyp", "SAL"}, {"stdt", DateTime::fromParts(2020, 1, day)},
                        {"rate", 1.0 + day}});
    ASSERT_TRUE(f.copyQel("currencyrates", 1).complete) << f.logText("currencyrates");
    const Rows before = sorted(f.rows("SELECT * FROM currencyrates"));

    suitetest::nextSecond();
    f.qelUpdate(kCompanies, {{"comp", std::int16_t(kCompany)}, {"rtyp", "PUR"}});
    suitetest::nextSecond();
    const std::string unlisted = "The ERP lists no CurrencyRates records of company 100 for 'PUR'";
    for (int copy = 0; copy < 2; ++copy) {
        const suitetest::Outcome changed = f.copyQel("currencyrates", 2);
        ASSERT_TRUE(changed.complete) << f.logText("currencyrates");
        EXPECT_EQ(sorted(f.rows("SELECT * FROM currencyrates")), before);
        f.qelUpdate(kRates, {{"bcur", "EUR"}, {"ccur", "USD"}, {"rtyp", "SAL"}, {"stdt", DateTime::fromParts(2020, 1, 2)},
                             {"rate", 4242.5}});
        suitetest::nextSecond();
    }
    ASSERT_TRUE(f.copyQel("currencyrates", 1).complete) << f.logText("currencyrates");
    EXPECT_EQ(sorted(f.rows("SELECT * FROM currencyrates")), before);
    EXPECT_EQ(occurrences(f.logText("currencyrates"), unlisted), 1) << f.logText("currencyrates");

    f.qelUpdate(kCompanies, {{"comp", std::int16_t(kCompany)}, {"rtyp", "SAL"}});
    suitetest::nextSecond();
    const suitetest::Outcome back = f.copyQel("currencyrates", 2);
    ASSERT_TRUE(back.complete) << f.logText("currencyrates");
    const Rows changedOnly = sorted(f.rows("SELECT * FROM currencyrates"));
    EXPECT_EQ(f.value("SELECT rate FROM currencyrates WHERE stdt = ?", {automation::Variant(DateTime::fromParts(2020, 1, 2))}),
              "4242.5");
    f.local().Execute("DELETE FROM currencyrates");
    ASSERT_TRUE(f.copyQel("currencyrates", 1).complete) << f.logText("currencyrates");
    EXPECT_EQ(sorted(f.rows("SELECT * FROM currencyrates")), changedOnly);

    // Once rates of a type are listed again, a later empty type is logged anew.
    f.qelUpdate(kCompanies, {{"comp", std::int16_t(kCompany)}, {"rtyp", "PUR"}});
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel("currencyrates", 2).complete) << f.logText("currencyrates");
    EXPECT_EQ(occurrences(f.logText("currencyrates"), unlisted), 2) << f.logText("currencyrates");
}

// The break value is a number key, compared as a number on both engines; the
// origin 2 is never copied.
TEST_P(QelPricingOnEngine, ADoubleKeyFindsItsRowAgain) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.seed(kSchedules, {{"dsor", std::int16_t(1)}, {"dssc", "DS1"}, {"curn", "EUR"}, {"bval", 100.25}});
    f.seed(kSchedules, {{"dsor", std::int16_t(2)}, {"dssc", "DS2"}, {"curn", "EUR"}, {"bval", 1.0}});
    ASSERT_TRUE(f.copyQel("discountschedules", 1).complete) << f.logText("discountschedules");
    suitetest::nextSecond();
    f.qelUpdate(kSchedules, {{"dsor", std::int16_t(1)}, {"dssc", "DS1"}, {"curn", "EUR"}, {"bval", 100.25},
                             {"dscp", 7.5}});
    suitetest::nextSecond();
    const suitetest::Outcome changed = f.copyQel("discountschedules", 2);
    EXPECT_EQ(changed.updated, 1);
    EXPECT_EQ(changed.inserted, 0);
    EXPECT_EQ(f.rows("SELECT dssc, bval, dscp FROM discountschedules"), (Rows{{"DS1", "100.25", "7.5"}}));
    suitetest::nextSecond();
    f.qelRemove(kSchedules, {{"dsor", std::int16_t(1)}, {"dssc", "DS1"}, {"curn", "EUR"}, {"bval", 100.25}});
    suitetest::nextSecond();
    EXPECT_EQ(f.copyQel("discountschedules", 2).deleted, 1);
    EXPECT_EQ(f.value("SELECT count(*) FROM discountschedules"), "0");
}

// Each segment column comes from the segments sub-object, in both copies.
TEST_P(QelPricingOnEngine, MatrixSegmentsComeThroughTheSubObject) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.seed(kDefinitions, {{"maty", std::int16_t(1)}, {"made", "MD1"}, {"slms1", std::int16_t(11)},
                          {"slms4", std::int16_t(44)}});
    ASSERT_TRUE(f.copyQel("matrixdefinitions", 1).complete) << f.logText("matrixdefinitions");
    EXPECT_EQ(f.rows("SELECT slms1, slms2, slms4, slms6 FROM matrixdefinitions"), (Rows{{"11", "0", "44", "0"}}));
    suitetest::nextSecond();
    f.qelUpdate(kDefinitions, {{"maty", std::int16_t(1)}, {"made", "MD1"}, {"slms6", std::int16_t(66)}});
    suitetest::nextSecond();
    ASSERT_EQ(f.copyQel("matrixdefinitions", 2).updated, 1) << f.logText("matrixdefinitions");
    EXPECT_EQ(f.rows("SELECT slms1, slms4, slms6 FROM matrixdefinitions"), (Rows{{"11", "44", "66"}}));
}

// The service employees' writer: an update by number first (any company's row
// takes this company), an insert when it touched none; a full copy counts
// every employee as inserted.
TEST_P(QelPricingOnEngine, ServiceEmployeesUpdateElseInsert) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.seed(kServiceEmployees, {{"emno", "E1"}, {"frmn", "F1"}, {"user", "one"}, {"cwoc", "D1"}});
    f.seed(kServiceEmployees, {{"emno", "E2"}, {"frmn", "F2"}, {"user", "two"}, {"cwoc", "D2"}});
    f.local().Execute("INSERT INTO serviceemployees (comp, emno, cwoc, upd_flag) VALUES (200, 'E1', 'OLD', 0)");
    f.local().Execute("INSERT INTO serviceemployees (comp, emno, upd_flag) VALUES (100, 'GONE', 0)");

    const suitetest::Outcome full = f.copyQel("serviceemployees", 1);
    ASSERT_TRUE(full.complete) << f.logText("serviceemployees");
    EXPECT_EQ(full.inserted, 2);
    EXPECT_EQ(full.updated, 0);
    EXPECT_EQ(f.rows("SELECT comp, emno, frmn, [USER], cwoc, upd_flag FROM serviceemployees ORDER BY emno"),
              (Rows{{"100", "E1", "F1", "one", "D1", "0"}, {"100", "E2", "F2", "two", "D2", "0"}}));

    // E1 changed and listed: its department too. E2 changed and then gone from
    // the ERP: written from the audit record, keeping its department, then
    // deleted. E3 new and gone likewise: inserted with the audit record's
    // (empty) department.
    suitetest::nextSecond();
    f.qelUpdate(kServiceEmployees, {{"emno", "E1"}, {"frmn", "G1"}, {"cwoc", "D9"}});
    f.qelUpdate(kServiceEmployees, {{"emno", "E2"}, {"frmn", "G2"}, {"cwoc", "D8"}});
    f.qelRemove(kServiceEmployees, {{"emno", "E2"}});
    f.qelInsert(kServiceEmployees, {{"emno", "E3"}, {"frmn", "F3"}, {"cwoc", "D3"}});
    f.qelRemove(kServiceEmployees, {{"emno", "E3"}});
    suitetest::nextSecond();
    const suitetest::Outcome changed = f.copyQel("serviceemployees", 2);
    ASSERT_TRUE(changed.complete) << f.logText("serviceemployees");
    EXPECT_EQ(changed.updated, 2);
    EXPECT_EQ(changed.inserted, 1);
    EXPECT_EQ(changed.deleted, 2);
    EXPECT_EQ(f.rows("SELECT emno, frmn, cwoc FROM serviceemployees"), (Rows{{"E1", "G1", "D9"}}));
    EXPECT_EQ(records(f.newExport(), "serviceemployees"),
              "<EMNO EMNO=\"E1\" STATUS=\"M\"><FRMN>G1</FRMN><CSAR/><CCAR/><USER>one</USER><CWOC>D9</CWOC></EMNO>"
              "<EMNO EMNO=\"E2\" STATUS=\"M\"><FRMN>G2</FRMN><CSAR/><CCAR/><USER>two</USER><CWOC>D2</CWOC></EMNO>"
              "<EMNO EMNO=\"E2\" STATUS=\"D\"/>"
              "<EMNO EMNO=\"E3\" STATUS=\"I\"><FRMN>F3</FRMN><CSAR/><CCAR/><USER/><CWOC/></EMNO>"
              "<EMNO EMNO=\"E3\" STATUS=\"D\"/>");}

// A full copy of the service employees ends as the writer record by record
// and the sweep of the marked rows end, whichever way it writes: every row of
// a listed number takes the record (each of several rows of one number stays),
// a row of the company whose number is not listed goes, another company's
// row of a number not listed stays.
TEST_P(QelPricingOnEngine, ServiceEmployeesFullCopyKeepsEveryRowOfAListedNumber) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.seed(kServiceEmployees, {{"emno", "E1"}, {"frmn", "F1"}, {"user", "one"}, {"cwoc", "D1"}});
    f.seed(kServiceEmployees, {{"emno", "E2"}, {"frmn", "F2"}, {"user", "two"}, {"cwoc", "D2"}});
    for (const char* row : {"(200, 'E1', 'X', 'OLD')", "(100, 'E1', 'Y', 'OLD')", "(100, 'GONE', 'Z', 'OLD')",
                            "(200, 'KEPT', 'K', 'OLD')", "(100, NULL, 'N', 'OLD')"})
        f.local().Execute(std::string("INSERT INTO serviceemployees (comp, emno, frmn, cwoc) VALUES ") + row);
    const suitetest::Outcome full = f.copyQel("serviceemployees", 1);
    ASSERT_TRUE(full.complete) << f.logText("serviceemployees");
    EXPECT_EQ(full.inserted, 2);
    EXPECT_EQ(f.rows("SELECT comp, emno, frmn, [USER], cwoc, upd_flag FROM serviceemployees ORDER BY emno, comp"),
              (Rows{{"100", "E1", "F1", "one", "D1", "0"},
                    {"100", "E1", "F1", "one", "D1", "0"},
                    {"100", "E2", "F2", "two", "D2", "0"},
                    {"200", "KEPT", "K", "<null>", "OLD", "0"}}));
}

// Tax rates keep their dates as the texts the ERP hands out; a blank
// calculation date is Null.
TEST_P(QelPricingOnEngine, TaxRateDatesStayTexts) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    const struct {
        const char* configuration;
        const char* calculation;
        const char* stored;
    } cases[] = {{"C1", "", "<null>"}, {"C2", "  ", "<null>"}, {"C3", " x", " x"}, {"C4", "2005-03-01 00:00:00",
                                                                                    "2005-03-01 00:00:00"}};
    for (const auto& c : cases)
        f.seed(kTaxRates, {{"ccfg", c.configuration}, {"levl", std::int16_t(12)}, {"edat", "2005-03-01 00:00:00"},
                           {"cdat", c.calculation}});
    ASSERT_TRUE(f.copyQel("taxrates", 1).complete) << f.logText("taxrates");
    Rows expected;
    for (const auto& c : cases)
        expected.push_back({c.configuration, "2005-03-01 00:00:00", c.stored});
    EXPECT_EQ(f.rows("SELECT ccfg, edat, cdat FROM taxrates ORDER BY ccfg"), expected);

    suitetest::nextSecond();
    f.qelUpdate(kTaxRates, {{"ccfg", "C1"}, {"levl", std::int16_t(12)}, {"edat", "2005-03-01 00:00:00"},
                            {"pvat", 19.0}});
    suitetest::nextSecond();
    EXPECT_EQ(f.copyQel("taxrates", 2).updated, 1) << f.logText("taxrates");
    EXPECT_EQ(f.value("SELECT pvat FROM taxrates WHERE ccfg = 'C1'"), "19");
}

// The run of all Qel tables copies the twenty tables too, each under its own id.
TEST_P(QelPricingOnEngine, TheRunOfAllQelTablesCoversThem) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    erp::DemoData(5).populate(f.store(), kCompany, 10);
    const Events events = f.copyAll(1);
    for (int id = 28; id <= 47; ++id) {
        const std::string prefix = "complete " + std::to_string(id) + " ";
        EXPECT_NE(std::find_if(events.begin(), events.end(),
                               [&](const std::string& event) { return event.starts_with(prefix); }),
                  events.end())
            << id;
    }
    for (const std::string& table : kTables)
        EXPECT_NE(f.value("SELECT count(*) FROM " + table), "0") << table;
}

INSTANTIATE_TEST_SUITE_P(Engines, QelPricingOnEngine, ::testsupport::kAllEngines, ::testsupport::engineTestName);

}  // namespace
}  // namespace qeltest
