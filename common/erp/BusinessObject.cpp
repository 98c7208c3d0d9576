/*
 * Lets scripts read a record's fields by getter name or by id. Both paths end in fieldValue, which
 * turns a JavaDate field's stored local date into a new JavaDate object. When no getter matches a
 * name and no arguments are given, invoke falls back to the entity's sub-object members.
 * checkGetterCall holds the error rules of a getter call.
 */
#include "common/erp/BusinessObject.h"

#include "common/automation/Error.h"
#include "common/erp/BusinessSubObject.h"
#include "common/erp/JavaDate.h"

namespace erp {

using automation::Variant;

// The index is not checked here: invoke checks it through checkGetterCall, and getById checks the
// range first.
Variant BusinessObject::fieldValue(int index) const {
    const Variant& value = m_values[static_cast<size_t>(index)];
    if (m_entity.field(index).type == FieldType::JavaDate)
        return Variant(JavaDate::fromLocal(value.toDate()));
    return value;
}

Variant BusinessObject::invoke(std::string_view member, automation::CallType type, automation::Args& args) {
    FaultHook::instance().countCall(member, m_entity.descriptor().recordProgId);
    // A name that is not a getter reaches the sub-object look-up. A sub-object member called with
    // arguments falls through to checkGetterCall with index -1 and raises MemberNotSupported.
    const int index = m_entity.fieldByGetter(member);
    if (index < 0)
        if (const SubObjectDescriptor* subObject = m_entity.subObjectByMember(member); subObject && args.empty())
            return Variant(std::make_shared<BusinessSubObject>(m_entity, *subObject, m_values));
    checkGetterCall(className(), member, index, type, args);
    return fieldValue(index);
}

void checkGetterCall(const std::string& className, std::string_view member, int index, automation::CallType type,
                     const automation::Args& args) {
    if (index < 0)
        automation::raise(automation::ErrorNumber::MemberNotSupported, className,
                          "Object doesn't support this property or method: " + std::string(member));
    // Getters are read-only and take no arguments, so an assignment or any argument is rejected.
    if (type == automation::CallType::PropertyPut || !args.empty())
        automation::raise(automation::ErrorNumber::WrongNumberOfArguments, className,
                          "Wrong number of arguments or invalid property assignment: " + std::string(member));
}

// With datesAsValues, a JavaDate field gives the stored date value itself rather than a new
// object. The call is counted under the getter's name, as a by-name call is.
Variant BusinessObject::getById(int id, bool datesAsValues) {
    if (id < 0 || id >= m_entity.fieldCount())
        automation::raise(automation::ErrorNumber::MemberNotSupported, className(),
                          "Object doesn't support a member with id " + std::to_string(id));
    const FieldDescriptor& field = m_entity.field(id);
    FaultHook::instance().countCall(field.getter, m_entity.descriptor().recordProgId);
    if (datesAsValues && field.type == FieldType::JavaDate)
        return Variant(m_values[static_cast<size_t>(id)].toDate());
    return fieldValue(id);
}

}  // namespace erp
