#include "copy_server/suite/SuiteCopy.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "common/automation/DateTime.h"
#include "common/automation/Error.h"
#include "copy_server/engine/RowPipe.h"

namespace suite {

using copyengine::ChangedCopyNeeds;
using copyengine::CopyHost;
using copyengine::CopyMember;
using copyengine::finishFullCopy;
using copyengine::MirrorTable;
using copyengine::relistedRow;
using copyengine::Relisting;
using copyengine::replaceListed;
using copyengine::roundsKey;
using copyengine::Row;
using copyengine::runChangedCopy;
using copyengine::runWithManager;
using copyengine::writeChanged;

using automation::Args;
using automation::CreateObject;
using automation::DateTime;
using automation::Object;
using automation::ObjectPtr;
using automation::Variant;

SuiteCopy::SuiteCopy(CopyHost& host, const CopyMember& member, bool recordsFullSync)
    : m_host(host), m_member(member), m_recordsFullSync(recordsFullSync) {}

void SuiteCopy::entry(const std::string& table, const std::string& busComponent, std::int16_t syncMethod) {
    if (syncMethod == 1)
        fullCopy(table, busComponent);
    else if (syncMethod == 2)
        onlyChanged(table, busComponent);
}

void SuiteCopy::fullCopy(const std::string& table, const std::string& busComponent) {
    m_host.insertedCount() = 0;
    runWithManager(m_host, m_member.managerProgId, busComponent, m_member.fullCopyError, [&](Object& manager) {
        // Taken before the listing and the audit margin back, so that a change
        // made while the ERP lists, or still being written when it lists, is
        // seen again by the next changed-only copy.
        m_host.setPendingLutm(m_host.settledNow());
        Args bounds = m_member.listBounds;
        const Variant listed = manager.callWith(m_member.listMethod, bounds);
        if (listed.isNothing()) {
            manager.call("Close");
            return;
        }
        const ObjectPtr elements = automation::requireObject(listed, m_member.listMethod);
        MirrorTable local(m_host.connection(), m_member, m_host.platform());
        local.clearAll();
        if (m_recordsFullSync)
            m_host.startFullSync(table);
        replaceListed(local, *elements, m_host.insertedCount());
        finishFullCopy(m_host, table, local, m_recordsFullSync);
        manager.call("Close");
    });
}

Row SuiteCopy::changedRow(MirrorTable& local, Object& manager, Object& auditRecord) {
    if (m_member.relisting.empty())
        return local.fill(auditRecord, true);
    // The audit record lacks the complete-only columns: list the record again,
    // and fall back to the audit record when the ERP no longer lists it.
    const Relisting& relisting = m_member.relisting.front();
    const Variant key = auditRecord.call(relisting.keyGetter);
    Args bounds{key, key};
    bounds.insert(bounds.end(), relisting.trailingBounds.begin(), relisting.trailingBounds.end());
    const Variant listed = manager.callWith(m_member.listMethod, bounds);
    return relistedRow(local, listed, auditRecord);
}

std::optional<Row> SuiteCopy::lastListedOfRoundedKey(MirrorTable& local, Object& manager, const Row& key) {
    // The ERP is asked for its keys a little beyond those that round to the
    // local key, within the full copy's own bounds; the rounding picks them.
    const double minutes = key.values[local.columnIndex(m_member.keys.front())].toDouble();
    Args bounds = m_member.listBounds;
    bounds[0] = std::max(minutes - kRoundedKeyReach, bounds[0].toDouble());
    bounds[1] = std::min(minutes + kRoundedKeyReach, bounds[1].toDouble());
    std::optional<Row> last;
    if (bounds[1].toDouble() < bounds[0].toDouble())
        return last;
    const Variant listed = manager.callWith(m_member.listMethod, bounds);
    const ObjectPtr elements = listed.isObject() ? listed.toObject() : nullptr;
    while (elements && elements->call("hasMoreElements").toBool()) {
        const ObjectPtr record = automation::requireObject(elements->call("nextElement"), "record");
        Row row = local.fill(*record, true);
        if (!local.sameKey(row, key))
            continue;
        if (last)
            local.noteKeysMet(last->erpKey, row);
        last = std::move(row);
    }
    return last;
}

void SuiteCopy::settleRoundedKey(MirrorTable& local, Object& manager, Object& auditRecord) {
    const Row key = local.keyRow(auditRecord);
    if (const std::optional<Row> kept = lastListedOfRoundedKey(local, manager, key)) {
        writeChanged(m_host, local, *kept, local.exists(*kept));
        return;
    }
    local.remove(key);
    ++m_host.deletedCount();
}

void SuiteCopy::onlyChanged(const std::string& table, const std::string& busComponent) {
    ChangedCopyNeeds needs;
    // An audited change of a rounded key settles the local key: it holds the
    // record a full copy would write, or none.
    if (roundsKey(m_member))
        needs.settle = [&](MirrorTable& local, Object& manager, Object& record) {
            settleRoundedKey(local, manager, record);
        };
    runChangedCopy(
        m_host, m_member, table, busComponent,
        [](MirrorTable& local, Object& record) { local.remove(local.keyRow(record)); },
        [&](MirrorTable& local, Object& manager, Object& record, bool) {
            const Row row = changedRow(local, manager, record);
            writeChanged(m_host, local, row, local.exists(row));
        },
        needs);
}

}  // namespace suite
