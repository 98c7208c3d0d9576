#include "common/erp/BusinessSubObject.h"

#include "common/automation/Error.h"

namespace erp {

using automation::Variant;

Variant BusinessSubObject::invoke(std::string_view member, automation::CallType type, automation::Args& args) {
    FaultHook::instance().countCall(member, className());
    const int index = m_entity.fieldBySubObjectGetter(m_subObject.member, member);
    if (index < 0)
        automation::raise(automation::ErrorNumber::MemberNotSupported, className(),
                          "Object doesn't support this property or method: " + std::string(member));
    if (type == automation::CallType::PropertyPut || !args.empty())
        automation::raise(automation::ErrorNumber::WrongNumberOfArguments, className(),
                          "Wrong number of arguments or invalid property assignment: " + std::string(member));
    return m_values[static_cast<size_t>(index)];
}

}  // namespace erp
