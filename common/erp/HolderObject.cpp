/*
 * Answers one named member with a fixed value, after reporting the call to the fault hook so that
 * a configured fault can fail it first.
 */
#include "common/erp/HolderObject.h"

#include "common/automation/Error.h"
#include "common/erp/FaultHook.h"

namespace erp {

automation::Variant HolderObject::invoke(std::string_view member, automation::CallType type, automation::Args& args) {
    FaultHook::instance().countCall(member, m_className);
    if (!automation::equalsIgnoreCase(member, m_member))
        automation::raise(automation::ErrorNumber::MemberNotSupported, m_className,
                          "Object doesn't support this property or method: " + std::string(member));
    // A put or any argument is rejected, so the member works only as an argument-free getter; the
    // name match ignores case.
    if (type == automation::CallType::PropertyPut || !args.empty())
        automation::raise(automation::ErrorNumber::WrongNumberOfArguments, m_className,
                          "Wrong number of arguments or invalid property assignment: " + std::string(member));
    return m_value;
}

}  // namespace erp
