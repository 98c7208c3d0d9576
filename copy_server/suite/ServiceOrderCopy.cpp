/*
 * Copies ERP service orders, or their activities, into a local mirror table, choosing between them
 * by the dispatch name given to the constructor. entry runs fullCopy for sync method 1,
 * onlyChanged for 2, and does nothing for any other value. Both copies apply the table's status
 * mask. fullCopy lists once per run of consecutive selected statuses, and onlyChanged deletes or
 * skips records whose status lies outside those runs. Each changed-only insert, update or delete
 * writes a local audit row of key values, and the changed copy is handed a callback that flushes
 * them.
 */
#include "copy_server/suite/ServiceOrderCopy.h"

#include "common/automation/DateTime.h"
#include "copy_server/engine/CopyRoutines.h"
#include "copy_server/suite/AuditRows.h"
#include "copy_server/suite/SuiteMembers.h"

namespace suite {

using copyengine::CopyHost;
using copyengine::finishFullCopy;
using copyengine::MirrorTable;
using copyengine::relistedRow;
using copyengine::replaceListed;
using copyengine::Row;
using copyengine::runChangedCopy;
using copyengine::runWithManager;
using copyengine::writeChanged;

using automation::Args;
using automation::DateTime;
using automation::Object;
using automation::ObjectPtr;
using automation::Variant;

namespace {

// Bit i of the mask selects the ERP order status kStatuses[i].
constexpr std::int32_t kStatuses[] = {5, 10, 15, 20, 23, 25, 35};

}  // namespace

// Only bits 0 to 6 are read, so higher mask bits are ignored. Example: mask 11 sets bits 0, 1 and
// 3, giving the runs (5, 10) and (20, 20).
std::vector<std::pair<std::int32_t, std::int32_t>> statusRuns(std::int32_t mask) {
    std::vector<std::pair<std::int32_t, std::int32_t>> runs;
    int bit = 0;
    while (bit < 7) {
        if (!(mask & (1 << bit))) {
            ++bit;
            continue;
        }
        const int first = bit;
        // Stops at bit 6, so kStatuses is never indexed past its last entry.
        while (bit + 1 < 7 && (mask & (1 << (bit + 1))))
            ++bit;
        runs.emplace_back(kStatuses[first], kStatuses[bit]);
        ++bit;
    }
    return runs;
}

// Compares against run ends rather than listed statuses, so under mask 3 a status of 7 counts as
// selected because it lies between 5 and 10.
bool statusSelected(std::int32_t mask, std::int32_t status) {
    for (const auto& [first, last] : statusRuns(mask))
        if (status >= first && status <= last)
            return true;
    return false;
}

ServiceOrderCopy::ServiceOrderCopy(CopyHost& host, const std::string& dispatchName)
    : m_host(host), m_member(suiteMember(dispatchName)) {}

bool ServiceOrderCopy::isOrders() const { return m_member.dispatchName == "tssoc200"; }

void ServiceOrderCopy::entry(const std::string& table, const std::string& busComponent, std::int16_t syncMethod) {
    if (syncMethod == 1)
        fullCopy(table, busComponent);
    else if (syncMethod == 2)
        onlyChanged(table, busComponent);
}

// Copies the member's bounds so its stored listBounds stay unchanged, then appends the run's first
// and last status.
Variant ServiceOrderCopy::list(Object& manager, std::int32_t first, std::int32_t last) const {
    Args bounds = m_member.listBounds;
    bounds.push_back(first);
    bounds.push_back(last);
    return manager.callWith(m_member.listMethod, bounds);
}

// Orders report an order status; every other member reports an activity status.
std::int32_t ServiceOrderCopy::statusOf(Object& record) const {
    return record.call(isOrders() ? "getOrderStatus" : "getActivityStatus").toInt32();
}

Args keyValues(const MirrorTable& local, const Row& row) {
    Args key;
    for (const std::string& column : local.member().keys)
        key.push_back(row.values[local.columnIndex(column)]);
    return key;
}

// The local table is cleared before any listing, so a mask of 0, or runs that all return Nothing,
// leave it empty. insertedCount accumulates across all runs.
void ServiceOrderCopy::fullCopy(const std::string& table, const std::string& busComponent) {
    m_host.insertedCount() = 0;
    runWithManager(m_host, m_member.managerProgId, busComponent, m_member.fullCopyError, [&](Object& manager) {
        m_host.setPendingLutm(m_host.settledNow());
        MirrorTable local(m_host.connection(), m_member, m_host.platform());
        local.clearAll();
        m_host.startFullSync(table);
        const std::int32_t mask = m_host.filterFlag(table);
        for (const auto& [first, last] : statusRuns(mask)) {
            const Variant listed = list(manager, first, last);
            if (listed.isNothing())
                continue;
            const ObjectPtr elements = automation::requireObject(listed, "orders");
            replaceListed(local, *elements, m_host.insertedCount());
        }
        finishFullCopy(m_host, table, local, /*recordsFullSync=*/true);
        manager.call("Close");
    });
}

// An audit "D" row is written only when at least one local row was removed, so deleting an absent
// key leaves no audit trace.
void ServiceOrderCopy::deleteLocal(MirrorTable& local, AuditRows& audit, const Row& key) {
    if (local.remove(key) > 0)
        audit.write(keyValues(local, key), m_host.utcNow(), "D");
}

// Passes the order as both bounds to list just that order; relistedRow falls back on the audit
// record.
Row ServiceOrderCopy::refetched(MirrorTable& local, Object& manager, Object& auditRecord) {
    const Variant order = auditRecord.call("getServiceOrder");
    const Variant listed = manager.call("listServiceOrders", order, order);
    return relistedRow(local, listed, auditRecord);
}

void ServiceOrderCopy::onlyChanged(const std::string& table, const std::string& busComponent) {
    const std::int32_t mask = m_host.filterFlag(table);
    AuditRows audit(m_host.connection(), m_member.dispatchName + "_audit", m_member.keys);
    runChangedCopy(
        m_host, m_member, table, busComponent,
        [&](MirrorTable& local, Object& record) { deleteLocal(local, audit, local.keyRow(record)); },
        [&](MirrorTable& local, Object& manager, Object& record, bool updated) {
            const Row key = local.keyRow(record);
            const bool excluded = !statusSelected(mask, statusOf(record));
            const Variant soldTo = isOrders() ? local.localValue(key, "OFBP") : Variant();
            // For orders, presence means a non-empty local OFBP value rather than row existence.
            const bool present = isOrders() ? !soldTo.isEmpty() : local.exists(key);
            if (excluded) {
                // An order that moved into a status the mask leaves out goes.
                if (present) {
                    deleteLocal(local, audit, key);
                    ++m_host.deletedCount();
                }
                return;
            }
            // A missing record is always fetched again; for a present order this is replaced by
            // the sold-to comparison below.
            bool fetchAgain = !present;
            if (present && isOrders()) {
                const Variant erpSoldTo = record.call("getSoldToBusinessPartner");
                // A present order is relisted only when both sold-to values are non-null and
                // differ as strings.
                fetchAgain = !soldTo.isNull() && !erpSoldTo.isNull() && soldTo.toString() != erpSoldTo.toString();
            }
            const Row row = isOrders() && fetchAgain ? refetched(local, manager, record)
                                                     : local.fill(record, !isOrders());
            writeChanged(m_host, local, row, present);
            // "U" when the changed copy reports an update, otherwise "I".
            audit.write(keyValues(local, row), m_host.utcNow(), updated ? "U" : "I");
        },
        {isOrders() ? std::vector<std::string>{"OFBP"} : std::vector<std::string>{}, [&] { audit.flush(); }});
}

}  // namespace suite
