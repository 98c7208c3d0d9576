/*
 * Declares the suite's copy entry points, all of which run against a CopyHost. There is one per
 * service-suite table, all sharing the CopyEntry signature so the copy server can keep them as
 * function pointers. There are also two calendar jobs that take a key in place of a table name and
 * have no sync method.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "copy_server/engine/CopyHost.h"

namespace suite {

using copyengine::CopyHost;

// The entry of one table copy: (engine, table name, bus component, SyncMethod);
// SyncMethod 1 copies in full, 2 only the changes, any other value nothing.
using CopyEntry = void (*)(CopyHost& host, const std::string& table, const std::string& busComponent,
                           std::int16_t syncMethod);

// Each of these 18 matches CopyEntry exactly, which lets the copy server use them as template
// arguments of that type. Renaming a parameter is harmless, but changing a parameter type breaks
// those uses.
void CopyServiceTypes(CopyHost&, const std::string&, const std::string&, std::int16_t);
void CopyServiceCenters(CopyHost&, const std::string&, const std::string&, std::int16_t);
void CopyServiceAreas(CopyHost&, const std::string&, const std::string&, std::int16_t);
void CopySkills(CopyHost&, const std::string&, const std::string&, std::int16_t);
void CopySkillsByEmployee(CopyHost&, const std::string&, const std::string&, std::int16_t);
void CopyServiceEmployees(CopyHost&, const std::string&, const std::string&, std::int16_t);
void CopyConfigurations(CopyHost&, const std::string&, const std::string&, std::int16_t);
void CopyServiceObjects(CopyHost&, const std::string&, const std::string&, std::int16_t);
void CopyServiceOrders(CopyHost&, const std::string&, const std::string&, std::int16_t);
void CopyServiceOrderEngineers(CopyHost&, const std::string&, const std::string&, std::int16_t);
void CopyServiceExecutionAssignments(CopyHost&, const std::string&, const std::string&, std::int16_t);
void CopyServiceOrderActivities(CopyHost&, const std::string&, const std::string&, std::int16_t);
void CopyPlannedActivities(CopyHost&, const std::string&, const std::string&, std::int16_t);
void CopyResponseTimes(CopyHost&, const std::string&, const std::string&, std::int16_t);
void CopyPriorityTimeScale(CopyHost&, const std::string&, const std::string&, std::int16_t);
void CopyAvailabilityType(CopyHost&, const std::string&, const std::string&, std::int16_t);
void CopyAddresses(CopyHost&, const std::string&, const std::string&, std::int16_t);
// Has the table-entry shape, unlike the two jobs below, although all three run through
// CalendarCopy.
void CopyCalendars(CopyHost&, const std::string&, const std::string&, std::int16_t);

// The calendar jobs 99 (one employee) and 98 (one calendar code).
void CopyEmployeeCalendar(CopyHost& host, const std::string& employee, const std::string& busComponent);
void CopyCalendarByCode(CopyHost& host, const std::string& code, const std::string& busComponent);

}  // namespace suite
