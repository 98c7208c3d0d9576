#include "copy_server/suite/ExecutionAssignmentCopy.h"

#include "common/automation/DateTime.h"
#include "copy_server/suite/AuditRows.h"
#include "copy_server/suite/ServiceOrderCopy.h"
#include "copy_server/suite/SuiteCopy.h"
#include "copy_server/suite/SuiteMembers.h"

namespace suite {

using automation::Args;
using automation::CreateObject;
using automation::DateTime;
using automation::Object;
using automation::ObjectPtr;
using automation::Variant;

ExecutionAssignmentCopy::ExecutionAssignmentCopy(CopyHost& host) : m_host(host), m_member(suiteMember("tssoc206")) {}

void ExecutionAssignmentCopy::entry(const std::string& table, const std::string& busComponent,
                                    std::int16_t syncMethod) {
    if (syncMethod == 1)
        fullCopy(table, busComponent);
    else if (syncMethod == 2)
        onlyChanged(table, busComponent);
}

void ExecutionAssignmentCopy::fullCopy(const std::string& table, const std::string& busComponent) {
    m_host.insertedCount() = 0;
    ObjectPtr manager;
    try {
        manager = CreateObject(m_member.managerProgId);
        manager->call("Initialize", busComponent);
        m_host.setPendingLutm(DateTime::now());
        Args bounds = m_member.listBounds;
        const Variant listed = manager->callWith(m_member.listMethod, bounds);
        if (listed.isNothing()) {
            manager->call("Close");
            return;
        }
        const ObjectPtr elements = automation::requireObject(listed, m_member.listMethod);
        MirrorTable local(m_host.connection(), m_member, m_host.platform());
        local.clearAll();
        m_host.startFullSync(table);
        std::int32_t& inserted = m_host.insertedCount();
        while (elements->call("hasMoreElements").toBool()) {
            const ObjectPtr record = automation::requireObject(elements->call("nextElement"), "record");
            const Row row = local.fill(*record, true);
            local.replace(row);
            ++inserted;
        }
        local.flush();
        m_host.clearAuditTable(table);
        m_host.finishFullSync(table);
        m_host.updateLastUpdateTime(table, m_host.pendingLutm());
        m_host.logCounts(table, inserted, 0, 0);
        manager->call("Close");
    } catch (...) {
        const automation::Error error = automation::currentError();
        m_host.logError(error);
        closeQuietly(manager);
        automation::raiseAgainPlus100(error, m_member.fullCopyError.source, m_member.fullCopyError.description);
    }
}

void ExecutionAssignmentCopy::deleteLocal(MirrorTable& local, AuditRows& audit, const Row& key) {
    const Variant activity = local.localValue(key, "acln");
    if (activity.isEmpty())
        return;
    local.remove(key);
    Args values = keyValues(local, key);
    values.push_back(activity);
    audit.write(values, m_host.utcNow(), "D");
}

void ExecutionAssignmentCopy::onlyChanged(const std::string& table, const std::string& busComponent) {
    m_host.insertedCount() = 0;
    m_host.updatedCount() = 0;
    m_host.deletedCount() = 0;
    runLogged(m_host, m_member.changedCopyError, [&] {
        const ObjectPtr manager = CreateObject(m_member.managerProgId);
        manager->call("Initialize", busComponent);
        AuditWindow window(m_host, m_member, table, manager);
        MirrorTable local(m_host.connection(), m_member, m_host.platform());
        AuditRows audit(m_host.connection(), "tssoc206_audit", {"orno", "asln"}, {"acln"});
        while (window.next()) {
            Object& record = window.record();
            if (window.isDeleted()) {
                deleteLocal(local, audit, local.keyRow(record));
                ++m_host.deletedCount();
                continue;
            }
            const bool updated = window.isUpdated();
            if (!updated && !window.isInserted())
                continue;
            const Row row = local.fill(record, true);
            if (local.exists(row)) {
                local.update(row);
                ++m_host.updatedCount();
            } else {
                local.insert(row);
                ++m_host.insertedCount();
            }
            Args values = keyValues(local, row);
            values.push_back(Variant(row.values[local.columnIndex("acln")].toInt32()));
            audit.write(values, m_host.utcNow(), updated ? "U" : "I");
        }
        if (!window.end().isNull()) {
            m_host.setPendingLutm(window.end().toDate());
            m_host.updateLastUpdateTime(table, m_host.pendingLutm());
        }
        m_host.logCounts(table, m_host.insertedCount(), m_host.updatedCount(), m_host.deletedCount());
    });
}

}  // namespace suite
