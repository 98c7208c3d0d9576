/*
 * Builds the descriptors of nine Qel copy members, each telling the generic copy routine which
 * manager and record ProgIDs to create, which bounds to list under, which getters fill which
 * columns, what the audit query takes and returns, and which texts its errors carry. qelMembers
 * places this group's rows ahead of groups II and III, so findQelMember, which returns the first
 * dispatch-name match ignoring case, finds these before any later member with the same name.
 * Within each member, listBounds holds one lower and upper pair per key, in key order, and the
 * audit parameters use the same bounds and widths as the listing.
 */
#include "copy_server/qel/QelMember.h"

namespace qel {

namespace {

using automation::Variant;
using copyengine::Column;
using copyengine::Conv;
using copyengine::maxKey;

}  // namespace

// Labor rates; problems and solutions with their object groups; zone classes,
// reference activities, service items and payment modes.
std::vector<QelMember> qelMembersI() {
    // Filled in catalogue order and handed back by value; qelMembers moves each element into its
    // joined table.
    std::vector<QelMember> m;

    // The errors are spelt out instead of using same(): both copies raise under "Copy Labor
    // Rates", while 2030 goes under the differently written "QEL - Copy LaborRates".
    m.push_back({
        .word = "LaborRates",
        .copy = {.name = "LaborRates",
                 .dispatchName = "laborrates",
                 .managerProgId = "Zt7qQELtsmdmLaborRates.LaborRatesManager",
                 .recordProgId = "Zt7qQELtsmdmLaborRates.LaborRates",
                 // Codes up to four characters in both copies.
                 .listBounds = {"", maxKey(4)},
                 .keys = {"CLRT"},
                 .columns = {{"CLRT", "getLaborRate"},
                             {"DSCA", "getDescription"},
                             {"WRNS", "getSalesRate"},
                             {"CCUR", "getCurrency"}},
                 .auditParameters = {textKey("clrt", 4)},
                 .auditOutputFields = {"clrt", "desc", "wrns", "ccur"}},
        .exportKeys = {"CLRT"},
        .deleteGetters = {"getLaborRate"},
        .errors = {{"Copy Labor Rates", failedText("Labor Rates")},
                   {"Copy Labor Rates", failedText("Labor Rates")},
                   "QEL - Copy LaborRates"},
    });

    // same() gives both copies and 2030 one source, and failedText puts the leading blank before
    // the "Copy of Problems ..." sentence.
    m.push_back({
        .word = "Problems",
        .copy = {.name = "Problems",
                 .dispatchName = "problems",
                 .managerProgId = "Zt7qQELtsclmProblems.ProblemsManager",
                 .recordProgId = "Zt7qQELtsclmProblems.Problems",
                 .listBounds = {"", maxKey(10)},
                 .keys = {"CPRL"},
                 .columns = {{"cprl", "getProblem"},
                             {"DSCA", "getDescription"},
                             {"cltp", "getCallType"},
                             {"rpyn", "getReportedProblem"},
                             {"epyn", "getExpectedProblem"},
                             {"esyn", "getEstablishedProblem"}},
                 .auditParameters = {textKey("cprl", 10)},
                 .auditOutputFields = {"cprl", "desc", "cltp", "rpyn", "epyn", "esyn"}},
        .exportKeys = {"CPRL"},
        .deleteGetters = {"getProblem"},
        .errors = same("QEL - Copy Problems", "Problems"),
    });

    // Two keys, so listBounds holds two pairs: object groups from "" to maxKey(6), then problems
    // from "" to maxKey(10), matching the two textKey audit parameters and the two delete getters
    // in COGR, CPRL order.
    m.push_back({
        .word = "ProblemsByObjectGroup",
        .copy = {.name = "ProblemsByObjectGroup",
                 .dispatchName = "problemsbyobjectgroup",
                 .managerProgId = "Zt7qQELtsclmProblemsByObjectGroup.ProblemsByObjectGroupManager",
                 .recordProgId = "Zt7qQELtsclmProblemsByObjectGroup.ProblemsByObjectGroup",
                 .listBounds = {"", maxKey(6), "", maxKey(10)},
                 .keys = {"COGR", "CPRL"},
                 .columns = {{"COGR", "getObjectGroup"}, {"cprl", "getProblem"}},
                 .auditParameters = {textKey("cogr", 6), textKey("cprl", 10)},
                 .auditOutputFields = {"cogr", "cprl"}},
        .exportKeys = {"COGR", "CPRL"},
        .deleteGetters = {"getObjectGroup", "getProblem"},
        .errors = same("QEL - Copy Problems By Object Group", "Problems By Object Group"),
    });

    // Same shape as Problems, with the solution code (width 10) as the single key and getter of a
    // deleted record.
    m.push_back({
        .word = "Solutions",
        .copy = {.name = "Solutions",
                 .dispatchName = "solutions",
                 .managerProgId = "Zt7qQELtsclmSolutions.SolutionsManager",
                 .recordProgId = "Zt7qQELtsclmSolutions.Solutions",
                 .listBounds = {"", maxKey(10)},
                 .keys = {"CSTN"},
                 .columns = {{"cstn", "getSolution"},
                             {"DSCA", "getDescription"},
                             {"adur", "getDuration"},
                             {"exyn", "getExpectedSolution"},
                             {"esyn", "getEstablishedSolution"}},
                 .auditParameters = {textKey("cstn", 10)},
                 .auditOutputFields = {"cstn", "desc", "adur", "exyn", "esyn"}},
        .exportKeys = {"CSTN"},
        .deleteGetters = {"getSolution"},
        .errors = same("QEL - Copy Solutions", "Solutions"),
    });

    // Mirrors ProblemsByObjectGroup with the solution in place of the problem; the widths 6 and 10
    // match the ones the single-key members use.
    m.push_back({
        .word = "SolutionsByObjectGroup",
        .copy = {.name = "SolutionsByObjectGroup",
                 .dispatchName = "solutionsbyobjectgroup",
                 .managerProgId = "Zt7qQELtsclmSolutionsByObjectGroup.SolutionsByObjectGroupManager",
                 .recordProgId = "Zt7qQELtsclmSolutionsByObjectGroup.SolutionsByObjectGroup",
                 .listBounds = {"", maxKey(6), "", maxKey(10)},
                 .keys = {"COGR", "CSTN"},
                 .columns = {{"COGR", "getObjectGroup"}, {"cstn", "getSolution"}},
                 .auditParameters = {textKey("cogr", 6), textKey("cstn", 10)},
                 .auditOutputFields = {"cogr", "cstn"}},
        .exportKeys = {"COGR", "CSTN"},
        .deleteGetters = {"getObjectGroup", "getSolution"},
        .errors = same("QEL - Copy Solutions By Object Group", "Solutions By Object Group"),
    });

    // The dispatch name "zoneclass" differs from the word, so a lookup must use "zoneclass" and
    // not "zoneclasses". listBounds has three typed pairs: the zone text, the distance as numbers
    // 0.0 to 999999.99, and the effective date from kFirstDate to kLastDate. A deleted record
    // carries all three keys, so its getters list distance zone, distance and effective date in
    // that order.
    m.push_back({
        .word = "ZoneClasses",
        .copy = {.name = "ZoneClasses",
                 .dispatchName = "zoneclass",
                 .managerProgId = "Zt7qQELtsmdmZoneClasses.ZoneClassesManager",
                 .recordProgId = "Zt7qQELtsmdmZoneClasses.ZoneClasses",
                 .listBounds = {"", maxKey(3), 0.0, 999999.99, kFirstDate, kLastDate},
                 .keys = {"CZON", "DIST", "EFDT"},
                 // The distance stays a number and the effective date a date, so
                 // that both compare by value whatever the locale.
                 .columns = {{"CZON", "getDistanceZone"},
                             {"DIST", "getDistanceUpto"},
                             {.name = "EFDT", .getter = "getEffectiveDate", .conv = Conv::Date,
                              .nullMatchesNull = true},
                             {"CCHA", "getCallOutCharge"},
                             {"CCur", "getCurrency"}},
                 // Distances up to the listing's 999999.99 in the audit query too.
                 .auditParameters = {textKey("czon", 3), {"dist", 0.0, 999999.99}, {"efdt", kFirstDate, kLastDate}},
                 .auditOutputFields = {"czon", "dist", "efdt", "ccha", "ccur"}},
        .exportKeys = {"CZON", "DIST", "EFDT"},
        .deleteGetters = {"getDistanceZone", "getDistanceUpto", "getEffectiveDate"},
        .errors = same("QEL - Copy Zone Classes", "Zone Classes"),
    });

    // The audit output lacks pdsc and sdsc, which the columns do need; Relist::ElementTest lists
    // each inserted or updated record again by getReferenceActivity, so the row also gets the
    // problem and solution descriptions the audit record cannot give.
    m.push_back({
        .word = "ReferenceActivities",
        .copy = {.name = "ReferenceActivities",
                 .dispatchName = "referenceactivities",
                 .managerProgId = "Zt7qQELtsspcReferenceActivities.ReferenceActivitiesManager",
                 .recordProgId = "Zt7qQELtsspcReferenceActivities.ReferenceActivities",
                 .listBounds = {"", maxKey(8)},
                 .keys = {"CRAC"},
                 .columns = {{"CRAC", "getReferenceActivity"},
                             {"DSCA", "getDescription"},
                             {"cprl", "getProblem"},
                             {"cstn", "getSolution"},
                             {"pdsc", "getProblemDescription", Conv::None, true},
                             {"sdsc", "getSolutionDescription", Conv::None, true},
                             {"cstp", "getServiceType"},
                             {"CLRT", "getLaborRate"}},
                 .auditParameters = {textKey("crac", 8)},
                 .auditOutputFields = {"crac", "desc", "cprl", "cstn", "cstp", "clrt"},
                 .relisting = {{"getReferenceActivity", {}}}},
        .exportKeys = {"CRAC"},
        .deleteGetters = {"getReferenceActivity"},
        .relist = Relist::ElementTest,
        .errors = same("QEL - Copy Reference Activities", "Reference Activities"),
    });

    // Here the audit query returns only the item, so every column but the key comes from the
    // re-listed record; with ElementTest an empty listing falls back to the audit record, which
    // then supplies only Item. The dispatch name "serviceitems" does not follow the word.
    m.push_back({
        .word = "ServiceItemData",
        .copy = {.name = "ServiceItemData",
                 .dispatchName = "serviceitems",
                 .managerProgId = "Zt7qQELtsmdmServiceItemData.ServiceItemDataManager",
                 .recordProgId = "Zt7qQELtsmdmServiceItemData.ServiceItemData",
                 .listBounds = {"", maxKey(47)},
                 .keys = {"ITEM"},
                 .columns = {{"Item", "getItem"},
                             {"DSCA", "getDescription"},
                             {"cpln", "getProductLine", Conv::None, true},
                             {"ctyp", "getProductType", Conv::None, true},
                             {"cpcl", "getProductClass", Conv::None, true},
                             {"cmnf", "getManufacturer", Conv::None, true},
                             {"cpgs", "getPriceGroup", Conv::None, true},
                             {"citg", "getItemGroup", Conv::None, true},
                             {"CCur", "getCurrency", Conv::None, true},
                             {"CUNI", "getInventoryUnit", Conv::None, true},
                             {"pris", "getServicePrice", Conv::None, true},
                             {"cups", "getServicePriceUnit", Conv::None, true},
                             {"spri", "getSalesPrice", Conv::None, true},
                             {"spcu", "getSalesPriceUnit", Conv::None, true}},
                 .auditParameters = {textKey("item", 47)},
                 .auditOutputFields = {"item"},
                 .relisting = {{"getItem", {}}}},
        .exportKeys = {"ITEM"},
        .deleteGetters = {"getItem"},
        .relist = Relist::ElementTest,
        .errors = same("QEL - Copy Service Item Data", "Service Item Data"),
    });

    // The description is passed through Conv::Trim before it is written, unlike the untrimmed
    // descriptions of the other members.
    m.push_back({
        .word = "PaymentModes",
        .copy = {.name = "PaymentModes",
                 .dispatchName = "paymentmodes",
                 .managerProgId = "Zt7qQELtsmdmPaymentModes.PaymentModesManager",
                 .recordProgId = "Zt7qQELtsmdmPaymentModes.PaymentModes",
                 .listBounds = {"", maxKey(6)},
                 .keys = {"MPAY"},
                 .columns = {{"MPAY", "getPaymentMode"},
                             {"DSCA", "getDescription", Conv::Trim},
                             {"PMTY", "getPaymentType"},
                             {"ALYN", "getAllowed"}},
                 .auditParameters = {textKey("mpay", 6)},
                 .auditOutputFields = {"mpay", "desc", "pmty", "alyn"}},
        .exportKeys = {"MPAY"},
        .deleteGetters = {"getPaymentMode"},
        // The changed-only copy raises under texts of its own.
        .errors = {{"QEL - Copy Payment Modes", failedText("Payment Modes")},
                   {"QEL - Copy PaymentModes", failedText("PaymentModes")},
                   "QEL - Copy Payment Modes"},
    });

    // Nine members in all; their order here is only catalogue order, since the run of all tables
    // goes by table id.
    return m;
}

}  // namespace qel
