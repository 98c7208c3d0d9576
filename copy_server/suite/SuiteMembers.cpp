/*
 * Describes, as data, each of the 18 service-suite tables the copy works on, and lets callers find
 * one by its dispatch name. buildMembers fills one CopyMember per table with designated
 * initializers: the manager and record ProgId strings, the listing bounds, the key columns, pairs
 * of column name and getter name with an optional conversion, the audit parameters and output
 * fields, and the error texts for a full and a changed-only copy. suiteMembers builds the list
 * once and keeps it. suiteMember searches that list and throws when no member matches.
 */
#include "copy_server/suite/SuiteMembers.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace suite {

using copyengine::Column;
using copyengine::Conv;
using copyengine::CopyMember;
using copyengine::ErrorTexts;
using copyengine::maxKey;

using automation::Args;
using automation::Variant;

namespace {

// The usual bound pairs of a listing.
Variant text(int width) { return maxKey(width); }
// Wraps an int as a 16-bit Variant, used for the 0 to 9999 line-number bounds of listings. The
// value must lie in -32768..32767, since static_cast to std::int16_t would otherwise change it.
// text, above, wraps maxKey(width) the same way as the upper bound of a text key, so {"", text(9)}
// spans a nine-wide key from the empty string up to maxKey(9).
Variant i16(int value) { return Variant(static_cast<std::int16_t>(value)); }

// Pairs the source and description strings into ErrorTexts, in that order. Each member passes one
// pair for a full copy and one for a changed-only copy.
ErrorTexts same(const std::string& source, const std::string& description) { return {source, description}; }

// Builds the description half of an error text. It starts with a space, so failed("Addresses")
// yields a string beginning " Copy of Addresses from" and ending "to Local DB failed".
std::string failed(const std::string& what) { return " Copy of " + what + " from Pellora ERP to Local DB failed"; }

// Called only from suiteMembers, so the list is built once. The fields are set with designated
// initializers, so they must appear in CopyMember's declaration order, as here: listMethod after
// recordProgId, relisting after auditOutputFields, hasUpdFlag last. Omitted fields keep their
// defaults. For example, only ServiceOrderActivities, AvailabilityType and Calendars set
// listMethod, and only Calendars sets hasUpdFlag.
std::vector<CopyMember> buildMembers() {
    // Members are appended in the order written. suiteMember returns the first one with a matching
    // dispatch name, so dispatch names must stay unique, as all 18 here are. In every member each
    // key is spelled exactly like one of its columns. Every member except Calendars gives one
    // audit parameter per key, in the same order and in lower case.
    std::vector<CopyMember> m;

    // One key of width 3, bounded from "" to text(3) in the listing and from "" to maxKey(3) in
    // the audit. The dahe column goes through Conv::YesNo. The full and changed-only error texts
    // differ only in their source.
    m.push_back({
        .name = "ServiceTypes",
        .dispatchName = "tsmdm030",
        .managerProgId = "ServiceTypes.ServiceTypesManager",
        .recordProgId = "ServiceTypes.ServiceTypes",
        .listBounds = {"", text(3)},
        .keys = {"cstp"},
        .columns = {{"cstp", "getServiceType"},
                    {"DSCA", "getServiceTypeDescription"},
                    {"prod", "getServiceProcedure"},
                    {"ract", "getavailabilityType"},
                    {"dahe", "getGenDefaultAssignment", Conv::YesNo}},
        .auditParameters = {{"cstp", "", maxKey(3)}},
        .auditOutputFields = {"desc", "proc", "ract"},
        .fullCopyError = same("Copy Service Types", failed("Service Types")),
        .changedCopyError = same("Copy Service Types - Only Changed", failed("Service Types")),
    });

    // DSCA and CCAL set the fourth column value, which the other columns leave at its default.
    // Only this member and ServiceEmployees set relisting; here it names getServiceCentersCode
    // with an empty bound list.
    m.push_back({
        .name = "ServiceCenters",
        .dispatchName = "tsmdm100",
        .managerProgId = "ServiceCenters.ServiceCentersManager",
        .recordProgId = "ServiceCenters.ServiceCenters",
        .listBounds = {"", text(6)},
        .keys = {"CWOC"},
        .columns = {{"CWOC", "getServiceCentersCode"},
                    {"DSCA", "getDescription", Conv::None, true},
                    {"CCAL", "getCalendarCode", Conv::None, true},
                    {"wctp", "getServiceCenterType"},
                    {"cmwc", "getMainServiceCenter"},
                    {"CWAR", "getWarehouse"},
                    {"CLRT", "getLaborRate"},
                    {"srtp", "getFieldOfSupport"},
                    {"srep", "getSalesRepresentative"}},
        .auditParameters = {{"cwoc", "", maxKey(6)}},
        .auditOutputFields = {"cwoc", "wctp", "cmwc", "cwar", "clrt", "srtp", "srep"},
        .relisting = {{"getServiceCentersCode", {}}},
        .fullCopyError = same("Copy Service Centers", failed("Service Centers")),
        .changedCopyError = same("Copy Service Centers- Only Changed", failed("Service Centers")),
    });

    // Eleven columns, each repeated in the audit output in lower case, with DSCA appearing as
    // desc. A single width-3 key bounds both the listing and the audit. The full and changed-only
    // error texts are identical.
    m.push_back({
        .name = "ServiceAreas",
        .dispatchName = "tsmdm105",
        .managerProgId = "ServiceAreas.ServiceAreasManager",
        .recordProgId = "ServiceAreas.ServiceAreas",
        .listBounds = {"", text(3)},
        .keys = {"CSAR"},
        .columns = {{"CSAR", "getServiceArea"},
                    {"DSCA", "getServiceAreaDescription"},
                    {"artp", "getServiceAreaType"},
                    {"cmsa", "getMainServiceArea"},
                    {"CWOC", "getServiceCenter"},
                    {"CWAR", "getWarehouse"},
                    {"TRTI", "getAverageTravelingTime"},
                    {"DIST", "getAverageTravelingDistance"},
                    {"CCHA", "getCallOutCharge"},
                    {"CCur", "getCurrency"},
                    {"CLRT", "getLaborRate"}},
        .auditParameters = {{"csar", "", maxKey(3)}},
        .auditOutputFields = {"csar", "desc", "artp", "cmsa", "cwoc", "cwar", "trti", "dist", "ccha", "ccur", "clrt"},
        .fullCopyError = same("Copy Service Areas", failed("Service Areas")),
        .changedCopyError = same("Copy Service Areas", failed("Service Areas")),
    });

    // The smallest member: three columns and one width-4 key. The audit output lists the same
    // three fields, with DSCA appearing as desc.
    m.push_back({
        .name = "Skills",
        .dispatchName = "tsmdm130",
        .managerProgId = "Skills.SkillsManager",
        .recordProgId = "Skills.Skills",
        .listBounds = {"", text(4)},
        .keys = {"skll"},
        .columns = {{"skll", "getSkill"}, {"DSCA", "getDescription"}, {"CLRT", "getLaborRate"}},
        .auditParameters = {{"skll", "", maxKey(4)}},
        .auditOutputFields = {"skll", "desc", "clrt"},
        .fullCopyError = same("Copy Service Skills", failed("Service Skills")),
        .changedCopyError = same("Copy Service Skills", failed("Service Skills")),
    });

    // Three keys, each bounded by its own pair in both the listing and the audit, with widths 6, 4
    // and 6 in key order (EMNO, skll, COGR). The COGR key column goes through Conv::OracleBlank.
    m.push_back({
        .name = "SkillsByEmployee",
        .dispatchName = "tsmdm135",
        .managerProgId = "SkillsByEmployee.SkillsByEmployeeManager",
        .recordProgId = "SkillsByEmployee.SkillsByEmployee",
        .listBounds = {"", text(6), "", text(4), "", text(6)},
        .keys = {"EMNO", "skll", "COGR"},
        .columns = {{"EMNO", "getServiceEmployee"},
                    {"skll", "getSkill"},
                    {"COGR", "getObjectGroup", Conv::OracleBlank},
                    {"afct", "getSkillFactor"}},
        .auditParameters = {{"emno", "", maxKey(6)}, {"skll", "", maxKey(4)}, {"cogr", "", maxKey(6)}},
        .auditOutputFields = {"emno", "skll", "cogr", "afct"},
        .fullCopyError = same("Copy Service Skills by Employee", failed("Service Skills by Employee")),
        .changedCopyError = same("Copy Service Skills by Employee", failed("Service Skilsl by Employee")),
    });

    // The listing takes three bound pairs (widths 6, 3 and 6) although only EMNO is a key, and
    // only that width-6 pair reappears as an audit parameter. relisting names getServiceEmployee
    // with the two later pairs, widths 3 and 6. Three columns set the fourth value, and CCAL also
    // uses Conv::OracleBlank.
    m.push_back({
        .name = "ServiceEmployees",
        .dispatchName = "tsmdm140",
        .managerProgId = "ServiceEmployees.ServiceEmployeesManager",
        .recordProgId = "ServiceEmployees.ServiceEmployees",
        .listBounds = {"", text(6), "", text(3), "", text(6)},
        .keys = {"EMNO"},
        .columns = {{"EMNO", "getServiceEmployee"},
                    {"DSCA", "getServiceEmployeeName", Conv::None, true},
                    {"CWOC", "getServiceCenter", Conv::None, true},
                    {"CCAL", "getCalendarCode", Conv::OracleBlank, true},
                    {"FRMN", "getForeman"},
                    {"CSAR", "getServiceArea"},
                    {"CCAR", "getServiceCar"},
                    {"ouser", "getLoginCode"},
                    {"mpod", "getMaximumOvertimePerDay"}},
        .auditParameters = {{"emno", "", maxKey(6)}},
        .auditOutputFields = {"emno", "frmn", "csar", "ccar", "user", "mopd"},
        .relisting = {{"getServiceEmployee", {"", text(3), "", text(6)}}},
        .fullCopyError = same("Copy Service Employees", failed("Service Employees")),
        .changedCopyError = same("Copy Service Employees", failed("Service Employees")),
    });

    // SuiteEntries.cpp routes this dispatch name to ServiceOrderCopy rather than to generic. Of
    // its 32 columns, nine use Conv::Date, six use Conv::YesNo, and only stna sets the fourth
    // value. The single key orno has width 9 in both the listing and the audit.
    m.push_back({
        .name = "ServiceOrders",
        .dispatchName = "tssoc200",
        .managerProgId = "ServiceOrders.ServiceOrdersManager",
        .recordProgId = "ServiceOrders.ServiceOrders",
        // The copy adds the pair of order statuses it selects.
        .listBounds = {"", text(9)},
        .keys = {"orno"},
        .columns = {{"orno", "getServiceOrder"},
                    {"CCFG", "getConfiguration"},
                    {"OFBP", "getSoldToBusinessPartner"},
                    {"stna", "getSoldToBusinessPartnerName", Conv::None, true},
                    {"lcad", "getLocationAddress"},
                    {"cprj", "getProject"},
                    {"ordt", "getOrderDate", Conv::Date},
                    {"osta", "getOrderStatus"},
                    {"CWOC", "getServiceCenter"},
                    {"CSAR", "getServiceArea"},
                    {"EMNO", "getServiceEngineer"},
                    {"blyn", "getBlocked", Conv::YesNo},
                    {"ityn", "getInterrupted", Conv::YesNo},
                    {"crit", "getInterruptionReason"},
                    {"ordu", "getOrderDuration"},
                    {"tvdu", "getTravelDuration"},
                    {"pstm", "getPlannedStartTime", Conv::Date},
                    {"pftm", "getPlannedFinishTime", Conv::Date},
                    {"estm", "getPlannedEarliestStartTime", Conv::Date},
                    {"lftm", "getPlannedLatestFinishTime", Conv::Date},
                    {"otim", "getOvertime", Conv::YesNo},
                    {"appo", "getAppointment", Conv::YesNo},
                    {"rsrp", "getRescheduleWithDetailSRP", Conv::YesNo},
                    {"tstm", "getActualTravelStartTime", Conv::Date},
                    {"astm", "getExecutionStartTime", Conv::Date},
                    {"aftm", "getExecutionFinishTime", Conv::Date},
                    {"CSCO", "getServiceContract"},
                    {"csqu", "getServiceOrderQuotation"},
                    {"stbp", "getShipToBusinessPartner"},
                    {"emer", "getEmergencyOrder", Conv::YesNo},
                    {"minu", "getPageFrequency"},
                    {"ract", "getDispatchTime", Conv::Date}},
        .auditParameters = {{"orno", "", maxKey(9)}},
        .auditOutputFields = {"ofbp", "ccfg", "cprj", "ordt", "osta", "cwoc", "csar", "emno", "blyn", "emer",
                              "ityn", "crit", "ordu", "tvdu", "pstm", "pftm", "estm", "lftm", "otim", "appo",
                              "rsrp", "ract", "tstm", "astm", "aftm", "csco", "csqu", "stbp", "lcad"},
        .fullCopyError = same("Copy Service Orders", failed("Service Orders")),
        .changedCopyError = same("Copy Service Orders - Only Changed", failed("Service Orders")),
    });

    // Also routed to ServiceOrderCopy. It names its own listMethod. Its listing bounds are two
    // pairs: orno from "" to text(9), then the line number from i16(0) to i16(9999). The audit
    // gives the line number as text, "0000" to "9999". Both keys, orno and acln, are among its 28
    // columns.
    m.push_back({
        .name = "ServiceOrderActivities",
        .dispatchName = "tssoc210",
        .managerProgId = "ServiceOrderActivities.ServiceOrderActivitiesManager",
        .recordProgId = "ServiceOrderActivities.ServiceOrderActivities",
        .listMethod = "ListserviceOrderactivities",
        // The copy adds the pair of activity statuses it selects.
        .listBounds = {"", text(9), i16(0), i16(9999)},
        .keys = {"orno", "acln"},
        .columns = {{"orno", "getServiceOrder"},
                    {"acln", "getActivityLineNumber"},
                    {"CRAC", "getReferenceActivity"},
                    {"DSCA", "getDescription"},
                    {"cstp", "getServiceType"},
                    {"cagr", "getActivityGroup"},
                    {"CCFG", "getConfiguration"},
                    {"CROB", "GetObject"},
                    {"OSEQ", "getObjectNumber"},
                    {"ccll", "getCall"},
                    {"crtc", "getResponseTime"},
                    {"prpr", "getProblemPriority"},
                    {"cupr", "getCustomerPriority"},
                    {"obpr", "getObjectPriority"},
                    {"cprl", "getProblem"},
                    {"cstn", "getSolution"},
                    {"asta", "getActivityStatus"},
                    {"skla", "getSkill1"},
                    {"sklb", "getSkill2"},
                    {"sklc", "getSkill3"},
                    {"acdu", "getActivityDuration"},
                    {"appo", "getAppointment", Conv::YesNo},
                    {"pstm", "getPlannedStartTime", Conv::Date},
                    {"pftm", "getPlannedFinishTime", Conv::Date},
                    {"estm", "getPlannedEarliestStartTime", Conv::Date},
                    {"lftm", "getPlannedLatestFinishTime", Conv::Date},
                    {"astm", "getExecutionStartTime", Conv::Date},
                    {"aftm", "getExecutionFinishTime", Conv::Date}},
        .auditParameters = {{"orno", "", maxKey(9)}, {"acln", "0000", "9999"}},
        .auditOutputFields = {"acln", "asta", "desc", "crac", "cstp", "cagr", "ccfg", "crob", "oseq",
                              "ccll", "crtc", "prpr", "cupr", "obpr", "cprl", "cstn", "skla", "sklb",
                              "sklc", "acdu", "appo", "pstm", "pftm", "estm", "lftm", "astm", "aftm"},
        .fullCopyError = same("Copy Service Order Activities - Full Copy", failed("Service Order Activities")),
        .changedCopyError = same("Copy Service Orders Activities- Only Changed", failed("Service Orders Activities")),
    });

    // A two-part key, orno and Line, where the key is spelled Line in keys and columns but line in
    // the audit parameters. The line number is bounded 0 to 9999 in both the listing and the
    // audit, and only emno and acln are audit output.
    m.push_back({
        .name = "ServiceOrderEngineers",
        .dispatchName = "tssoc205",
        .managerProgId = "ServiceOrderEngineers.ServiceOrderEngineersManager",
        .recordProgId = "ServiceOrderEngineers.ServiceOrderEngineers",
        .listBounds = {"", text(9), i16(0), i16(9999)},
        .keys = {"orno", "Line"},
        .columns = {{"orno", "getServiceOrder"},
                    {"Line", "getLineNumber"},
                    {"EMNO", "getServiceEngineer"},
                    {"acln", "getActivity"}},
        .auditParameters = {{"orno", "", maxKey(9)}, {"line", "0000", "9999"}},
        .auditOutputFields = {"emno", "acln"},
        .fullCopyError = same("Copy Service Order Engineers", failed("Service Order Engineers")),
        .changedCopyError = same("Copy Service Order Engineers - Only Changed", failed("Service Order Engineers")),
    });

    // Used through ExecutionAssignmentCopy, which SuiteEntries.cpp constructs from the host alone.
    // The keys are orno and asln, bounded like the other line-numbered members. Nine of its 13
    // columns use Conv::Date, and the audit output is those nine plus acln and emno.
    m.push_back({
        .name = "ServiceExecutionAssignments",
        .dispatchName = "tssoc206",
        .managerProgId = "Zt7qVUXtssocServiceExecutionAssignments.ServiceExecutionAssignmentsManager",
        .recordProgId = "Zt7qVUXtssocServiceExecutionAssignments.ServiceExecutionAssignments",
        .listBounds = {"", text(9), i16(0), i16(9999)},
        .keys = {"orno", "asln"},
        .columns = {{"orno", "getServiceOrder"},
                    {"asln", "getAssignmentLine"},
                    {"acln", "getActivity"},
                    {"EMNO", "getServiceEngineer"},
                    {"dltm", "getDownloadedTime", Conv::Date},
                    {"actm", "getAcceptedTime", Conv::Date},
                    {"rjtm", "getRejectionTime", Conv::Date},
                    {"pstm", "getPlannedStartTime", Conv::Date},
                    {"pftm", "getPlannedFinishTime", Conv::Date},
                    {"astm", "getExecutionStartTime", Conv::Date},
                    {"aftm", "getExecutionFinishTime", Conv::Date},
                    {"jctm", "getJobSheetCompletionTime", Conv::Date},
                    {"ltct", "getLastChangedTime", Conv::Date}},
        .auditParameters = {{"orno", "", maxKey(9)}, {"asln", "0000", "9999"}},
        .auditOutputFields = {"acln", "emno", "dltm", "actm", "rjtm", "pstm", "pftm", "astm", "aftm", "jctm",
                              "ltct"},
        .fullCopyError = same("Copy Service Execution Assignments", failed("Service Execution Assignments")),
        .changedCopyError = same("Copy Service Execution Assignments - Only Changed",
                                 failed("Service Execution Assignments")),
    });

    // Three keys, CCFG, CRAC and aseq, bounded in order by two width-8 text pairs and a 16-bit
    // pair from 0 to 9999. The audit repeats these bounds, with aseq given as "0000" to "9999".
    // Its four time columns use Conv::Date, and appo uses Conv::YesNo.
    m.push_back({
        .name = "PlannedActivities",
        .dispatchName = "tsspc200",
        .managerProgId = "PlannedActivities.PlannedActivitiesManager",
        .recordProgId = "PlannedActivities.PlannedActivities",
        .listBounds = {"", text(8), "", text(8), i16(0), i16(9999)},
        .keys = {"CCFG", "CRAC", "aseq"},
        .columns = {{"CCFG", "getConfiguration"},
                    {"CRAC", "getActivity"},
                    {"aseq", "getActivityNumber"},
                    {"DSCA", "getDescription"},
                    {"cagr", "getActivityGroup"},
                    {"cstp", "getServiceType"},
                    {"CWOC", "getServiceCenter"},
                    {"CROB", "GetObject"},
                    {"OSEQ", "getObjectNumber"},
                    {"esct", "getEarliestStartTime", Conv::Date},
                    {"psct", "getPlannedStartTime", Conv::Date},
                    {"pfct", "getPlannedFinishTime", Conv::Date},
                    {"lfct", "getLatestFinishTime", Conv::Date},
                    {"adur", "getActivityDuration"},
                    {"TRTM", "getTravelingTime"},
                    {"skla", "getSkill1"},
                    {"sklb", "getSkill2"},
                    {"sklc", "getSkill3"},
                    {"appo", "getAppointment", Conv::YesNo},
                    {"STAT", "getActivityStatus"},
                    {"orno", "getServiceOrder"},
                    {"acln", "getActivityLineNumber"}},
        .auditParameters = {{"ccfg", "", maxKey(8)}, {"crac", "", maxKey(8)}, {"aseq", "0000", "9999"}},
        .auditOutputFields = {"ccfg", "crac", "aseq", "desc", "cagr", "cstp", "cwoc", "crob", "oseq", "esct", "psct",
                              "pfct", "lfct", "adur", "trtm", "skla", "sklb", "sklc", "orno", "acln", "stat", "appo"},
        .fullCopyError = same("Copy Service Planned Activities", failed("Service Planned Activities")),
        .changedCopyError = same("Copy Service Planned Activities - Only Changed", failed("Service Planned Activities")),
    });

    // The three periods rctt, enst and sltn go through Conv::Round2. There is one width-3 key,
    // crtc.
    m.push_back({
        .name = "ResponseTimes",
        .dispatchName = "tsclm020",
        .managerProgId = "ResponseTimes.ResponseTimesManager",
        .recordProgId = "ResponseTimes.ResponseTimes",
        .listBounds = {"", text(3)},
        .keys = {"crtc"},
        .columns = {{"crtc", "getResponseTime"},
                    {"DSCA", "getResponseTimeDescription"},
                    {"CCAL", "getCalendar"},
                    {"rctt", "getReactionPeriod", Conv::Round2},
                    {"enst", "getSolutionStartPeriod", Conv::Round2},
                    {"sltn", "getSolutionFinishPeriod", Conv::Round2}},
        .auditParameters = {{"crtc", "", maxKey(3)}},
        .auditOutputFields = {"crtc", "desc", "ccal", "rctt", "enst", "sltn"},
        .fullCopyError = same("Copy Response Times", failed("Response Times")),
        .changedCopyError = same("Copy Service Response Times - Only Changed", failed("Service Response Times")),
    });

    // The only member whose listing is bounded by doubles alone, from 0.0 to 99999.9999, covering
    // the key sltt. That key column is also rounded with Conv::Round2.
    m.push_back({
        .name = "PriorityTimeScale",
        .dispatchName = "tsclm024",
        .managerProgId = "PriorityTimeScale.PriorityTimeScaleManager",
        .recordProgId = "PriorityTimeScale.PriorityTimeScale",
        .listBounds = {0.0, 99999.9999},
        .keys = {"sltt"},
        .columns = {{"sltt", "getSolutionTimeInMinutes", Conv::Round2}, {"DSCA", "getDescription"}},
        // Up to the listing's end, so that a time scale of a day (1440
        // minutes) or more gets its changes too.
        .auditParameters = {{"sltt", "000.00", "99999.9999"}},
        .auditOutputFields = {"sltt", "desc"},
        .fullCopyError = same("Copy Priority Time Scales", failed("Priority Time Scales")),
        .changedCopyError = same("Copy Service Priority Time Scales - Only Changed",
                                 failed("Service Priority Time Scales")),
    });

    // Lists through its own listMethod, with one width-6 pair. The key column ract uses
    // Conv::OracleBlank, as the ract column of Calendars does.
    m.push_back({
        .name = "AvailabilityType",
        .dispatchName = "tcccp001",
        .managerProgId = "AvailabilityType.AvailabilityTypeManager",
        .recordProgId = "AvailabilityType.AvailabilityType",
        .listMethod = "ListAllAvailable",
        .listBounds = {"", text(6)},
        .keys = {"ract"},
        .columns = {{"ract", "getavailabilityType", Conv::OracleBlank},
                    {"DSCA", "getDescription"},
                    {"ptmu", "getplanTimeUnit"},
                    {"hrsd", "getnoOfHoursPerDay"},
                    {"avlb", "getavailable"}},
        .auditParameters = {{"ract", "", maxKey(6)}},
        .auditOutputFields = {"ract", "dsca", "avlb", "ptmu", "hrsd"},
        .fullCopyError = same("Copy Availability Types", failed("Availability Types")),
        .changedCopyError = same("Copy Availability Type", failed("Availability Type")),
    });

    // The listing pairs the width-9 address code with a numeric range from the lowest to the
    // highest finite double. The audit bounds only the key cadr.
    m.push_back({
        .name = "Addresses",
        .dispatchName = "tccom130",
        .managerProgId = "Addresses.AddressesManager",
        .recordProgId = "Addresses.Addresses",
        // The distance is no key, so the audit trail reports an address at any
        // distance: the listing takes every distance as well.
        .listBounds = {"", text(9), std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max()},
        .keys = {"CADR"},
        .columns = {{"CADR", "getAddressCode"},
                    {"NAMA", "getName"},
                    {"NAMC", "getAddress"},
                    {"HONO", "getHouseNumber"},
                    {"Name", "getCity"},
                    {"PSTC", "getZIPCodePostalCode"}},
        .auditParameters = {{"cadr", "", maxKey(9)}},
        .auditOutputFields = {"cadr", "nama", "namc", "hono", "name", "pstc"},
        .fullCopyError = same("Copy Addresses", failed("Addresses")),
        .changedCopyError = same("Copy Addresses - Only Changed", failed("Addresses")),
    });

    // The calendar periods: listed page by page per code (its own routines);
    // the columns here are what one period fills.
    m.push_back({
        .name = "Calendars",
        .dispatchName = "tcccp030",
        .managerProgId = "Calendars.CalendarManager",
        .recordProgId = "Calendars.Calendars",
        .listMethod = "ListUTCActualCalendarForVUX",
        .keys = {"CCAL", "ract", "STDT", "sttm"},
        .columns = {{"CCAL", "getCalendar", Conv::Trim},
                    {"ract", "getavailabilityType", Conv::OracleBlank},
                    {"STDT", "getStartDate", Conv::DateText},
                    {"sttm", "getStartTime"},
                    {"ENDT", "getEndDate", Conv::DateText},
                    {"entm", "getEndTime"},
                    {"cutm", "getCumulativeTime"},
                    {"ccap", "getCumulativeCapacity"},
                    {"ustm", "getStartutcdate", Conv::Date},
                    {"uftm", "getEndutcdate", Conv::Date}},
        .fullCopyError = same("Copy Calenders", " Copy of Calenders from Korimo to Local DB failed"),
        .changedCopyError = same("Copy Calenders - Only Changed", " Copy of Calenders from Korimo to Local DB failed"),
        .hasUpdFlag = false,
    });

    // Four text pairs (widths 8, 6, 3 and 9) bound the listing, yet only CCFG is a key, and only
    // its width-8 pair is audited. Unlike Calendars above, which has no listing bounds, audit
    // parameters or audit output and alone sets hasUpdFlag to false, this member fills all of
    // these fields.
    m.push_back({
        .name = "Configurations",
        .dispatchName = "tscfg220",
        .managerProgId = "Configurations.ConfigurationsManager",
        .recordProgId = "Configurations.Configurations",
        .listBounds = {"", text(8), "", text(6), "", text(3), "", text(9)},
        .keys = {"CCFG"},
        .columns = {{"CCFG", "getConfiguration"},
                    {"DSCA", "getDescription"},
                    {"OFBP", "getSoldToBusinessPartner"},
                    {"CWOC", "getServiceCenter"},
                    {"CSAR", "getServiceArea"},
                    {"TECR", "getResponsibleEngineer"},
                    {"TECA", "getPreferredEngineer1"},
                    {"TECB", "getPreferredEngineer2"},
                    {"cusc", "getUsageClass"},
                    {"CZON", "getDistanceZone"},
                    {"DIST", "getTravelDistance"},
                    {"TRTI", "getTravelingTime"},
                    {"CCAL", "getCalendar"},
                    {"CADR", "getLocationAddress"}},
        .auditParameters = {{"ccfg", "", maxKey(8)}},
        .auditOutputFields = {"desc", "ofbp", "cwoc", "csar", "teca", "tecb", "cusc", "czon", "dist", "trti", "ccal",
                              "cadr"},
        .fullCopyError = same("Copy Service Configurations", failed("Service Configurations")),
        .changedCopyError = same("Copy Service Configurations - Only Change", failed("Service Configurations")),
    });

    // Keys CCFG, CROB and OSEQ are bounded by text widths 8 and 50 and a 16-bit pair from 0 to
    // 9999. The audit matches these with maxKey(8), maxKey(50) and "0000" to "9999". The audit
    // output leaves out all three key fields.
    m.push_back({
        .name = "ServiceObjects",
        .dispatchName = "tscfg200",
        .managerProgId = "ServiceObjects.ServiceObjectsManager",
        .recordProgId = "ServiceObjects.ServiceObjects",
        .listBounds = {"", text(8), "", text(50), i16(0), i16(9999)},
        .keys = {"CCFG", "CROB", "OSEQ"},
        .columns = {{"CCFG", "getConfiguration"},
                    {"CROB", "getServiceObject"},
                    {"OSEQ", "getObjectNumber"},
                    {"DSCA", "getDescription"},
                    {"COGR", "getObjectGroup"},
                    {"EMNO", "getPreferredServiceEngineer"},
                    {"cusc", "getUsageClass"},
                    {"manu", "getManufacturedBy"},
                    {"CCAL", "getCalendar"},
                    {"CDEL", "getLocationAddress"}},
        .auditParameters = {{"ccfg", "", maxKey(8)}, {"crob", "", maxKey(50)}, {"oseq", "0000", "9999"}},
        .auditOutputFields = {"desc", "cogr", "emno", "cusc", "manu", "ccal", "cdel"},
        .fullCopyError = same("Copy Service Objects", failed("Service Objects")),
        .changedCopyError = same("Copy Service Objects - Only Change", failed("Service Objects")),
    });

    // Returning the local vector moves it, or elides the copy, into the static list in
    // suiteMembers.
    return m;
}

}  // namespace

// Returns the same list on every call, and the reference stays valid for the rest of the program.
const std::vector<CopyMember>& suiteMembers() {
    // A function-local static is initialized on the first call only, and the language guarantees
    // this runs once even when several threads call at the same time. If buildMembers throws, the
    // next call tries again.
    static const std::vector<CopyMember> members = buildMembers();
    return members;
}

const CopyMember& suiteMember(std::string_view dispatchName) {
    // A linear scan over the 18 members in build order, comparing the whole dispatch name. The
    // first match is returned as a reference into the static list.
    for (const CopyMember& member : suiteMembers())
        if (member.dispatchName == dispatchName)
            return member;
    // Any unknown name, including an empty one, throws std::out_of_range with the name appended,
    // e.g. "no service-suite member tcccp030x". Because the generic entries pass literal names, a
    // mismatch shows up only when that copy runs.
    throw std::out_of_range("no service-suite member " + std::string(dispatchName));
}

}  // namespace suite
