/*
 * Exercises the simulator's pricing-related entities through their managers, the audit reader and
 * the store. Records go in through the fixture's insert and come back through managers created by
 * prog id, whose List takes a from/to pair for each key in key order. The tests cover date keys
 * passed as Java date objects or as texts, double keys, number bounds on text keys, matrix segment
 * sub-objects, a fourteen-key tax matrix, widening an older audit log table and the demo change
 * generator. readAudit sets up the audit reader with one bound pair per key field and collects the
 * current objects it hands out.
 */
#include <sqlite3.h>

#include <memory>

#include "common/automation/Error.h"
#include "common/erp/DemoData.h"
#include "common/erp/ErpErrors.h"
#include "common/erp/QelEntities.h"
#include "common/erp/JavaDate.h"
#include "tests/erp/ErpTestStore.h"

using automation::Args;
using automation::DateTime;
using automation::ObjectPtr;
using automation::Variant;

namespace {

// These entity names serve both as table names for insert and as the prefix of each manager's prog
// id.
constexpr const char* kRates = "Zt7qQELtcmcsCurrencyRates";
constexpr const char* kTaxMatrix = "Zt7qQELtccomProductCategoryTaxMatrix";

// Wraps a local DateTime in a JavaDate so that it can be passed wherever listing bounds or audit
// periods take Java date objects.
Variant javaDate(const DateTime& local) {
    return Variant(erp::JavaDate::fromLocal(local));
}

// The copy server's listing limits: 1 January 1972 to 19 January 2038 08:44:07.
const DateTime kMinDate = DateTime::fromParts(1972, 1, 1);
const DateTime kMaxDate = DateTime::fromParts(2038, 1, 19, 8, 44, 7);

// callWith takes an Args list, so a test can pass any number of bounds of mixed types.
Variant list(const ObjectPtr& manager, Args bounds) {
    return manager->callWith("List", bounds);
}

// Turns a returned Java date object into the same text form as DateTime::toText so the two can be
// compared.
std::string dateText(const Variant& javaDateObject) {
    return std::dynamic_pointer_cast<erp::JavaDate>(javaDateObject.toObject())->dateTime().toText();
}

// Builds base/currency/type/date, for example "EUR/USD/SAL/1971-06-01 00:00:00", so a listing can
// be compared as lines.
std::string rateLine(automation::Object& rate) {
    return rate.call("getCurrencyBase").toString() + "/" + rate.call("getCurrency").toString() + "/" +
           rate.call("getRateType").toString() + "/" + dateText(rate.call("getEffectiveDate"));
}

}  // namespace

class QelPricingEntities : public ErpTestStore {
protected:
    // Currencies and rate are fixed, so the rows differ only in the two key parts under test: rate
    // type and effective date.
    void insertRate(const char* rateType, const DateTime& effective) {
        insert(kRates, {{"bcur", "EUR"}, {"ccur", "USD"}, {"rtyp", rateType}, {"stdt", effective}, {"rate", 1.25}});
    }

    // The audit reader set up as a changed-only copy sets it up.
    std::vector<ObjectPtr> readAudit(const erp::Entity& target, const std::vector<std::pair<const char*, Args>>& parameters,
                                     const std::vector<std::string>& outputs) {
        const ObjectPtr manager = this->manager(target.descriptor().managerProgId);
        const ObjectPtr criteria = automation::CreateObject("audit.auditCriteria");
        const ObjectPtr period = automation::CreateObject("audit.period");
        const ObjectPtr reader = automation::CreateObject("audit.AuditReader");
        // The period limits when changes were logged, not the record dates: the 1971 rate below is
        // still found. Ending a day after now takes in every insert the test has just made.
        period->call("setFrom", javaDate(DateTime::fromParts(2000, 1, 1)));
        period->call("setTo", javaDate(DateTime::now().addDays(1)));
        criteria->call("setPeriod", period);
        for (const auto& [field, bounds] : parameters) {
            const ObjectPtr parameter = automation::CreateObject("audit.Parameter");
            parameter->call("setFieldName", field);
            // Each bounds list needs two entries, a from and a to, and at() throws if one is
            // missing.
            parameter->call("setFrom", bounds.at(0));
            parameter->call("setTo", bounds.at(1));
            criteria->call("addParameter", parameter);
        }
        for (const std::string& output : outputs)
            criteria->call("addOutputField", output);
        // The reader needs the manager, an empty record object of the entity's record class and
        // the filled criteria, in that order.
        reader->call("Initialize", manager, automation::CreateObject(target.descriptor().recordProgId), criteria);
        std::vector<ObjectPtr> current;
        while (reader->call("hasMoreElements").toBool()) {
            const ObjectPtr entry = reader->call("nextElement").toObject();
            // Each entry's tuple is turned back into a full current record, which is what the
            // tests inspect.
            current.push_back(reader->call("getCurrentObject", entry->call("getTuple")).toObject());
        }
        return current;
    }
};

