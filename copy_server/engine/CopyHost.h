#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/automation/DateTime.h"
#include "common/automation/Error.h"
#include "common/automation/Object.h"

namespace db {
class Connection;
}

namespace copyengine {

// What the copies need of the copy engine that runs them: the
// job's connection and platform, the counters and pending last-update time of
// the current table, and the engine's shared routines. The engine runs each
// copy inside its own transaction and in-use guard.
class CopyHost {
public:
    virtual ~CopyHost() = default;

    virtual db::Connection& connection() = 0;
    virtual std::int16_t platform() const = 0;  // 1 SQL Server, 2 Oracle

    virtual std::int32_t& insertedCount() = 0;
    virtual std::int32_t& updatedCount() = 0;
    virtual std::int32_t& deletedCount() = 0;
    virtual void setPendingLutm(automation::DateTime value) = 0;
    virtual automation::DateTime pendingLutm() const = 0;

    virtual void updateLastUpdateTime(const std::string& table, automation::DateTime value) = 0;
    virtual void logError(const automation::Error& error) = 0;
    virtual void logCounts(const std::string& table, std::int32_t inserted, std::int32_t updated,
                           std::int32_t deleted) = 0;

    // The start of the audit window, as a Java date object.
    virtual automation::ObjectPtr lastUpdateJavaDate(const std::string& table) = 0;
    // The clock less the audit margin: where an audit window ends and what a
    // full copy leaves as the last update time.
    virtual automation::DateTime settledNow() = 0;
    virtual automation::DateTime settledUtc() = 0;
    // The Java date of an instant given as UTC.
    virtual automation::ObjectPtr javaDateAt(automation::DateTime utc) = 0;
    virtual automation::DateTime utcNow() = 0;

    // Order tables: order-status mask, full-copy record and audit table.
    virtual std::int32_t filterFlag(const std::string& table) = 0;
    virtual void startFullSync(const std::string& table) = 0;
    virtual void finishFullSync(const std::string& table) = 0;
    virtual void clearAuditTable(const std::string& table) = 0;

    // Calendars: days of history and the codes employees and centers use.
    virtual std::int16_t calendarDays() = 0;
    virtual std::vector<std::string> employeeCalendarCodes() = 0;
};

}  // namespace copyengine
