/*
 * Maps each tstables table name, in lower case, to the name of the copy routine that serves it,
 * using one fixed array of 69 rows built at compile time. dispatchNames hands out a view of the
 * whole array, and findDispatchName searches it for one name. clsDataCopy::dispatch consults it
 * only after no entry table offered a routine. A name found here fails with its routine named as
 * not available; a name not found fails as Table not found.
 */
#include "copy_server/CopyDispatchTable.h"

#include <array>

namespace fendrow {
namespace {

// The size must equal the rows listed, now 69: one more fails to compile, and one fewer leaves a
// default row with empty names. Keys are lower case because the lookup compares names exactly.
constexpr std::array<DispatchName, 69> kDispatchNames{{
    {"tsmdm030", "CopyServiceTypes"},
    {"tsmdm100", "CopyServiceCenters"},
    {"tsmdm105", "CopyServiceAreas"},
    {"tsmdm130", "CopySkills"},
    {"tsmdm135", "CopySkillsByEmployee"},
    {"tsmdm140", "CopyServiceEmployees"},
    {"tscfg220", "CopyConfigurations"},
    {"tscfg200", "CopyServiceObjects"},
    {"tssoc200", "CopyServiceOrders"},
    {"tssoc205", "CopyServiceOrderEngineers"},
    {"tssoc206", "CopyServiceExecutionAssignments"},
    {"tssoc210", "CopyServiceOrderActivities"},
    {"tsspc200", "CopyPlannedActivities"},
    {"tsclm020", "CopyResponseTimes"},
    {"tsclm024", "CopyPriorityTimeScale"},
    {"tcccp001", "CopyAvailabilityType"},
    {"tccom130", "CopyAddresses"},
    {"tcccp030", "CopyCalendars"},
    {"erpparameters", "CopyQELCompanyParameters"},
    {"laborrates", "CopyQELLaborRates"},
    {"tasks", "CopyQELTasks"},
    {"units", "CopyQELUnits"},
    {"servicetypes", "CopyQELServiceTypes"},
    {"priorities", "CopyQELPriorities"},
    {"reasons", "CopyQELReasons"},
    {"serviceareas", "CopyQELServiceAreas"},
    {"zoneclass", "CopyQELZoneClasses"},
    {"servicecenters", "CopyQELServiceCenters"},
    {"servicekits", "CopyQELServiceKits"},
    {"servicecar", "CopyQELServiceCars"},
    {"warehouses", "CopyQELWarehouses"},
    {"employees", "CopyQELEmployees"},
    {"serviceemployees", "CopyQELServiceEmployees"},
    {"objects", "CopyQELObjects"},
    {"objectgroup", "CopyQELObjectGroups"},
    {"objectrelations", "CopyQELObjectRelations"},
    {"configurations", "CopyQELConfigurations"},
    {"configurationtopobjects", "CopyQELConfigurationTopObjects"},
    {"configurationversions", "CopyQELConfigurationVersions"},
    {"serviceitems", "CopyQELServiceItemData"},
    {"soldtobusinesspartners", "CopyQELSoldToBusinessPartners"},
    {"addresses", "CopyQELAddresses"},
    {"contacts", "CopyQELContacts"},
    {"conversionfactors", "CopyQELConversionFactors"},
    {"creditrating", "CopyQELCreditRatings"},
    {"currencies", "CopyQELCurrencies"},
    {"discountschedulecodes", "CopyQELDiscountScheduleCodes"},
    {"discountschedules", "CopyQELDiscountSchedules"},
    {"distancezones", "CopyQELDistanceZones"},
    {"hourlylabortype", "CopyQELHourlyLaborTypes"},
    {"matrixdefinitions", "CopyQELMatrixDefinitions"},
    {"matrixsequences", "CopyQELMatrixSequences"},
    {"referenceactivities", "CopyQELReferenceActivities"},
    {"referenceactivitylabor", "CopyQELLaborRequirementsByReferenceActivity"},
    {"referenceactivitymaterial", "CopyQELMaterialRequirementsByReferenceActivity"},
    {"referenceactivityothers", "CopyQELOtherRequirementsByReferenceActivity"},
    {"unitsofmeasurement", "CopyQELUnitsOfMeasurement"},
    {"measurementtypes", "CopyQELMeasurementTypes"},
    {"pricediscountmatrices", "CopyQELPriceDiscountMatrices"},
    {"pricebooks", "CopyQELPriceBooks"},
    {"paymentmodes", "CopyQELPaymentModes"},
    {"problems", "CopyQELProblems"},
    {"problemsbyobjectgroup", "CopyQELProblemsByObjectGroup"},
    {"solutions", "CopyQELSolutions"},
    {"solutionsbyobjectgroup", "CopyQELSolutionsByObjectGroup"},
    {"currencyrates", "CopyQELCurrencyRates"},
    {"costcomponents", "CopyQELCostComponents"},
    {"productcategorytaxmatrix", "CopyQELProductCategoryTaxMatrix"},
    {"taxrates", "CopyQELTaxRates"},
}};

}  // namespace

// The span views the static array itself, so it stays valid for the whole run and copies no rows.
std::span<const DispatchName> dispatchNames() { return kDispatchNames; }

// The caller lower-cases first: dispatch turns "TSMDM030" into "tsmdm030", which matches the first
// row. The comparison here is exact, so an upper-case name would find nothing.
const DispatchName* findDispatchName(std::string_view lowerCaseTableName) {
    // A linear scan; the names are distinct, so the first match is the only one.
    for (const DispatchName& row : kDispatchNames)
        if (row.tableName == lowerCaseTableName)
            return &row;
    // An unknown name: dispatch then fails the job as Table not found instead of copying nothing.
    return nullptr;
}

}  // namespace fendrow
