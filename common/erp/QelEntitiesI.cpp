/*
 * Builds the descriptors of one group of Qel business objects, which qelEntities joins into its
 * single list. The local helper qel fills in the parts that all of these descriptors share. Each
 * entry below therefore states only its ProgID root, its manager and record ProgIDs, its key codes
 * and its fields. Each field pairs a four-letter code with the getter name the record exposes and
 * a field type. Every text field here also carries a number, and no other type does.
 */
#include "common/erp/QelEntities.h"

namespace erp {

namespace {

// Shorthands for the field types, so that each field of the table below fits on one line.
constexpr FieldType T = FieldType::Text;
constexpr FieldType I32 = FieldType::Int32;
constexpr FieldType D = FieldType::Double;
constexpr FieldType YN = FieldType::YesNo;
constexpr FieldType JD = FieldType::JavaDate;

// A Qel business object: the ProgID root names it, its manager and its record class.
EntityDescriptor qel(std::string_view root, std::string_view manager, std::string_view record,
                     std::vector<std::string_view> keys, std::vector<FieldDescriptor> fields) {
    // Every object gets exactly one listing, named "List", whose range fields are its key codes in
    // key order. The same keys vector is copied into both keys and that listing, so any change to
    // an entity's keys also changes what its listing ranges over. auditOutputOnly is set for every
    // object built here.
    return {.name = root,
            .managerProgId = manager,
            .recordProgId = record,
            .keys = keys,
            .fields = std::move(fields),
            .listings = {{"List", keys}},
            .auditOutputOnly = true};
}

}  // namespace

// Labor rates, problems and solutions, zone classes, reference activities,
// service items and payment modes. Written from the middleware's description
// of each object, not from the copy routines' tables.
std::vector<EntityDescriptor> qelEntitiesI() {
    // Nine descriptors in this order. Every key code names a field of the same entry. The
    // multi-key entries are problems and solutions by object group (two keys) and zone classes
    // (three keys: czon, dist, efdt). Their listings range over the keys in the order given here.
    return {
        qel("Zt7qQELtsmdmLaborRates", "Zt7qQELtsmdmLaborRates.LaborRatesManager",
            "Zt7qQELtsmdmLaborRates.LaborRates", {"clrt"},
            {{"clrt", "getLaborRate", T, 4},
             {"desc", "getDescription", T, 30},
             {"wrns", "getSalesRate", D},
             {"ccur", "getCurrency", T, 3}}),
        qel("Zt7qQELtsclmProblems", "Zt7qQELtsclmProblems.ProblemsManager", "Zt7qQELtsclmProblems.Problems",
            {"cprl"},
            {{"cprl", "getProblem", T, 10},
             {"desc", "getDescription", T, 30},
             {"cltp", "getCallType", I32},
             {"rpyn", "getReportedProblem", YN},
             {"epyn", "getExpectedProblem", YN},
             {"esyn", "getEstablishedProblem", YN}}),
        qel("Zt7qQELtsclmProblemsByObjectGroup",
            "Zt7qQELtsclmProblemsByObjectGroup.ProblemsByObjectGroupManager",
            "Zt7qQELtsclmProblemsByObjectGroup.ProblemsByObjectGroup", {"cogr", "cprl"},
            {{"cogr", "getObjectGroup", T, 6}, {"cprl", "getProblem", T, 10}}),
        qel("Zt7qQELtsclmSolutions", "Zt7qQELtsclmSolutions.SolutionsManager", "Zt7qQELtsclmSolutions.Solutions",
            {"cstn"},
            {{"cstn", "getSolution", T, 10},
             {"desc", "getDescription", T, 30},
             {"adur", "getDuration", D},
             {"exyn", "getExpectedSolution", YN},
             {"esyn", "getEstablishedSolution", YN}}),
        qel("Zt7qQELtsclmSolutionsByObjectGroup",
            "Zt7qQELtsclmSolutionsByObjectGroup.SolutionsByObjectGroupManager",
            "Zt7qQELtsclmSolutionsByObjectGroup.SolutionsByObjectGroup", {"cogr", "cstn"},
            {{"cogr", "getObjectGroup", T, 6}, {"cstn", "getSolution", T, 10}}),
        qel("Zt7qQELtsmdmZoneClasses", "Zt7qQELtsmdmZoneClasses.ZoneClassesManager",
            "Zt7qQELtsmdmZoneClasses.ZoneClasses", {"czon", "dist", "efdt"},
            {{"czon", "getDistanceZone", T, 3},
             {"dist", "getDistanceUpto", D},
             {"efdt", "getEffectiveDate", JD},
             {"ccha", "getCallOutCharge", D},
             {"ccur", "getCurrency", T, 3}}),
        qel("Zt7qQELtsspcReferenceActivities", "Zt7qQELtsspcReferenceActivities.ReferenceActivitiesManager",
            "Zt7qQELtsspcReferenceActivities.ReferenceActivities", {"crac"},
            {{"crac", "getReferenceActivity", T, 8},
             {"desc", "getDescription", T, 30},
             {"cprl", "getProblem", T, 10},
             {"cstn", "getSolution", T, 10},
             {"pdsc", "getProblemDescription", T, 30},
             {"sdsc", "getSolutionDescription", T, 30},
             {"cstp", "getServiceType", T, 3},
             {"clrt", "getLaborRate", T, 3}}),
        qel("Zt7qQELtsmdmServiceItemData", "Zt7qQELtsmdmServiceItemData.ServiceItemDataManager",
            "Zt7qQELtsmdmServiceItemData.ServiceItemData", {"item"},
            {{"item", "getItem", T, 47},
             {"desc", "getDescription", T, 30},
             {"cpln", "getProductLine", T, 6},
             {"ctyp", "getProductType", T, 3},
             {"cpcl", "getProductClass", T, 6},
             {"cmnf", "getManufacturer", T, 6},
             {"cpgs", "getPriceGroup", T, 6},
             {"citg", "getItemGroup", T, 6},
             {"ccur", "getCurrency", T, 3},
             {"cuni", "getInventoryUnit", T, 3},
             {"pris", "getServicePrice", D},
             {"cups", "getServicePriceUnit", T, 3},
             {"spri", "getSalesPrice", D},
             {"spcu", "getSalesPriceUnit", T, 3}}),
        qel("Zt7qQELtsmdmPaymentModes", "Zt7qQELtsmdmPaymentModes.PaymentModesManager",
            "Zt7qQELtsmdmPaymentModes.PaymentModes", {"mpay"},
            {{"mpay", "getPaymentMode", T, 6},
             {"desc", "getDescription", T, 30},
             {"pmty", "getPaymentType", I32},
             {"alyn", "getAllowed", YN}}),
    };
}

}  // namespace erp
