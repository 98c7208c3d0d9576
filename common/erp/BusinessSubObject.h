#pragma once

#include "common/automation/Object.h"
#include "common/erp/Entity.h"
#include "common/erp/Store.h"

namespace erp {

// What a record member such as "SalesLineMatrixSegments" returns: an object
// whose getters hand out the record's fields of that sub-object.
class BusinessSubObject : public automation::Object {
public:
    BusinessSubObject(const Entity& entity, const SubObjectDescriptor& subObject, Values values)
        : m_entity(entity), m_subObject(subObject), m_values(std::move(values)) {}

    std::string className() const override {
        return std::string(m_entity.descriptor().recordProgId) + "." + std::string(m_subObject.member);
    }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    const Entity& m_entity;
    const SubObjectDescriptor& m_subObject;
    Values m_values;
};

}  // namespace erp
