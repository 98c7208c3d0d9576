/*
 * The setters store the field name as text and both bounds as untouched Variants.
 * AuditReader::initialize resolves the name against the entity's key fields and compares the
 * bounds by the field's type.
 */
#include "common/erp/AuditParameter.h"

#include "common/erp/FaultHook.h"

namespace erp {

using automation::Args;
using automation::Variant;

Variant AuditParameter::invoke(std::string_view member, automation::CallType type, Args& args) {
    using Self = AuditParameter;
    FaultHook::instance().countCall(member, className());
    // The table is built once, on the first call; setters called again overwrite the earlier
    // value.
    static const automation::MemberTable<Self> table{
        {"setFieldName", {[](Self& s, Args& a) { s.m_fieldName = a[0].toString(); return Variant(); }, nullptr, 1, 1}},
        {"setFrom", {[](Self& s, Args& a) { s.m_from = a[0]; return Variant(); }, nullptr, 1, 1}},
        {"setTo", {[](Self& s, Args& a) { s.m_to = a[0]; return Variant(); }, nullptr, 1, 1}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
