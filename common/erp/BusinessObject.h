#pragma once

#include "common/automation/Object.h"
#include "common/erp/Entity.h"
#include "common/erp/Store.h"

namespace erp {

// One ERP record: a getter per field ("get" + name), answered by one hash
// look-up in the entity's getter table. Java dates come out as new
// java.util.Date objects, yes/no values as integers.
// Raises the automation errors of a getter call: no getter of that name
// (`index` -1), or arguments or an assignment where a getter takes none.
void checkGetterCall(const std::string& className, std::string_view member, int index, automation::CallType type,
                     const automation::Args& args);

class BusinessObject : public automation::Object {
public:
    BusinessObject(const Entity& entity, Values values) : m_entity(entity), m_values(std::move(values)) {}

    const Entity& entity() const { return m_entity; }
    const Values& values() const { return m_values; }
    // The value a getter hands out.
    automation::Variant fieldValue(int index) const;

    std::string className() const override { return std::string(m_entity.descriptor().recordProgId); }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;
    // Getter ids are the entity's field positions.
    const void* getterScope() const override { return &m_entity; }
    int getterId(std::string_view name) const override { return m_entity.fieldByGetter(name); }
    automation::Variant getById(int id, bool datesAsValues) override;

private:
    const Entity& m_entity;
    Values m_values;
};

}  // namespace erp
