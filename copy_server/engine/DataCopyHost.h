/*
 * Declares DataCopyHost, which lets the copy engines work through the CopyHost interface against
 * the copy server's clsDataCopy object. It holds only a reference to that object, so the object
 * must outlive the host. The counters are handed out by reference, so a copy that adds to them
 * changes the engine's own fields. The time and calendar-day queries go to free or static
 * functions of fendrow and clsDataCopy, not to the held object.
 */
#pragma once

#include "copy_server/AuditMargin.h"
#include "copy_server/clsDataCopy.h"
#include "copy_server/engine/CopyHost.h"

namespace copyengine {

// The copy engine of the copy server as the host of the copies.
class DataCopyHost : public CopyHost {
public:
    explicit DataCopyHost(fendrow::clsDataCopy& engine) : m_engine(engine) {}

    db::Connection& connection() override;
    std::int16_t platform() const override { return m_engine.DbPlatform; }
    // References into the engine's fields: an increment through insertedCount(), updatedCount() or
    // deletedCount() lands directly in InsertedCount, UpdatedCount or DeletedCount.
    std::int32_t& insertedCount() override { return m_engine.InsertedCount; }
    std::int32_t& updatedCount() override { return m_engine.UpdatedCount; }
    std::int32_t& deletedCount() override { return m_engine.DeletedCount; }
    // PendingLutm lives on the engine, so the value set here is the one pendingLutm() and the
    // engine itself read back.
    void setPendingLutm(automation::DateTime value) override { m_engine.PendingLutm = value; }
    automation::DateTime pendingLutm() const override { return m_engine.PendingLutm; }

    void updateLastUpdateTime(const std::string& table, automation::DateTime value) override;
    void logError(const automation::Error& error) override { m_engine.LogError(error); }
    void logCounts(const std::string& table, std::int32_t inserted, std::int32_t updated,
                   std::int32_t deleted) override;

    automation::ObjectPtr lastUpdateJavaDate(const std::string& table) override;
    automation::DateTime settledNow() override { return fendrow::settledNow(); }
    automation::DateTime settledUtc() override { return fendrow::settledUtc(); }
    automation::ObjectPtr javaDateAt(automation::DateTime utc) override { return fendrow::clsDataCopy::javaDateAt(utc); }
    automation::DateTime utcNow() override { return fendrow::clsDataCopy::UtcNow(); }

    std::int32_t filterFlag(const std::string& table) override;
    void startFullSync(const std::string& table) override { m_engine.StartFullSync(table); }
    void finishFullSync(const std::string& table) override { m_engine.FinishFullSync(table); }
    void clearAuditTable(const std::string& table) override { m_engine.ClearAuditTable(table); }

    std::int16_t calendarDays() override { return fendrow::clsDataCopy::ReadCalendarDays(); }
    std::vector<std::string> employeeCalendarCodes() override;

private:
    fendrow::clsDataCopy& m_engine;
};

}  // namespace copyengine
