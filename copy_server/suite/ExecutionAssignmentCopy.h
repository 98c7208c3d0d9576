#pragma once

#include <cstdint>
#include <string>

#include "copy_server/engine/CopyHost.h"
#include "copy_server/engine/MirrorTable.h"

namespace suite {

using copyengine::CopyHost;
using copyengine::CopyMember;
using copyengine::MirrorTable;
using copyengine::Row;

class AuditRows;

// The execution assignments (tssoc206): the family's copies plus a local
// audit row per changed assignment (a deletion records the activity line the
// local row had) and the table's full-copy record.
class ExecutionAssignmentCopy {
public:
    explicit ExecutionAssignmentCopy(CopyHost& host);

    void entry(const std::string& table, const std::string& busComponent, std::int16_t syncMethod);
    void fullCopy(const std::string& table, const std::string& busComponent);
    void onlyChanged(const std::string& table, const std::string& busComponent);

private:
    // DeleteServiceExecutionAssignment: the local row and its "D" audit row.
    void deleteLocal(MirrorTable& local, AuditRows& audit, const Row& key);

    CopyHost& m_host;
    const CopyMember& m_member;
};

}  // namespace suite
