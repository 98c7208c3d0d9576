#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/automation/Object.h"
#include "copy_server/engine/CopyRoutines.h"

namespace suite {

using copyengine::CopyHost;
using copyengine::CopyMember;
using copyengine::MirrorTable;
using copyengine::Row;

// The copy routine of the service-suite family, run for one member: the
// entry, the full copy (every listed record rewritten, rows no longer listed
// removed) and the changed-only copy (the ERP audit trail since the table's
// last update time). Each copy runs inside the engine's transaction, so every
// row is written at once and a failure leaves the table as it was.
class SuiteCopy {
public:
    // `recordsFullSync`: the full copy also keeps the table's full-copy record
    // and clears its local audit table (order tables).
    SuiteCopy(CopyHost& host, const CopyMember& member, bool recordsFullSync = false);

    void entry(const std::string& table, const std::string& busComponent, std::int16_t syncMethod);
    void fullCopy(const std::string& table, const std::string& busComponent);
    void onlyChanged(const std::string& table, const std::string& busComponent);

private:
    Row changedRow(MirrorTable& table, automation::Object& manager, automation::Object& auditRecord);
    // For a member whose only key is rounded (its listing's first bounds): the
    // row of the record the ERP lists last among those whose key rounds to
    // the local key of `key`, as the full copy keeps it; none when there is none.
    std::optional<Row> lastListedOfRoundedKey(MirrorTable& local, automation::Object& manager, const Row& key);
    // Writes that row for an audited change of a rounded key, or deletes the
    // local row when no ERP record rounds to its key any more.
    void settleRoundedKey(MirrorTable& local, automation::Object& manager, automation::Object& auditRecord);

    CopyHost& m_host;
    const CopyMember& m_member;
    bool m_recordsFullSync;
};

// How far beyond a rounded key (two places) the changed-only copy asks the
// ERP for the keys that round to it.
inline constexpr double kRoundedKeyReach = 0.01;

}  // namespace suite
