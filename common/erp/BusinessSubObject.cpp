/*
 * Serves the getters of a record's sub-object. The entity maps the sub-object and getter name to a
 * field index, and checkGetterCall checks the call before m_values is indexed.
 */
#include "common/erp/BusinessSubObject.h"

#include "common/erp/BusinessObject.h"

namespace erp {

using automation::Variant;

Variant BusinessSubObject::invoke(std::string_view member, automation::CallType type, automation::Args& args) {
    FaultHook::instance().countCall(member, className());
    const int index = m_entity.fieldBySubObjectGetter(m_subObject.member, member);
    checkGetterCall(className(), member, index, type, args);
    return m_values[static_cast<size_t>(index)];
}

}  // namespace erp
