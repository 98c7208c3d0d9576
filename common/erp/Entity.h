#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/automation/Object.h"
#include "common/erp/EntityDescriptor.h"

namespace erp {

// A listing member resolved to field positions.
struct Listing {
    std::string member;
    std::vector<int> rangeFields;  // field indices, one bound pair each
};

// An entity descriptor with the look-ups the middleware needs on every call,
// built once: field by code, field by getter, key positions, listings by member.
class Entity {
public:
    explicit Entity(const EntityDescriptor& descriptor);

    const EntityDescriptor& descriptor() const { return m_descriptor; }
    std::string_view name() const { return m_descriptor.name; }
    const std::vector<FieldDescriptor>& fields() const { return m_descriptor.fields; }
    const FieldDescriptor& field(int index) const { return m_descriptor.fields[static_cast<size_t>(index)]; }
    int fieldCount() const { return static_cast<int>(m_descriptor.fields.size()); }
    const std::vector<int>& keyFields() const { return m_keyFields; }
    bool isKey(int fieldIndex) const;

    // -1 when the entity has no such field or getter (names match without regard to case).
    int fieldByCode(std::string_view code) const;
    int fieldByGetter(std::string_view getter) const;
    // A getter of the sub-object that the record member `subObject` returns.
    int fieldBySubObjectGetter(std::string_view subObject, std::string_view getter) const;
    // The sub-object a record member returns; nullptr for any other member.
    const SubObjectDescriptor* subObjectByMember(std::string_view member) const;
    // The fields an audit output field names: the field of that code, or the
    // fields of the sub-object of that code; none for an unknown code.
    std::vector<int> outputFields(std::string_view code) const;
    const Listing* listing(std::string_view member) const;

    // The store's table of this entity, and of the last images of its deleted records.
    const std::string& tableName() const { return m_tableName; }
    const std::string& goneTableName() const { return m_goneTableName; }

private:
    const EntityDescriptor& m_descriptor;
    std::vector<int> m_keyFields;
    automation::CaseInsensitiveMap<int> m_byCode;
    automation::CaseInsensitiveMap<int> m_byGetter;
    // Getters of sub-objects by sub-object member + "." + getter.
    automation::CaseInsensitiveMap<int> m_bySubObjectGetter;
    automation::CaseInsensitiveMap<Listing> m_listings;
    std::string m_tableName;
    std::string m_goneTableName;
};

// Every entity the middleware serves.
class EntityCatalog {
public:
    static const EntityCatalog& instance();

    const std::vector<Entity>& entities() const { return m_entities; }
    const Entity* byName(std::string_view name) const;
    const Entity* byManagerProgId(std::string_view progId) const;
    const Entity* byRecordProgId(std::string_view progId) const;
    // Raises the middleware's "unknown entity" error naming the known ones.
    const Entity& require(std::string_view name) const;

private:
    EntityCatalog();
    std::vector<Entity> m_entities;
};

}  // namespace erp