TEST_F(QelPricingEntities, TheCompaniesManagerShowsTheCompanyOrNothing) {
    insert("Zt7qQELtcemmCompanies", {{"comp", std::int16_t(Company)}, {"rtyp", "SAL"}});
    const ObjectPtr companies = manager("Zt7qQELtcemmCompanies.CompaniesManager");

    const Variant company = companies->call("Show", std::int16_t(Company));
    ASSERT_TRUE(company.isObject());
    EXPECT_EQ(company.toObject()->call("ExchangeRateTypeSales").toString(), "SAL");
    // An unknown company number yields Nothing rather than an error.
    EXPECT_TRUE(companies->call("Show", std::int16_t(Company + 1)).isNothing());
    // An extra argument to Show is refused with BadArguments.
    EXPECT_EQ(errorNumberOf([&] { companies->call("Show", std::int16_t(Company), 1); }),
              static_cast<int>(erp::ErpError::BadArguments));
}

// Both date bounds are inclusive: a row one second before kMinDate or after kMaxDate is left out,
// and the SAL..SAL type bound drops the PUR row. The rows are inserted in ascending date order, so
// expected matches the listing's key order.
TEST_F(QelPricingEntities, AJavaDateKeyListsWithinTheDateObjectsBoundsAndTheRateType) {
    struct Case {
        const char* rateType;
        DateTime effective;
        bool listed;
    };
    const Case cases[] = {
        {"SAL", DateTime::fromParts(1971, 12, 31, 23, 59, 59), false},  // before the listing's first day
        {"SAL", kMinDate, true},
        {"SAL", DateTime::fromParts(2004, 2, 29, 13, 5, 0), true},  // leap day
        {"SAL", kMaxDate, true},
        {"SAL", DateTime::fromParts(2038, 1, 19, 8, 44, 8), false},
        {"PUR", DateTime::fromParts(2010, 5, 1), false},  // another rate type
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        insertRate(c.rateType, c.effective);
        if (c.listed)
            expected.push_back(std::string("EUR/USD/") + c.rateType + "/" + c.effective.toText());
    }
    const ObjectPtr rates = manager(std::string(kRates) + ".CurrencyRatesManager");
    // There are four pairs, for bcur, ccur, rtyp and stdt; maxKey(3) bounds the three-character
    // currency keys from above.
    const Variant listing = list(rates, Args{"", maxKey(3), "", maxKey(3), "SAL", "SAL", javaDate(kMinDate), javaDate(kMaxDate)});
    EXPECT_EQ(drain(listing, rateLine), expected);
}

// The audit takes text bounds for the date key; its lower bound of 1970 admits the 1971 row that
// the listing's 1972 limit would drop. The row past the upper bound and the PUR row stay out,
// which leaves exactly one.
TEST_F(QelPricingEntities, TheAuditTrailTakesDateKeysBetweenDateTexts) {
    insertRate("SAL", DateTime::fromParts(1971, 6, 1));  // inside the audit range, outside the listing's
    insertRate("SAL", DateTime::fromParts(2038, 1, 19, 8, 44, 8));
    insertRate("PUR", DateTime::fromParts(2005, 3, 1));
    const auto changed = readAudit(entity(kRates),
                                   {{"bcur", {"", maxKey(3)}},
                                    {"ccur", {"", maxKey(3)}},
                                    {"rtyp", {"SAL", "SAL"}},
                                    {"stdt", {"1970-01-01 00:00:00", "2038-01-19 08:44:07"}}},
                                   {"bcur", "ccur", "rtyp", "stdt", "rate"});
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(rateLine(*changed[0]), "EUR/USD/SAL/1971-06-01 00:00:00");
}

