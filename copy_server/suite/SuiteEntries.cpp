/*
 * Defines the suite's entry functions. Each one builds a single copy object on the given host and
 * runs it once, so no state survives between calls. Fourteen tables share generic, which looks up
 * their CopyMember by dispatch name and runs SuiteCopy on it. Service orders and order activities
 * share ServiceOrderCopy, while execution assignments and calendars use copy classes of their own.
 */
#include "copy_server/suite/SuiteEntries.h"

#include "copy_server/suite/CalendarCopy.h"
#include "copy_server/suite/ExecutionAssignmentCopy.h"
#include "copy_server/suite/ServiceOrderCopy.h"
#include "copy_server/suite/SuiteCopy.h"
#include "copy_server/suite/SuiteMembers.h"

namespace suite {

using copyengine::CopyHost;

namespace {

// suiteMember throws std::out_of_range when dispatchName matches no member, so each name in the
// list below must equal a member's dispatchName. The table argument is passed on unchanged.
void generic(const char* dispatchName, CopyHost& host, const std::string& table, const std::string& bus,
             std::int16_t syncMethod) {
    SuiteCopy(host, suiteMember(dispatchName)).entry(table, bus, syncMethod);
}

}  // namespace

// Expands to a function with the CopyEntry signature, so the copy server's table can hold it. The
// fixed dispatch name, not the caller's table, picks the member.
#define SUITE_GENERIC_ENTRY(Name, dispatchName)                                                      \
    void Name(CopyHost& host, const std::string& table, const std::string& bus, std::int16_t method) { \
        generic(dispatchName, host, table, bus, method);                                              \
    }

SUITE_GENERIC_ENTRY(CopyServiceTypes, "tsmdm030")
SUITE_GENERIC_ENTRY(CopyServiceCenters, "tsmdm100")
SUITE_GENERIC_ENTRY(CopyServiceAreas, "tsmdm105")
SUITE_GENERIC_ENTRY(CopySkills, "tsmdm130")
SUITE_GENERIC_ENTRY(CopySkillsByEmployee, "tsmdm135")
SUITE_GENERIC_ENTRY(CopyServiceEmployees, "tsmdm140")
SUITE_GENERIC_ENTRY(CopyConfigurations, "tscfg220")
SUITE_GENERIC_ENTRY(CopyServiceObjects, "tscfg200")
SUITE_GENERIC_ENTRY(CopyServiceOrderEngineers, "tssoc205")
SUITE_GENERIC_ENTRY(CopyPlannedActivities, "tsspc200")
SUITE_GENERIC_ENTRY(CopyResponseTimes, "tsclm020")
SUITE_GENERIC_ENTRY(CopyPriorityTimeScale, "tsclm024")
SUITE_GENERIC_ENTRY(CopyAvailabilityType, "tcccp001")
SUITE_GENERIC_ENTRY(CopyAddresses, "tccom130")

#undef SUITE_GENERIC_ENTRY

void CopyServiceOrders(CopyHost& host, const std::string& table, const std::string& bus, std::int16_t method) {
    // One class serves both orders and activities; the dispatch name it receives tells the two
    // apart.
    ServiceOrderCopy(host, "tssoc200").entry(table, bus, method);
}

void CopyServiceOrderActivities(CopyHost& host, const std::string& table, const std::string& bus,
                                std::int16_t method) {
    ServiceOrderCopy(host, "tssoc210").entry(table, bus, method);
}

void CopyServiceExecutionAssignments(CopyHost& host, const std::string& table, const std::string& bus,
                                     std::int16_t method) {
    ExecutionAssignmentCopy(host).entry(table, bus, method);
}

void CopyCalendars(CopyHost& host, const std::string& table, const std::string& bus, std::int16_t method) {
    CalendarCopy(host).entry(table, bus, method);
}

// The two calendar jobs call their own CalendarCopy routines instead of entry, and pass no sync
// method.
void CopyEmployeeCalendar(CopyHost& host, const std::string& employee, const std::string& bus) {
    CalendarCopy(host).copyEmployeeCalendar(employee, bus);
}

void CopyCalendarByCode(CopyHost& host, const std::string& code, const std::string& bus) {
    CalendarCopy(host).copyCalendarByCode(code, bus);
}

}  // namespace suite
