/*
 * "getTuple" is the entry's only member. Each call builds a new AuditTuple from a copy of the
 * row's key values, which getCurrentObject can take back.
 */
#include "common/erp/AuditEntry.h"

#include "common/erp/AuditTuple.h"
#include "common/erp/FaultHook.h"

namespace erp {

using automation::Args;
using automation::Variant;

Variant AuditEntry::invoke(std::string_view member, automation::CallType type, Args& args) {
    using Self = AuditEntry;
    FaultHook::instance().countCall(member, className());
    static const automation::MemberTable<Self> table{
        {"getTuple", {[](Self& s, Args&) { return Variant(std::make_shared<AuditTuple>(s.m_row.keys)); }, nullptr, 0, 0}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