TEST_F(QelPricingEntities, ADateKeyIsFoundAgainForUpdateAndDelete) {
    const DateTime leapDay = DateTime::fromParts(2024, 2, 29, 0, 0, 0);
    insertRate("SAL", leapDay);
    // The update must find its row by a key that includes the leap-day date; otherwise the rate
    // below would still be 1.25.
    m_store->update(kRates, Company, {{"bcur", "EUR"}, {"ccur", "USD"}, {"rtyp", "SAL"}, {"stdt", leapDay}, {"rate", 2.5}});
    const erp::Values keys{Variant("EUR"), Variant("USD"), Variant("SAL"), Variant(leapDay)};
    ASSERT_TRUE(m_store->find(entity(kRates), Company, keys));
    // Index 4 is the rate, the field after the four keys.
    EXPECT_EQ((*m_store->find(entity(kRates), Company, keys))[4].toDouble(), 2.5);
    m_store->remove(kRates, Company, {{"bcur", "EUR"}, {"ccur", "USD"}, {"rtyp", "SAL"}, {"stdt", leapDay}});
    // After remove, the same keys find nothing.
    EXPECT_FALSE(m_store->find(entity(kRates), Company, keys));
}

TEST_F(QelPricingEntities, ADoubleKeyListsUpToItsUpperBound) {
    for (double value : {0.0, 12.5, 99999.99, 100000.0})
        insert("Zt7qQELtdpcgDiscountSchedules", {{"dsor", std::int16_t(1)}, {"dssc", "DS1"}, {"curn", "EUR"}, {"bval", value}});
    // The dsor value 2 lies outside the 1..1 bound, so this row must not be listed.
    insert("Zt7qQELtdpcgDiscountSchedules", {{"dsor", std::int16_t(2)}, {"dssc", "DS1"}, {"curn", "EUR"}, {"bval", 5.0}});
    const ObjectPtr schedules = manager("Zt7qQELtdpcgDiscountSchedules.DiscountSchedulesManager");
    // 100000.0 lies just above the inclusive upper bound of 99999.99, so three of the four dsor 1
    // values are listed.
    const Variant listing = list(schedules, Args{std::int16_t(1), std::int16_t(1), "", maxKey(6), "", maxKey(6), 0.0, 99999.99});
    EXPECT_EQ(drain(listing, [](automation::Object& s) { return s.call("getBreakQuantityValue").toString(); }),
              (std::vector<std::string>{"0", "12.5", "99999.99"}));
}

// The discount schedules' audit query starts code and currency at the number 0,
// which counts as the empty text: codes with blanks and punctuation lie above it.
TEST_F(QelPricingEntities, ANumberBoundOfATextKeyCountsAsTheEmptyText) {
    // Blank and hyphen sort below the digit 0, so if the bound were compared as the text "0", " A"
    // and "-B" would fall out.
    for (const char* code : {" A", "-B", "0", "Z"})
        insert("Zt7qQELtdpcgDiscountSchedules", {{"dsor", std::int16_t(1)}, {"dssc", code}, {"curn", "EUR"}, {"bval", 1.0}});
    const auto changed = readAudit(entity("Zt7qQELtdpcgDiscountSchedules"),
                                   {{"dsor", {std::int16_t(1), std::int16_t(1)}},
                                    {"dssc", {std::int16_t(0), maxKey(6)}},
                                    {"curn", {std::int16_t(0), maxKey(3)}},
                                    {"bval", {0.0, 99999.99}}},
                                   {"dssc"});
    // Every one of the four codes passes the number-0 lower bound in the audit, and the listing
    // below must agree.
    EXPECT_EQ(changed.size(), 4u);
    const ObjectPtr schedules = manager("Zt7qQELtdpcgDiscountSchedules.DiscountSchedulesManager");
    const Variant listing = list(schedules, Args{std::int16_t(1), std::int16_t(1), std::int16_t(0), maxKey(6),
                                                 std::int16_t(0), maxKey(3), 0.0, 99999.99});
    EXPECT_EQ(drain(listing, [](automation::Object& s) { return s.call("getDiscountScheduleCode").toString(); }),
              (std::vector<std::string>{" A", "-B", "0", "Z"}));
}

