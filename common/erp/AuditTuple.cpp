/*
 * "size" is the tuple's only scriptable member and gives the number of key values as a 32-bit
 * integer. The key values themselves reach AuditReader through keys().
 */
#include "common/erp/AuditTuple.h"

#include "common/erp/ErpErrors.h"
#include "common/erp/FaultHook.h"

namespace erp {

using automation::Args;
using automation::Variant;

Variant AuditTuple::invoke(std::string_view member, automation::CallType type, Args& args) {
    using Self = AuditTuple;
    FaultHook::instance().countCall(member, className());
    static const automation::MemberTable<Self> table{
        {"size", {[](Self& s, Args&) { return Variant(static_cast<std::int32_t>(s.m_keys.size())); }, nullptr, 0, 0}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
