/*
 * Builds the list of copy descriptions for twenty ERP tables, from service areas to the
 * product-category tax matrix, and returns them in one vector. Each QelMember is plain data: the
 * ERP manager and record class names, the key ranges for the listing, the column-to-getter pairs,
 * the audit query's parameters and output fields, the export and delete keys, and the error texts.
 * Only two members add behaviour, through the helpers in the anonymous namespace. CurrencyRates
 * runs salesRateType as its pre-step, which writes the company's sales rate type into its bounds
 * and audit parameter, and companySelection reads that value back. ServiceEmployees writes its
 * rows through SaveQELServiceEmployee, which gets its fitted row from serviceEmployeeValues.
 */
#include "copy_server/qel/QelMember.h"

#include "common/automation/Error.h"
#include "common/db/ColumnFit.h"
#include "copy_server/clsDataCopy.h"

#include <tuple>

namespace qel {

namespace {

using automation::Variant;
using copyengine::Column;
using copyengine::Conv;
using copyengine::maxKey;

// Casts to std::int16_t so the Variant carries a 16-bit integer. Values above 32767 would wrap
// under C++20 conversion rules, so bounds such as 99999 use i32 instead.
Variant i16(int value) { return Variant(static_cast<std::int16_t>(value)); }
// Casts to std::int32_t so the Variant carries a 32-bit integer. Used for the sequence bounds
// 99999 and 999999999, which do not fit in 16 bits.
Variant i32(int value) { return Variant(static_cast<std::int32_t>(value)); }

// A date key: found again by its date, an empty date by Null.
Column dateKey(const std::string& name, const std::string& getter) {
    // Only the date conversion and nullMatchesNull are set; every other Column field keeps its
    // default. Used for the date parts of keys (STDT, EFDT, EFDAT, EXDAT).
    return {.name = name, .getter = getter, .conv = Conv::Date, .nullMatchesNull = true};
}
// A date column that is not a key, so nullMatchesNull is not set. Used for expiration dates, and
// for PriceDiscountMatrices' effective date, which is not among that member's keys.
Column date(const std::string& name, const std::string& getter) {
    // Differs from dateKey only by leaving nullMatchesNull at its default.
    return {.name = name, .getter = getter, .conv = Conv::Date};
}

// The listing's date range, as Java date objects: from 1970 like the audit
// query's (not from the job's object of 1972), to the job's own object of the
// last instant.
const Variant kMinJavaDate = Variant(automation::DateTime::fromParts(1970, 1, 1));
// Paired with kMinJavaDate as the last listing bounds of CurrencyRates, MatrixSequences and
// PriceBooks, and twice in ProductCategoryTaxMatrix. TaxRates uses kFirstDate and kLastDate in its
// listing instead.
const Variant kMaxJavaDate = Variant(automation::DateTime::fromParts(2038, 1, 19, 8, 44, 7));

// The company has no record in the ERP, so its exchange-rate type is unknown.
constexpr std::int32_t kNoRateType = 2070;
// Indices 4 and 5 of CurrencyRates' listBounds, its third pair. The table holds "" at both until
// salesRateType overwrites them with the same rate type.
constexpr std::size_t kRateTypeBound = 4;      // the listing's rate-type pair
// Index 2 of CurrencyRates' auditParameters. The table gives it empty from and to values, and
// salesRateType fills both.
constexpr std::size_t kRateTypeParameter = 2;  // the audit parameter "rtyp"

// The currency rates read the rates of the company's exchange-rate type for
// sales only. Without the company's record no rate type is known: the copy
// fails rather than asking for the rates of an empty type.
void salesRateType(fendrow::clsDataCopy&, const std::string& busComponent, std::int16_t company,
                   copyengine::CopyMember& copy) {
    // The companies manager is created anew on each call and used only inside this function.
    const automation::ObjectPtr companies = automation::CreateObject("Zt7qQELtcemmCompanies.CompaniesManager");
    // Initialize gets the business component before Show is asked for the company's record.
    companies->call("Initialize", busComponent);
    // The company number is the one the pre-step receives, passed through unchanged.
    const Variant record = companies->call("Show", company);
    // Both a Nothing result and a non-object result count as a missing record. This check comes
    // before the toObject() call below.
    if (record.isNothing() || !record.isObject())
        automation::raise(kNoRateType, "QEL - Copy Currency Rates",
                          "The ERP holds no record of company " + std::to_string(company) +
                              ", so its exchange-rate type for sales is unknown");
    // The rate type is read as text and wrapped once. The same Variant then goes into all four
    // slots, so the listing and the audit are each narrowed to one type.
    const Variant rateType(record.toObject()->call("ExchangeRateTypeSales").toString());
    // Uses .at, so an index outside the vector throws std::out_of_range. CurrencyRates has eight
    // bounds, so index 4 exists.
    copy.listBounds.at(kRateTypeBound) = rateType;
    // Setting the upper bound equal to the lower bound selects exactly that type. For example,
    // type T gives the pair (T, T) in place of ("", "").
    copy.listBounds.at(kRateTypeBound + 1) = rateType;
    // The audit parameter is narrowed the same way as the listing, so both queries ask for the
    // same rate type.
    copy.auditParameters.at(kRateTypeParameter).from = rateType;
    // CurrencyRates has four audit parameters, so index 2 exists.
    copy.auditParameters.at(kRateTypeParameter).to = rateType;
}

// A listed employee as every engine holds it, in the order of
// kServiceEmployeeColumns, fitted once as the generic copies fit theirs.
const std::vector<std::string> kServiceEmployeeColumns = {"EMNO", "COMP", "FRMN", "CSAR", "CCAR", "[USER]", "CWOC"};
// The row is built from the employee object's getters, except the company, which comes from the
// argument rather than from the record. The row is returned after the fit call, so both the writer
// and the writerValues hook get whatever the fit leaves in it.
automation::Args serviceEmployeeValues(fendrow::clsDataCopy& engine, automation::Object& employee,
                                       std::int16_t company, const std::string& table) {
    // Each getter's result is converted to text before it is wrapped, so all columns but COMP are
    // passed as strings.
    auto text = [&](const char* getter) { return Variant(employee.call(getter).toString()); };
    // The order matches kServiceEmployeeColumns and the INSERT's column list: EMNO, COMP, FRMN,
    // CSAR, CCAR, [USER], CWOC. Index 0 is the number and index 6 the department, and
    // SaveQELServiceEmployee relies on these positions.
    automation::Args row{text("getServiceEmployee"), Variant(company),    text("getForeman"), text("getServiceArea"),
                         text("getServiceCar"),      text("getLoginCode"), text("getDepartment")};
    // The fit takes the plain column name USER. The brackets appear only in the SQL text, because
    // USER is a reserved word in SQL Server. The key description pairs EMNO with the employee
    // number in row[0].
    db::fitToTable(*engine.DbConnection, table, {"EMNO", "COMP", "FRMN", "CSAR", "CCAR", "USER", "CWOC"}, row,
                   db::keyDescription({"EMNO"}, {row[0]}));
    // Returns the seven values in the same order they were built.
    return row;
}

// An update of every row with the employee's number (any company's; it takes
// this company), an insert when it touched none. The department is written
// by the update only from a listed record, by the insert always.
void SaveQELServiceEmployee(fendrow::clsDataCopy& engine, automation::Object& employee, std::int16_t company,
                            const std::string& table, bool includeDepartment) {
    // The row is fitted once here and then used for both the update and the insert.
    const automation::Args row = serviceEmployeeValues(engine, employee, company, table);
    // The SET parameters, indices 1 to 5 of the row, in the order of the placeholders below: COMP,
    // FRMN, CSAR, CCAR, [USER].
    automation::Args values{row[1], row[2], row[3], row[4], row[5]};
    // The table name is concatenated into the SQL, while every value goes through a ? placeholder.
    std::string update = "UPDATE " + table + " SET COMP = ?, FRMN = ?, CSAR = ?, CCAR = ?, [USER] = ?";
    // The department is added only when the caller asks for it. Without it, an existing row keeps
    // its CWOC.
    if (includeDepartment) {
        // Appended before the WHERE clause so the placeholder order still matches the order of
        // values.
        update += ", CWOC = ?";
        // row[6] is the department, pushed right after the five SET values to match the extra
        // placeholder.
        values.push_back(row[6]);
    }
    // Every written row gets UPD_FLAG 0. The WHERE clause matches on the number alone, so rows of
    // any company with that number are rewritten to this company.
    update += ", UPD_FLAG = 0 WHERE EMNO = ?";
    // The employee number comes last, for the WHERE placeholder. This gives six values without the
    // department and seven with it.
    values.push_back(row[0]);
    // A non-zero result means the update touched some row. Only a result of zero leads to the
    // insert.
    if (engine.DbConnection->Execute(update, values) != 0) {
        // Counted once per call, however many rows matched. For example, two rows holding employee
        // 100 raise UpdatedCount by one.
        ++engine.UpdatedCount;
        // Returning here keeps an employee that already exists from also being inserted.
        return;
    }
    // The insert uses the whole row in kServiceEmployeeColumns order, so the department is always
    // written here.
    engine.DbConnection->Execute("INSERT INTO " + table +
                                     " (EMNO, COMP, FRMN, CSAR, CCAR, [USER], CWOC, UPD_FLAG) VALUES (?, ?, ?, ?, ?, ?, ?, 0)",
                                 row);
    // Counts one insert per call that reached this point.
    ++engine.InsertedCount;
}

}  // namespace

// Service areas, conversion factors, credit ratings, currencies and currency
// rates; discount schedules, distance zones and employees; service employees,
// labor types and reference-activity requirements; matrices, price books and
// object groups; tax rates and the tax matrix. Written from the copies' own
// description of each table, not from the ERP's business objects.
std::vector<QelMember> qelMembersII() {
    // Filled in a fixed order and returned by value. Each push_back below adds one member, and the
    // loop adds two.
    std::vector<QelMember> m;

    // A single text key of width 3: the listing runs from "" to maxKey(3), and the audit parameter
    // uses the same width. The error entries are written out in full instead of using same().
    m.push_back({
        .word = "ServiceAreas",
        .copy = {.name = "ServiceAreas",
                 .dispatchName = "serviceareas",
                 .managerProgId = "Zt7qQELtsmdmServiceAreas.ServiceAreasManager",
                 .recordProgId = "Zt7qQELtsmdmServiceAreas.ServiceAreas",
                 .listBounds = {"", maxKey(3)},
                 .keys = {"CSAR"},
                 .columns = {{"CSAR", "getServiceArea"},
                             {"DSCA", "getDescription"},
                             {"CMSA", "getMainServiceArea"},
                             {"CWOC", "getServiceCenter"},
                             {"CWAR", "getWarehouse"},
                             {"TRTI", "getAverageTravelingTime"},
                             {"DIST", "getAverageTravelingDistance"},
                             {"CCHA", "getCallOutCharge"},
                             {"CCUR", "getCurrency"},
                             {"CLRT", "getLaborRate"}},
                 .auditParameters = {textKey("csar", 3)},
                 .auditOutputFields = {"csar", "desc", "cmsa", "cwoc", "cwar", "trti", "dist", "ccha", "ccur", "clrt"}},
        .exportKeys = {"CSAR"},
        .deleteGetters = {"getServiceArea"},
        .errors = {{"QEL - Copy Service Areas", failedText("Service Areas")},
                   {"QEL - Copy Service Areas", failedText("Service Areas")},
                   "QEL - Copy ServiceAreas"},
    });

    // Four text keys. Each listing pair runs from "" to maxKey(w), where w is 47, 6, 3 or 3, and
    // the audit parameters use the same widths in the same order as keys. The delete getters
    // follow exportKeys' order, BASU first, and not the order of keys.
    m.push_back({
        .word = "ConversionFactors",
        .copy = {.name = "ConversionFactors",
                 .dispatchName = "conversionfactors",
                 .managerProgId = "Zt7qQELtcibdConversionFactors.ConversionFactorsManager",
                 .recordProgId = "Zt7qQELtcibdConversionFactors.ConversionFactors",
                 .listBounds = {"", maxKey(47), "", maxKey(6), "", maxKey(3), "", maxKey(3)},
                 .keys = {"ITEM", "CITG", "BASU", "UNIT"},
                 .columns = {{"ITEM", "getItem"},
                             {"CITG", "getItemGroup"},
                             {"BASU", "getBaseUnit"},
                             {"UNIT", "getUnit"},
                             {"CONV", "getConversionFactor"},
                             {"RPOW", "getRaise10ToThePower"}},
                 .auditParameters = {textKey("item", 47), textKey("citg", 6), textKey("basu", 3), textKey("unit", 3)},
                 .auditOutputFields = {"item", "citg", "basu", "unit", "conv", "rpow"}},
        // The element is named after the base unit.
        .exportKeys = {"BASU", "ITEM", "CITG", "UNIT"},
        .deleteGetters = {"getBaseUnit", "getItem", "getItemGroup", "getUnit"},
        .errors = same("QEL - Copy Conversion Factors", "Conversion Factors"),
    });

    // A single key, CRAT, of width 3. Three columns are copied, and their audit output fields
    // follow the same order.
    m.push_back({
        .word = "CreditRatings",
        .copy = {.name = "CreditRatings",
                 .dispatchName = "creditrating",
                 .managerProgId = "Zt7qQELtcmcsCreditRatings.CreditRatingsManager",
                 .recordProgId = "Zt7qQELtcmcsCreditRatings.CreditRatings",
                 .listBounds = {"", maxKey(3)},
                 .keys = {"CRAT"},
                 .columns = {{"CRAT", "getCreditRating"},
                             {"DSCA", "getDescription"},
                             {"REVP", "getReviewCreditRatingAfter"}},
                 .auditParameters = {textKey("crat", 3)},
                 .auditOutputFields = {"crat", "dsca", "revp"}},
        .exportKeys = {"CRAT"},
        .deleteGetters = {"getCreditRating"},
        .errors = same("QEL - Copy Credit Ratings", "Credit Ratings"),
    });

    // A single key, CCUR, of width 3. The four columns match the four audit output fields one to
    // one.
    m.push_back({
        .word = "Currencies",
        .copy = {.name = "Currencies",
                 .dispatchName = "currencies",
                 .managerProgId = "Zt7qQELtcmcsCurrencies.CurrenciesManager",
                 .recordProgId = "Zt7qQELtcmcsCurrencies.Currencies",
                 .listBounds = {"", maxKey(3)},
                 .keys = {"CCUR"},
                 .columns = {{"CCUR", "getCurrency"},
                             {"DSCA", "getDescription"},
                             {"DSCB", "getShortDescription"},
                             {"CRND", "getRoundingFactor"}},
                 .auditParameters = {textKey("ccur", 3)},
                 .auditOutputFields = {"ccur", "dsca", "dscb", "crnd"}},
        .exportKeys = {"CCUR"},
        .deleteGetters = {"getCurrency"},
        .errors = same("QEL - Copy Currencies", "Currencies"),
    });

    // The rate type (third pair of the listing, third audit parameter) is the
    // company's exchange-rate type for sales, which the pre-step reads.
    m.push_back({
        .word = "CurrencyRates",
        .copy = {.name = "CurrencyRates",
                 .dispatchName = "currencyrates",
                 .managerProgId = "Zt7qQELtcmcsCurrencyRates.CurrencyRatesManager",
                 .recordProgId = "Zt7qQELtcmcsCurrencyRates.CurrencyRates",
                 .listBounds = {"", maxKey(3), "", maxKey(3), "", "", kMinJavaDate, kMaxJavaDate},
                 .keys = {"BCUR", "CCUR", "STDT"},
                 .columns = {{"BCUR", "getCurrencyBase"},
                             {"CCUR", "getCurrency"},
                             dateKey("STDT", "getEffectiveDate"),
                             {"RATE", "getCurrencyRate"},
                             {"RATF", "getRateFactor"},
                             {"EXCB", "getExpressInBaseCurrency"}},
                 .auditParameters = {textKey("bcur", 3), textKey("ccur", 3), {"rtyp", "", ""},
                                     {"stdt", kFirstDate, kLastDate}},
                 .auditOutputFields = {"bcur", "ccur", "rtyp", "stdt", "rate", "ratf", "excb"}},
        .exportKeys = {"BCUR", "CCUR", "STDT"},
        // A deleted rate's element is named after its currency; its date is
        // spelled as the rate's "I" and "M" elements spell it.
        .deleteGetters = {"getCurrency", "getCurrencyBase", "getEffectiveDate"},
        .errors = same("QEL - Copy Currency Rates", "Currency Rates"),
        .deleteExportKeys = {"CCUR", "BCUR", "STDT"},
        .preStep = salesRateType,
        .companySelection = [](const copyengine::CopyMember& copy) {
            // Returns the text at index 4 of the listing bounds, the slot that salesRateType
            // writes. Before that pre-step has run, the slot still holds the table's empty text.
            return copy.listBounds.at(kRateTypeBound).toString();
        },
    });

    // Discount codes and schedules of the discount origin 1 only.
    m.push_back({
        .word = "DiscountScheduleCodes",
        .copy = {.name = "DiscountScheduleCodes",
                 .dispatchName = "discountschedulecodes",
                 .managerProgId = "Zt7qQELtdpcgDiscountScheduleCodes.DiscountScheduleCodesManager",
                 .recordProgId = "Zt7qQELtdpcgDiscountScheduleCodes.DiscountScheduleCodes",
                 .listBounds = {i16(1), i16(1), "", maxKey(6)},
                 .keys = {"DSSC"},
                 .columns = {{"DSSC", "getDiscountSchedule"},
                             {"DSCA", "getDescription"},
                             {"SCTY", "getScheduleType"},
                             {"QTUN", "getQuantityUnits"}},
                 .auditParameters = {{"dsor", i16(1), i16(1)}, textKey("dssc", 6)},
                 .auditOutputFields = {"dsor", "dssc", "dsca", "scty", "qtun"}},
        .exportKeys = {"DSSC"},
        .deleteGetters = {"getDiscountSchedule"},
        .errors = same("QEL - Copy Discount Schedule Codes", "Discount Schedule Codes"),
    });

    // The audit query starts code and currency at the number 0, the empty text
    // to the ERP.
    m.push_back({
        .word = "DiscountSchedules",
        .copy = {.name = "DiscountSchedules",
                 .dispatchName = "discountschedules",
                 .managerProgId = "Zt7qQELtdpcgDiscountSchedules.DiscountSchedulesManager",
                 .recordProgId = "Zt7qQELtdpcgDiscountSchedules.DiscountSchedules",
                 .listBounds = {i16(1), i16(1), "", maxKey(6), "", maxKey(6), 0.0, 99999.99},
                 .keys = {"DSSC", "CURN", "BVAL"},
                 .columns = {{"DSSC", "getDiscountScheduleCode"},
                             {"CURN", "getCurrency"},
                             {"BVAL", "getBreakQuantityValue"},
                             {"DSCP", "getDiscountPercentage"},
                             {"DAMT", "getDiscountAmount"},
                             {"STDS", "getStopDiscounting"},
                             {"DSMT", "getDiscountMethod"}},
                 .auditParameters = {{"dsor", i16(1), i16(1)},
                                     {"dssc", i16(0), maxKey(6)},
                                     {"curn", i16(0), maxKey(6)},
                                     {"bval", 0.0, 99999.99}},
                 .auditOutputFields = {"dsor", "dssc", "curn", "bval", "dscp", "damt", "dscc", "stds", "efdt", "exdt",
                                       "dsmt"}},
        .exportKeys = {"DSSC", "CURN", "BVAL"},
        .deleteGetters = {"getDiscountScheduleCode", "getCurrency", "getBreakQuantityValue"},
        .errors = {{"QEL - Copy Discount Schedules", failedText("Discount Schedules")},
                   {"QEL - Copy Discount Schedules ", failedText("Discount Schedule")},
                   "QEL - Copy Discount Schedules"},
    });

    // The smallest member here: one key, CZON, of width 3, and two columns.
    m.push_back({
        .word = "DistanceZones",
        .copy = {.name = "DistanceZones",
                 .dispatchName = "distancezones",
                 .managerProgId = "Zt7qQELtsmdmDistanceZones.DistanceZonesManager",
                 .recordProgId = "Zt7qQELtsmdmDistanceZones.DistanceZones",
                 .listBounds = {"", maxKey(3)},
                 .keys = {"CZON"},
                 .columns = {{"CZON", "getDistanceZone"}, {"DSCA", "getDescription"}},
                 .auditParameters = {textKey("czon", 3)},
                 .auditOutputFields = {"czon", "desc"}},
        .exportKeys = {"CZON"},
        .deleteGetters = {"getDistanceZone"},
        .errors = same("QEL - Copy Distance Zones", "Distance Zones"),
    });

    // The audit trail does not give the service car: a changed employee is listed again.
    m.push_back({
        .word = "Employees",
        .copy = {.name = "Employees",
                 .dispatchName = "employees",
                 .managerProgId = "Zt7qQELtccomEmployees.EmployeesManager",
                 .recordProgId = "Zt7qQELtccomEmployees.Employees",
                 .listBounds = {"", maxKey(6)},
                 .keys = {"EMNO"},
                 .columns = {{"EMNO", "getEmployeeNumber"},
                             {"NAMA", "getName"},
                             {"TELW", "getTelephone1"},
                             {"TLW1", "getTelephone2"},
                             {"TEFW", "getFax"},
                             {"INFO", "getEMail"},
                             {"CWOC", "getDepartment"},
                             {"RATS", "getHourlyBillingRate"},
                             {"CCAR", "getServiceCar", Conv::None, true}},
                 .auditParameters = {textKey("emno", 6)},
                 .auditOutputFields = {"emno", "nama", "telw", "tlw1", "tefw", "info", "cwoc", "rats"},
                 .relisting = {{"getEmployeeNumber", {}}}},
        .exportKeys = {"EMNO"},
        .deleteGetters = {"getEmployeeNumber"},
        .relist = Relist::ElementTest,
        .errors = same("QEL - Copy Employees", "Employees"),
    });

    // Written by SaveQELServiceEmployee: an update by number, an insert when it
    // touched no row; the department only from a listed record or on insert.
    m.push_back({
        .word = "ServiceEmployees",
        .copy = {.name = "ServiceEmployees",
                 .dispatchName = "serviceemployees",
                 .managerProgId = "Zt7qQELtsmdmEmployees.EmployeesManager",
                 .recordProgId = "Zt7qQELtsmdmEmployees.Employees",
                 .listBounds = {"", maxKey(6)},
                 .keys = {"EMNO"},
                 .columns = {{"EMNO", "getServiceEmployee"},
                             {"FRMN", "getForeman"},
                             {"CSAR", "getServiceArea"},
                             {"CCAR", "getServiceCar"},
                             {"[USER]", "getLoginCode"},
                             {"CWOC", "getDepartment", Conv::None, true}},
                 .auditParameters = {textKey("emno", 6)},
                 .auditOutputFields = {"emno", "frmn", "csar", "ccar", "user"},
                 .relisting = {{"getServiceEmployee", {}}}},
        .exportKeys = {"EMNO"},
        .deleteGetters = {"getEmployeeNumber"},
        .relist = Relist::ElementTest,
        .errors = same("QEL - Copy ServiceEmployees", "ServiceEmployees"),
        .writer = SaveQELServiceEmployee,
        .writerColumns = kServiceEmployeeColumns,
        .writerValues = serviceEmployeeValues,
    });

    // A single key, CHLT, of width 3. The audit output fields list perc and prcs before thou,
    // which is not the column order.
    m.push_back({
        .word = "HourlyLaborTypes",
        .copy = {.name = "HourlyLaborTypes",
                 .dispatchName = "hourlylabortype",
                 .managerProgId = "Zt7qQELtsmdmHourlyLaborTypes.HourlyLaborTypesManager",
                 .recordProgId = "Zt7qQELtsmdmHourlyLaborTypes.HourlyLaborTypes",
                 .listBounds = {"", maxKey(3)},
                 .keys = {"CHLT"},
                 .columns = {{"CHLT", "getHourlyLaborType"},
                             {"DSCA", "getDescription"},
                             {"THOU", "getTypeOfHour"},
                             {"PERC", "getSurchargePercentage"},
                             {"PRCS", "getSurchargePercentageForSalesRate"}},
                 .auditParameters = {textKey("chlt", 3)},
                 .auditOutputFields = {"chlt", "desc", "perc", "prcs", "thou"}},
        .exportKeys = {"CHLT"},
        .deleteGetters = {"getHourlyLaborType"},
        .errors = same("QEL - Copy Hourly Labor Types", "Hourly Labor Types"),
    });

    // Adds two members from one template, one per tuple. Each tuple gives the word, the dispatch
    // name, the columns after the shared keys and their audit output fields. Labor ends with four
    // columns (CRAC, LINO, CTSK, QLTM), and Material with five.
    for (const auto& [word, dispatch, columns, outputs] :
         {std::tuple{"LaborRequirementsByReferenceActivity", "referenceactivitylabor",
                     std::vector<Column>{{"CTSK", "getTask"}, {"QLTM", "getTimeQuantity"}},
                     std::vector<std::string>{"ctsk", "qltm"}},
          std::tuple{"MaterialRequirementsByReferenceActivity", "referenceactivitymaterial",
                     std::vector<Column>{{"ITEM", "getItem"}, {"DLTP", "getDeliveryType"}, {"QMAT", "getQuantity"}},
                     std::vector<std::string>{"item", "dltp", "qmat"}}}) {
        // The class prefix plus the word is the module name. The manager and record class names
        // below are both built from it, so the word must be spelled exactly.
        const std::string root = std::string("Zt7qQELtsspc") + word;
        // The two shared keys come first, so the reference activity and line number lead every
        // row, ahead of the tuple's own columns.
        std::vector<Column> all{{"CRAC", "getReferenceActivity"}, {"LINO", "getLineNumber"}};
        // Appends the tuple's columns after the keys. For Material this gives CRAC, LINO, ITEM,
        // DLTP, QMAT.
        all.insert(all.end(), columns.begin(), columns.end());
        // The audit output fields start with the same two keys, so they stay in step with the
        // columns above.
        std::vector<std::string> fields{"crac", "lino"};
        // Appends the tuple's outputs. For Labor the result is crac, lino, ctsk, qltm.
        fields.insert(fields.end(), outputs.begin(), outputs.end());
        // word is a const char*, so it is turned into a std::string before the comparison.
        // Comparing the raw pointers would compare addresses, not text. Any word other than the
        // labor one gets the material wording.
        const std::string words = std::string(word) == "LaborRequirementsByReferenceActivity"
                                      ? "Labor Requirements By Reference Activity"
                                      : "Material Requirements By Reference Activity";
        // The key range is CRAC from "" to maxKey(8), then line numbers 0 to 9999 as 16-bit
        // values, and the audit parameters use the same ranges. The columns and fields are moved
        // in, because both vectors are rebuilt on each pass.
        m.push_back({
            .word = word,
            .copy = {.name = word,
                     .dispatchName = dispatch,
                     .managerProgId = root + "." + word + "Manager",
                     .recordProgId = root + "." + word,
                     .listBounds = {"", maxKey(8), i16(0), i16(9999)},
                     .keys = {"CRAC", "LINO"},
                     .columns = std::move(all),
                     .auditParameters = {textKey("crac", 8), {"lino", i16(0), i16(9999)}},
                     .auditOutputFields = std::move(fields)},
            .exportKeys = {"CRAC", "LINO"},
            .deleteGetters = {"getReferenceActivity", "getLineNumber"},
            .errors = same("QEL - Copy " + words, words),
        });
    }

    // The six segments come from the record's segments sub-object.
    std::vector<Column> definitionColumns{
        {"MATY", "getMatrixType"}, {"MADE", "getMatrixDefinition"}, {"DSCA", "getDescription"}};
    // Adds SLMS1 to SLMS6. The column number is one more than the getter's index: segment 0 is
    // read as getSalesLineMatrixSegments_0 and stored in SLMS1, and segment 5 goes to SLMS6. This
    // gives nine columns in all.
    for (int segment = 0; segment < 6; ++segment)
        definitionColumns.push_back({"SLMS" + std::to_string(segment + 1),
                                     "SalesLineMatrixSegments.getSalesLineMatrixSegments_" + std::to_string(segment)});
    // Matrix types 1 to 2, as 16-bit values in both the listing and the audit, with a text key of
    // width 6. The audit lists a single slms field, while the table has six segment columns.
    m.push_back({
        .word = "MatrixDefinitions",
        .copy = {.name = "MatrixDefinitions",
                 .dispatchName = "matrixdefinitions",
                 .managerProgId = "Zt7qQELtdpcgMatrixDefinitions.MatrixDefinitionsManager",
                 .recordProgId = "Zt7qQELtdpcgMatrixDefinitions.MatrixDefinitions",
                 .listBounds = {i16(1), i16(2), "", maxKey(6)},
                 .keys = {"MATY", "MADE"},
                 .columns = std::move(definitionColumns),
                 .auditParameters = {{"maty", i16(1), i16(2)}, textKey("made", 6)},
                 .auditOutputFields = {"maty", "made", "dsca", "slms"}},
        .exportKeys = {"MATY", "MADE"},
        .deleteGetters = {"getMatrixType", "getMatrixDefinition"},
        .errors = same("QEL - Copy Matrix Definitions", "Matrix Definitions"),
    });

    // The audit query asks for sequences from the empty text (0 to the ERP) to
    // 99999, and so does the listing.
    m.push_back({
        .word = "MatrixSequences",
        .copy = {.name = "MatrixSequences",
                 .dispatchName = "matrixsequences",
                 .managerProgId = "Zt7qQELtdpcgMatrixSequences.MatrixSequencesManager",
                 .recordProgId = "Zt7qQELtdpcgMatrixSequences.MatrixSequences",
                 .listBounds = {i16(1), i16(2), i16(1), i16(6), i16(0), i32(99999), kMinJavaDate, kMaxJavaDate},
                 .keys = {"MATY", "MALV", "MASE", "EFDT"},
                 .columns = {{"MATY", "getMatrixType"},
                             {"MALV", "getMatrixLevel"},
                             {"MASE", "getMatrixSequence"},
                             dateKey("EFDT", "getEffectiveDate"),
                             date("EXDT", "getExpirationdate"),
                             {"MADE", "getMatrixDefinition"}},
                 .auditParameters = {{"maty", i16(1), i16(2)},
                                     {"malv", i16(1), i16(6)},
                                     {"mase", "", i32(99999)},
                                     {"efdt", kFirstDate, kLastDate}},
                 .auditOutputFields = {"maty", "malv", "mase", "efdt", "exdt", "made"}},
        .exportKeys = {"MATY", "MALV", "MASE", "EFDT"},
        .deleteGetters = {"getMatrixType", "getMatrixLevel", "getMatrixSequence", "getEffectiveDate"},
        .errors = same("QEL - Copy Matrix Sequences", "Matrix Sequences"),
        .deleteDatesAsText = true,
    });

    // A single key, COGR, of width 6. Three columns are copied, and the audit output fields are in
    // the same order.
    m.push_back({
        .word = "ObjectGroups",
        .copy = {.name = "ObjectGroups",
                 .dispatchName = "objectgroup",
                 .managerProgId = "Zt7qQELtscfgObjectGroups.ObjectGroupsManager",
                 .recordProgId = "Zt7qQELtscfgObjectGroups.ObjectGroups",
                 .listBounds = {"", maxKey(6)},
                 .keys = {"COGR"},
                 .columns = {{"COGR", "getObjectGroup"}, {"DSCA", "getDescription"}, {"CLRT", "getLaborRate"}},
                 .auditParameters = {textKey("cogr", 6)},
                 .auditOutputFields = {"cogr", "desc", "clrt"}},
        .exportKeys = {"COGR"},
        .deleteGetters = {"getObjectGroup"},
        .errors = same("QEL - Copy Object Groups", "Object Groups"),
    });

    // Price books of the origin 1; minimum quantities up to 999999.99.
    m.push_back({
        .word = "PriceBooks",
        .copy = {.name = "PriceBooks",
                 .dispatchName = "pricebooks",
                 .managerProgId = "Zt7qQELtdpcgPriceBooks.PriceBooksManager",
                 .recordProgId = "Zt7qQELtdpcgPriceBooks.PriceBooks",
                 .listBounds = {i16(1), i16(1), "", maxKey(6), "", maxKey(47), "", maxKey(3), i16(0), 999999.99,
                                kMinJavaDate, kMaxJavaDate},
                 .keys = {"PRBK", "ITEM", "CURN", "MIQT", "EFDT"},
                 .columns = {{"PRBK", "getPriceBook"},
                             {"ITEM", "getItem"},
                             {"CURN", "getCurrency"},
                             {"MIQT", "getMinimumQuantity"},
                             dateKey("EFDT", "getEffectiveDate"),
                             {"QTUN", "getQuantityUnits"},
                             date("EXDT", "getExpirationdate"),
                             {"BAPR", "getBasePrice"},
                             {"PRUN", "getPriceUnit"},
                             {"DSSC", "getDiscountSchedule"}},
                 .auditParameters = {{"pbor", i16(1), i16(1)},
                                     textKey("prbk", 6),
                                     textKey("item", 47),
                                     textKey("curn", 3),
                                     {"miqt", i16(0), 999999.99},
                                     {"efdt", kFirstDate, kLastDate}},
                 .auditOutputFields = {"prbk", "item", "curn", "miqt", "efdt", "qtun", "exdt", "bapr", "prun", "dsor",
                                       "dssc"}},
        .exportKeys = {"PRBK", "ITEM", "CURN", "MIQT", "EFDT"},
        .deleteGetters = {"getPriceBook", "getItem", "getCurrency", "getMinimumQuantity", "getEffectiveDate"},
        .errors = same("QEL - Copy Price Books", "Price Books"),
        .deleteDatesAsText = true,
    });

    // Sequences up to 999999999.
    m.push_back({
        .word = "PriceDiscountMatrices",
        .copy = {.name = "PriceDiscountMatrices",
                 .dispatchName = "pricediscountmatrices",
                 .managerProgId = "Zt7qQELtdpcgPriceDiscountMatrices.PriceDiscountMatricesManager",
                 .recordProgId = "Zt7qQELtdpcgPriceDiscountMatrices.PriceDiscountMatrices",
                 .listBounds = {i16(1), i16(2), i16(1), i16(6), "", maxKey(6), i16(0), i32(999999999)},
                 .keys = {"MATY", "MALV", "MADE", "PRSE"},
                 .columns = {{"MATY", "getMatrixType"},
                             {"MALV", "getMatrixLevel"},
                             {"MADE", "getMatrixDefinition"},
                             {"PRSE", "getSequence"},
                             {"GNKY", "getGenericKey"},
                             date("EFDT", "getEffectiveDate"),
                             date("EXDT", "getExpirationdate"),
                             {"PRBK", "getPriceBook"},
                             {"PRFC", "getPriceFactor"},
                             {"DSTY", "getDiscountType"},
                             {"DSPR", "getDiscountPercentage"},
                             {"DSAM", "getDiscountAmount"},
                             {"DSSC", "getDiscountSchedule"},
                             {"DSMT", "getDiscountMethod"},
                             {"STDS", "getStopDiscounting"},
                             {"ITEM", "getItem"},
                             {"PRTY", "getProductType"},
                             {"PRLI", "getProductLine"},
                             {"PRCL", "getProductClass"},
                             {"MANU", "getManufacturer"},
                             {"PRGR", "getPriceGroup"},
                             {"ITGR", "getItemGroup"},
                             {"PCOR", "getPriceCalculationOrigin"},
                             // Both partner columns take the sold-to partner.
                             {"ITBP", "getSoldToPartner"},
                             {"STBP", "getSoldToPartner"},
                             {"SOOF", "getSalesOffice"},
                             {"SOOR", "getSalesOrderOrigin"},
                             {"PRLS", "getPriceList"},
                             {"PAME", "getPaymentMethod"},
                             {"TRDE", "getTermsOfDelivery"},
                             {"BPSO", "getSOBusinessPartnerForPricing"},
                             {"AREA", "getArea"},
                             {"STTY", "getSoldToType"},
                             {"CCUR", "getCurrency"}},
                 .auditParameters = {{"maty", i16(1), i16(2)},
                                     {"malv", i16(1), i16(6)},
                                     textKey("made", 6),
                                     {"prse", i16(0), i32(999999999)}},
                 .auditOutputFields = {"maty", "malv", "made", "prse", "gnky", "efdt", "exdt", "prbk", "prfc",
                                       "dsty", "dssc", "dspr", "dsam", "dsmt", "stds", "pcor", "soof", "soor",
                                       "stbp", "itbp", "bpso", "prls", "area", "pame", "trde", "stty", "ccur",
                                       "item", "prty", "prli", "prcl", "manu", "prgr", "itgr"}},
        .exportKeys = {"MATY", "MALV", "MADE", "PRSE"},
        .deleteGetters = {"getMatrixType", "getMatrixLevel", "getMatrixDefinition", "getSequence"},
        .errors = same("QEL - Copy Price Discount Matrices", "Price Discount Matrices"),
    });

    // Tax rates hand out their dates as texts: stored and compared as they
    // come, a blank calculation date as Null.
    m.push_back({
        .word = "TaxRates",
        .copy = {.name = "TaxRates",
                 .dispatchName = "taxrates",
                 .managerProgId = "Zt7qQELtssocTaxRates.TaxRatesManager",
                 .recordProgId = "Zt7qQELtssocTaxRates.TaxRates",
                 .listBounds = {"", maxKey(8), "", maxKey(6), "", maxKey(32), i16(0), i16(999), kFirstDate, kLastDate},
                 .keys = {"CCFG", "TECA", "PCAT", "LEVL", "EDAT"},
                 .columns = {{"CCFG", "getConfiguration"},
                             {"TECA", "getPreferredEngineer"},
                             {"PCAT", "getProductCategory"},
                             {"LEVL", "getLevel"},
                             {"EDAT", "getEffectiveDate"},
                             {"PVAT", "getTaxRate"},
                             {"ATXB", "getTaxBaseAmount"},
                             {"ATXE", "getTaxRateForExcessAmount"},
                             {"CDAT", "getCalculationDate", Conv::BlankIsNull}},
                 .auditParameters = {textKey("ccfg", 8), textKey("teca", 6), textKey("pcat", 32),
                                     {"levl", i16(0), i16(999)}, {"edat", kFirstDate, kLastDate}},
                 .auditOutputFields = {"ccfg", "teca", "pcat", "levl", "edat", "pvat", "atxb", "atxe", "cdat"}},
        .exportKeys = {"CCFG", "TECA", "PCAT", "LEVL", "EDAT"},
        .deleteGetters = {"getConfiguration", "getPreferredEngineer", "getProductCategory", "getLevel",
                          "getEffectiveDate"},
        .errors = {{"QEL - Copy TaxRates", failedText("TaxRates")},
                   {"QEL - Copy Tax Rates", failedText("Tax Rates")},
                   "QEL - Copy Tax Rates"},
    });

    // Ten key ranges listed, fourteen audited: cost types and lease contracts
    // have no column.
    std::vector<copyengine::AuditParameter> matrixParameters{textKey("pcat", 32), {"prel", i16(0), i16(999)}};
    // Ten text keys, five from/to pairs, pushed in this order after pcat and prel. The first
    // element's type, std::pair<const char*, int>, is the type of every element in the list. The
    // cost-type and lease pairs have no column.
    for (const auto& [field, width] : {std::pair{"citgf", 6}, {"citgt", 6}, {"itemf", 47}, {"itemt", 47},
                                       {"cstpf", 3}, {"cstpt", 3}, {"ctpcf", 3}, {"ctpct", 3}, {"leacf", 12},
                                       {"leact", 12}})
        matrixParameters.push_back(textKey(field, width));
    // The date ranges come last, after the twelve text and level parameters. The audit uses
    // kFirstDate and kLastDate, while the listing uses the Java date objects.
    matrixParameters.push_back({"efdat", kFirstDate, kLastDate});
    // With this line, matrixParameters holds fourteen entries: pcat, prel, ten from/to keys and
    // two dates.
    matrixParameters.push_back({"exdat", kFirstDate, kLastDate});
    // Ten key pairs are listed, in the order PCAT, PREL, the three from/to pairs and the two
    // dates, which gives twenty bounds. The columns put PREL before PCAT, while keys, exportKeys
    // and deleteGetters all start with PCAT. COTP is the only column that is not a key.
    m.push_back({
        .word = "ProductCategoryTaxMatrix",
        .copy = {.name = "ProductCategoryTaxMatrix",
                 .dispatchName = "productcategorytaxmatrix",
                 .managerProgId = "Zt7qQELtccomProductCategoryTaxMatrix.ProductCategoryTaxMatrixManager",
                 .recordProgId = "Zt7qQELtccomProductCategoryTaxMatrix.ProductCategoryTaxMatrix",
                 .listBounds = {"", maxKey(32), i16(0), i16(999), "", maxKey(6), "", maxKey(6), "", maxKey(47), "",
                                maxKey(47), "", maxKey(3), "", maxKey(3), kMinJavaDate, kMaxJavaDate, kMinJavaDate,
                                kMaxJavaDate},
                 .keys = {"PCAT", "PREL", "CITGF", "CITGT", "ITEMF", "ITEMT", "CSTPF", "CSTPT", "EFDAT", "EXDAT"},
                 .columns = {{"PREL", "getProductRelationType"},
                             {"PCAT", "getProductCategory"},
                             {"CITGF", "getItemGroupFrom"},
                             {"CITGT", "getItemGroupTo"},
                             {"ITEMF", "getItemFrom"},
                             {"ITEMT", "getItemTo"},
                             {"CSTPF", "getServiceTypeFrom"},
                             {"CSTPT", "getServiceTypeTo"},
                             {"COTP", "getServiceCostType"},
                             dateKey("EFDAT", "getEffectiveDate"),
                             dateKey("EXDAT", "getExpirydate")},
                 .auditParameters = std::move(matrixParameters),
                 .auditOutputFields = {"pcat", "prel", "citgf", "citgt", "itemf", "itemt", "cstpf", "cstpt", "efdat",
                                       "exdat", "cotp"}},
        .exportKeys = {"PCAT", "PREL", "CITGF", "CITGT", "ITEMF", "ITEMT", "CSTPF", "CSTPT", "EFDAT", "EXDAT"},
        .deleteGetters = {"getProductCategory", "getProductRelationType", "getItemGroupFrom", "getItemGroupTo",
                          "getItemFrom", "getItemTo", "getServiceTypeFrom", "getServiceTypeTo", "getEffectiveDate",
                          "getExpirydate"},
        .errors = {{"QEL - Copy ProductCategoryTaxMatrix", failedText("ProductCategoryTaxMatrix")},
                   {"QEL - Copy Product Category Tax Matrix", failedText("Product Category Tax Matrix")},
                   "QEL - Copy Product Category Tax Matrix"},
        .deleteDatesAsText = true,
    });

    // Twenty members, in the order pushed: ServiceAreas first and ProductCategoryTaxMatrix last,
    // with the two reference-activity members added by the loop in the middle.
    return m;
}

}  // namespace qel
