/*
 * Builds the copy server's fixed table, which maps each of 18 service-suite table names, plus the
 * two calendar job names, to a handler that takes the engine. Each handler wraps the engine in a
 * DataCopyHost for one call and forwards to the matching function of SuiteEntries.h.
 * suiteCopyEntries hands the table out as a span.
 */
#include "copy_server/suite/SuiteCopyEntries.h"

#include <array>

#include "copy_server/engine/DataCopyHost.h"
#include "copy_server/suite/SuiteEntries.h"

namespace suite {

using copyengine::DataCopyHost;

namespace {

// Instantiated once for each suite function given as the template argument, so every row gets its
// own plain function pointer with the handler signature.
template <CopyEntry Entry>
void onEngine(fendrow::clsDataCopy& engine, const std::string& table, const std::string& bus, std::int16_t method) {
    DataCopyHost host(engine);
    Entry(host, table, bus, method);
}

// The two calendar jobs receive a key (an employee or a code) where the table name would go, and
// they drop the method because their functions take none.
void employeeCalendar(fendrow::clsDataCopy& engine, const std::string& employee, const std::string& bus,
                      std::int16_t) {
    DataCopyHost host(engine);
    CopyEmployeeCalendar(host, employee, bus);
}

void calendarByCode(fendrow::clsDataCopy& engine, const std::string& code, const std::string& bus, std::int16_t) {
    DataCopyHost host(engine);
    CopyCalendarByCode(host, code, bus);
}

// The size must stay equal to the number of rows. With fewer rows the rest would be
// value-initialized, and with more the code would not compile.
const std::array<fendrow::CopyEntry, 20> kEntries{{
    {"tsmdm030", &onEngine<&CopyServiceTypes>},
    {"tsmdm100", &onEngine<&CopyServiceCenters>},
    {"tsmdm105", &onEngine<&CopyServiceAreas>},
    {"tsmdm130", &onEngine<&CopySkills>},
    {"tsmdm135", &onEngine<&CopySkillsByEmployee>},
    {"tsmdm140", &onEngine<&CopyServiceEmployees>},
    {"tscfg220", &onEngine<&CopyConfigurations>},
    {"tscfg200", &onEngine<&CopyServiceObjects>},
    {"tssoc200", &onEngine<&CopyServiceOrders>},
    {"tssoc205", &onEngine<&CopyServiceOrderEngineers>},
    {"tssoc206", &onEngine<&CopyServiceExecutionAssignments>},
    {"tssoc210", &onEngine<&CopyServiceOrderActivities>},
    {"tsspc200", &onEngine<&CopyPlannedActivities>},
    {"tsclm020", &onEngine<&CopyResponseTimes>},
    {"tsclm024", &onEngine<&CopyPriorityTimeScale>},
    {"tcccp001", &onEngine<&CopyAvailabilityType>},
    {"tccom130", &onEngine<&CopyAddresses>},
    {"tcccp030", &onEngine<&CopyCalendars>},
    {fendrow::kEmployeeCalendarEntry, &employeeCalendar},
    {fendrow::kCalendarByCodeEntry, &calendarByCode},
}};

}  // namespace

// The span views a namespace-level array, so it stays valid for the whole run.
std::span<const fendrow::CopyEntry> suiteCopyEntries() { return kEntries; }

}  // namespace suite