TEST_F(QelPricingEntities, MatrixSegmentsComeFromTheSubObjectOnly) {
    insert("Zt7qQELtdpcgMatrixDefinitions",
           {{"maty", std::int16_t(1)}, {"made", "MD1"}, {"slms1", std::int16_t(10)}, {"slms4", std::int16_t(40)}});
    const ObjectPtr definitions = manager("Zt7qQELtdpcgMatrixDefinitions.MatrixDefinitionsManager");
    const ObjectPtr definition =
        list(definitions, Args{std::int16_t(1), std::int16_t(2), "", maxKey(6)}).toObject()->call("nextElement").toObject();

    const ObjectPtr segments = definition->call("SalesLineMatrixSegments").toObject();
    // The sub-object's getters count from 0, so _0 reads slms1 and _3 reads slms4.
    EXPECT_EQ(segments->call("getSalesLineMatrixSegments_0").toInt32(), 10);
    EXPECT_EQ(segments->call("getSalesLineMatrixSegments_3").toInt32(), 40);
    // An unset segment reads as 0, not as an error.
    EXPECT_EQ(segments->call("getSalesLineMatrixSegments_5").toInt32(), 0);
    // The segment getters exist only on the sub-object, and the sub-object has none of the
    // definition's getters.
    EXPECT_EQ(errorNumberOf([&] { definition->call("getSalesLineMatrixSegments_0"); }),
              automation::ErrorNumber::MemberNotSupported);
    EXPECT_EQ(errorNumberOf([&] { segments->call("getMatrixType"); }),
              automation::ErrorNumber::MemberNotSupported);
    // The audit trail takes the sub-object as an output field.
    EXPECT_EQ(readAudit(entity("Zt7qQELtdpcgMatrixDefinitions"), {{"maty", {std::int16_t(1), std::int16_t(2)}}},
                        {"maty", "made", "dsca", "slms"})
                  .size(),
              1u);
}

TEST_F(QelPricingEntities, AServiceEmployeeAnswersToBothNumberGetters) {
    insert("Zt7qQELtsmdmEmployees", {{"emno", "E1"}, {"frmn", "F1"}, {"user", "jdoe"}});
    const ObjectPtr employees = manager("Zt7qQELtsmdmEmployees.EmployeesManager");
    // This List takes only a from/to employee number.
    const ObjectPtr employee = employees->call("List", "E1", "E1").toObject()->call("nextElement").toObject();
    EXPECT_EQ(employee->call("getServiceEmployee").toString(), "E1");
    // Both number getters read the same emno field.
    EXPECT_EQ(employee->call("getEmployeeNumber").toString(), "E1");
    EXPECT_EQ(employee->call("getLoginCode").toString(), "jdoe");
}

TEST_F(QelPricingEntities, TaxRateDatesAreTextsHandedOutAsStored) {
    insert("Zt7qQELtssocTaxRates", {{"ccfg", "C1"}, {"levl", std::int16_t(12)}, {"edat", "2005-03-01 00:00:00"}, {"cdat", "  "}});
    // Level 1000 is above the 999 bound, so only C1 is listed.
    insert("Zt7qQELtssocTaxRates", {{"ccfg", "C2"}, {"levl", std::int16_t(1000)}, {"edat", "2005-03-01 00:00:00"}});
    const ObjectPtr taxRates = manager("Zt7qQELtssocTaxRates.TaxRatesManager");
    const Variant listing = list(taxRates, Args{"", maxKey(8), "", maxKey(6), "", maxKey(32), std::int16_t(0), std::int16_t(999),
                     "1970-01-01 00:00:00", "2038-01-19 08:44:07"});
    // The trailing bar shows that the blank calculation date is handed out as stored, not trimmed
    // or read as a date.
    EXPECT_EQ(drain(listing,
                    [](automation::Object& r) {
                        return r.call("getConfiguration").toString() + "|" + r.call("getEffectiveDate").toString() + "|" +
                               r.call("getCalculationDate").toString() + "|";
                    }),
              (std::vector<std::string>{"C1|2005-03-01 00:00:00|  |"}));
}

