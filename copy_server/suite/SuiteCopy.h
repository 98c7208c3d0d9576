#pragma once

#include <cstdint>
#include <string>

#include "common/automation/Object.h"
#include "copy_server/suite/CopyHost.h"
#include "copy_server/suite/CopyMember.h"
#include "copy_server/suite/MirrorTable.h"

namespace suite {

// The copy routine of the service-suite family, run for one member: the
// entry, the full copy (every listed record rewritten, rows no longer listed
// removed) and the changed-only copy (the ERP audit trail since the table's
// last update time). Each copy runs inside the engine's transaction, so every
// row is written at once and a failure leaves the table as it was.
class SuiteCopy {
public:
    SuiteCopy(CopyHost& host, const CopyMember& member);

    void entry(const std::string& table, const std::string& busComponent, std::int16_t syncMethod);
    void fullCopy(const std::string& table, const std::string& busComponent);
    void onlyChanged(const std::string& table, const std::string& busComponent);

private:
    Row changedRow(MirrorTable& table, automation::Object& manager, automation::Object& auditRecord);

    CopyHost& m_host;
    const CopyMember& m_member;
};

// The audit reader of a changed-only copy, set up from a member's audit
// parameters and output fields over the window from the table's last update
// time to now. Shared by the generic and the hand-written changed-only copies.
class AuditWindow {
public:
    AuditWindow(CopyHost& host, const CopyMember& member, const std::string& table,
                const automation::ObjectPtr& manager);

    // Advances to the next audit entry; false at the end.
    bool next();
    automation::Object& record() { return *m_record; }
    bool isDeleted();
    bool isUpdated();
    bool isInserted();
    // The window's end as a local date; Null when it cannot be converted.
    const automation::Variant& end() const { return m_end; }

private:
    automation::ObjectPtr m_reader;
    automation::ObjectPtr m_status;
    automation::ObjectPtr m_entry;
    automation::ObjectPtr m_record;
    automation::Variant m_end;
};

// Calls `body`; an error is logged and raised again with number + 100 and the
// given texts (the error handler every copy of the family has).
template <class Body>
void runLogged(CopyHost& host, const ErrorTexts& texts, Body&& body) {
    try {
        body();
    } catch (...) {
        const automation::Error error = automation::currentError();
        host.logError(error);
        automation::raiseAgainPlus100(error, texts.source, texts.description);
    }
}

// Closes a manager without letting a failure of Close hide the error at hand.
void closeQuietly(const automation::ObjectPtr& manager);

}  // namespace suite
