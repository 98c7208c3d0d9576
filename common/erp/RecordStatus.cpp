/*
 * Answers whether an audit entry inserted, updated or deleted its record. It compares the action
 * letter of the entry's audit row with 'I', 'U' or 'D', one member per letter.
 */
#include "common/erp/RecordStatus.h"

#include "common/erp/AuditEntry.h"
#include "common/erp/ErpErrors.h"
#include "common/erp/FaultHook.h"

namespace erp {

using automation::Args;
using automation::Variant;

bool RecordStatus::actionIs(const Variant& entry, char action) const {
    // An argument that is an object of some class other than AuditEntry casts to null and raises
    // BadArguments.
    const auto audited = std::dynamic_pointer_cast<AuditEntry>(automation::requireObject(entry, "entry"));
    if (!audited)
        raiseErp(ErpError::BadArguments, className(), "An audit entry (the reader's nextElement) was expected");
    return audited->row().action == action;
}

Variant RecordStatus::invoke(std::string_view member, automation::CallType type, Args& args) {
    using Self = RecordStatus;
    // The call is counted before the member is looked up in the table.
    FaultHook::instance().countCall(member, className());
    // The table is built on the first call and shared by every RecordStatus afterwards.
    static const automation::MemberTable<Self> table{
        {"isDeleted", {[](Self& s, Args& a) { return Variant(s.actionIs(a[0], 'D')); }, nullptr, 1, 1}},
        {"isUpdated", {[](Self& s, Args& a) { return Variant(s.actionIs(a[0], 'U')); }, nullptr, 1, 1}},
        {"isInserted", {[](Self& s, Args& a) { return Variant(s.actionIs(a[0], 'I')); }, nullptr, 1, 1}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
