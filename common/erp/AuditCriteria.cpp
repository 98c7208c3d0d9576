/*
 * Implements the scriptable members of the audit criteria, each reached only through invoke's
 * member table. setPeriod and addParameter take only objects of the matching audit classes and
 * raise BadArguments for any other object. addOutputField stores its argument's text as given.
 * AuditReader::initialize later reads what was gathered and checks the field names against the
 * entity.
 */
#include "common/erp/AuditCriteria.h"

#include "common/erp/ErpErrors.h"
#include "common/erp/FaultHook.h"

namespace erp {

using automation::Args;
using automation::Variant;

// Each call replaces the earlier period. The cast gives null for an object of another class, and
// that null is assigned before the check, so a rejected call leaves no period set.
void AuditCriteria::setPeriod(const Variant& period) {
    m_period = std::dynamic_pointer_cast<AuditPeriod>(automation::requireObject(period, "period"));
    if (!m_period)
        raiseErp(ErpError::BadArguments, className(), "setPeriod takes an audit.period object");
}

// Parameters are appended in call order and duplicates are kept; a rejected object is never added.
void AuditCriteria::addParameter(const Variant& parameter) {
    auto object = std::dynamic_pointer_cast<AuditParameter>(automation::requireObject(parameter, "parameter"));
    if (!object)
        raiseErp(ErpError::BadArguments, className(), "addParameter takes an audit.Parameter object");
    m_parameters.push_back(std::move(object));
}

Variant AuditCriteria::invoke(std::string_view member, automation::CallType type, Args& args) {
    using Self = AuditCriteria;
    FaultHook::instance().countCall(member, className());
    // The table is built once, on the first call, and shared by every instance.
    static const automation::MemberTable<Self> table{
        {"setPeriod", {[](Self& s, Args& a) { s.setPeriod(a[0]); return Variant(); }, nullptr, 1, 1}},
        {"addParameter", {[](Self& s, Args& a) { s.addParameter(a[0]); return Variant(); }, nullptr, 1, 1}},
        {"addOutputField", {[](Self& s, Args& a) { s.m_outputFields.push_back(a[0].toString()); return Variant(); }, nullptr, 1, 1}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