TEST_F(QelPricingEntities, TheTaxMatrixAuditsAllFourteenKeys) {
    const DateTime effective = DateTime::fromParts(2005, 3, 1);
    erp::FieldList record{{"pcat", "CAT"}, {"prel", std::int16_t(3)}, {"itemf", "A"}, {"itemt", "Z"},
                          {"ctpcf", "C1"}, {"leact", "L9"}, {"efdat", effective},
                          {"exdat", DateTime::fromParts(1900, 1, 1)}, {"cotp", "X"}};
    insert(kTaxMatrix, record);
    erp::FieldList other = record;
    // maxKey(4) lies above the maxKey(3) bound given to the cost type, so this row never appears
    // in either audit.
    other[4] = {"ctpcf", maxKey(4)};  // beyond the audit range of the cost type
    insert(kTaxMatrix, other);

    std::vector<std::pair<const char*, Args>> parameters{{"pcat", {"", maxKey(32)}},
                                                         {"prel", {std::int16_t(0), std::int16_t(999)}}};
    for (const char* field : {"citgf", "citgt"})
        parameters.push_back({field, {"", maxKey(6)}});
    for (const char* field : {"itemf", "itemt"})
        parameters.push_back({field, {"", maxKey(47)}});
    for (const char* field : {"cstpf", "cstpt", "ctpcf", "ctpct"})
        parameters.push_back({field, {"", maxKey(3)}});
    for (const char* field : {"leacf", "leact"})
        parameters.push_back({field, {"", maxKey(12)}});
    for (const char* field : {"efdat", "exdat"})
        parameters.push_back({field, {"1970-01-01 00:00:00", "2038-01-19 08:44:07"}});
    // Two fields plus six pairs of from/to fields make 14.
    ASSERT_EQ(parameters.size(), 14u);
    // An empty expiry date (January 1900) lies before the audit range.
    EXPECT_TRUE(readAudit(entity(kTaxMatrix), parameters, {"pcat", "cotp"}).empty());

    // The last entry is exdat, pushed after efdat; lowering its bound to 1900 admits the first
    // record.
    parameters.back().second = {"1900-01-01 00:00:00", "2038-01-19 08:44:07"};
    const auto changed = readAudit(entity(kTaxMatrix), parameters, {"pcat", "cotp"});
    ASSERT_EQ(changed.size(), 1u);
    // The cost type comes from ctpcf and the lease contract from leact, the fields set in record.
    EXPECT_EQ(changed[0]->call("getCostTypeFrom").toString(), "C1");
    EXPECT_EQ(changed[0]->call("getLeaseContractTo").toString(), "L9");
    EXPECT_EQ(dateText(changed[0]->call("getEffectiveDate")), effective.toText());
}

// A store made when the audit log kept six key columns gains the others and keeps its rows.
TEST_F(QelPricingEntities, AnOlderStoreGainsTheAuditKeyColumns) {
    insert("Skills", {{"skll", "S1"}});
    // The store is released before the file is altered directly through sqlite.
    m_store.reset();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_path.c_str(), &db), SQLITE_OK);
        // SQLite can't drop columns here, so the log is copied aside, recreated with only k1..k6
        // and filled back; SELECT * works because both tables list the same columns in the same
        // order.
        const char* narrow =
            "CREATE TABLE old_log AS SELECT seq, entity, company, utc, action, k1, k2, k3, k4, k5, k6 FROM audit_log;"
            "DROP TABLE audit_log;"
            "CREATE TABLE audit_log(seq INTEGER PRIMARY KEY, entity TEXT NOT NULL, company INTEGER NOT NULL,"
            " utc INTEGER NOT NULL, action TEXT NOT NULL, k1, k2, k3, k4, k5, k6);"
            "INSERT INTO audit_log SELECT * FROM old_log; DROP TABLE old_log;";
        EXPECT_EQ(sqlite3_exec(db, narrow, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    m_store = erp::Store::open(m_path);
    // Reopening keeps the earlier Skills row in the log.
    EXPECT_EQ(m_store->auditCount(), 1);
    // A tax matrix insert needs more than six audit keys, so a count of 2 shows that the missing
    // columns were added.
    insert(kTaxMatrix, {{"pcat", "CAT"}, {"leact", "L9"}, {"efdat", DateTime::fromParts(2005, 3, 1)}});
    EXPECT_EQ(m_store->auditCount(), 2);
}

// What erpsim change does to every entity: records found again by their typed
// keys (dates, numbers, fourteen keys) are updated and deleted, new ones inserted.
TEST_F(QelPricingEntities, DemoChangesFindEveryRecordByItsKeys) {
    // A fixed seed makes the generated records the same on every run.
    erp::DemoData data(17);
    data.populate(*m_store, Company, 30);
    for (const erp::EntityDescriptor& descriptor : erp::qelEntitiesII()) {
        const erp::Entity& target = entity(descriptor.name);
        const std::int64_t before = m_store->count(target, Company);
        // The call asks for 3 inserts, 4 updates and 2 deletes, so the count must grow by 3 - 2 =
        // 1.
        const erp::ChangeCounts counts = data.change(*m_store, target, Company, 3, 4, 2);
        // The companies entity holds a single record for the company, which is only updated.
        if (descriptor.name == "Zt7qQELtcemmCompanies") {  // the company's one record, never deleted
            EXPECT_EQ(counts.updated, 1);
            EXPECT_EQ(counts.deleted + counts.inserted, 0);
            continue;
        }
        EXPECT_EQ(counts.inserted, 3) << descriptor.name;
        EXPECT_EQ(counts.updated, 4) << descriptor.name;
        EXPECT_EQ(counts.deleted, 2) << descriptor.name;
        EXPECT_EQ(m_store->count(target, Company), before + 1) << descriptor.name;
    }
}
