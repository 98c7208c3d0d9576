#include "common/erp/AuditPeriod.h"

#include "common/erp/FaultHook.h"
#include "common/erp/FieldCodec.h"

namespace erp {

using automation::Args;
using automation::Variant;

// The window's ends are java.util.Date objects whose local fields the caller
// set; as instants they compare with the audit log's UTC stamps directly.
Variant AuditPeriod::invoke(std::string_view member, automation::CallType type, Args& args) {
    using Self = AuditPeriod;
    FaultHook::instance().countCall(member, className());
    static const automation::MemberTable<Self> table{
        {"setFrom", {[](Self& s, Args& a) { s.m_fromUtc = FieldCodec::toUtcSeconds(a[0]); return Variant(); }, nullptr, 1, 1}},
        {"setTo", {[](Self& s, Args& a) { s.m_toUtc = FieldCodec::toUtcSeconds(a[0]); return Variant(); }, nullptr, 1, 1}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
