/*
 * Builds look-up tables for each entity from its static descriptor and gathers every entity into
 * one catalog. The Entity constructor indexes fields by code and by getter, then turns key codes
 * and listing range codes into field positions, throwing logic_error on an unknown code. The
 * catalog is built once, on first use, and holds the service suite entities followed by the Qel
 * entities.
 */
#include "common/erp/Entity.h"

#include <algorithm>
#include <stdexcept>

#include "common/erp/ErpErrors.h"
#include "common/erp/QelEntities.h"
#include "common/erp/ServiceSuiteEntities.h"

namespace erp {

Entity::Entity(const EntityDescriptor& descriptor)
    : m_descriptor(descriptor),
      m_tableName("e_" + std::string(descriptor.name)),
      m_goneTableName("e_" + std::string(descriptor.name) + "_gone") {
    // emplace keeps the first index when two fields share a code or getter ignoring case, so the
    // look-ups return the earlier field.
    for (int i = 0; i < fieldCount(); ++i) {
        m_byCode.emplace(std::string(field(i).code), i);
        m_byGetter.emplace(std::string(field(i).getter), i);
    }
    // Key positions follow the descriptor's key order. For example, keys {B, A} over fields A, B
    // give {1, 0}.
    for (std::string_view key : descriptor.keys) {
        const int index = fieldByCode(key);
        if (index < 0)
            throw std::logic_error("entity " + std::string(descriptor.name) + ": unknown key " + std::string(key));
        m_keyFields.push_back(index);
    }
    for (const ListingDescriptor& listing : descriptor.listings) {
        Listing resolved{std::string(listing.member), {}};
        for (std::string_view code : listing.rangeFields) {
            const int index = fieldByCode(code);
            if (index < 0)
                throw std::logic_error("entity " + std::string(descriptor.name) + ": unknown range field " +
                                       std::string(code));
            resolved.rangeFields.push_back(index);
        }
        m_listings.emplace(resolved.member, std::move(resolved));
    }
}

bool Entity::isKey(int fieldIndex) const {
    return std::find(m_keyFields.begin(), m_keyFields.end(), fieldIndex) != m_keyFields.end();
}

int Entity::fieldByCode(std::string_view code) const {
    const auto it = m_byCode.find(code);
    return it == m_byCode.end() ? -1 : it->second;
}

int Entity::fieldByGetter(std::string_view getter) const {
    const auto it = m_byGetter.find(getter);
    return it == m_byGetter.end() ? -1 : it->second;
}

const Listing* Entity::listing(std::string_view member) const {
    const auto it = m_listings.find(member);
    return it == m_listings.end() ? nullptr : &it->second;
}

const EntityCatalog& EntityCatalog::instance() {
    static const EntityCatalog catalog;
    return catalog;
}

EntityCatalog::EntityCatalog() {
    const auto& suite = serviceSuiteEntities();
    const auto& qel = qelEntities();
    // Sized up front so the vector fills without reallocating; it is never changed after
    // construction, so the entity pointers the look-ups return stay valid.
    m_entities.reserve(suite.size() + qel.size());
    for (const EntityDescriptor& descriptor : suite)
        m_entities.emplace_back(descriptor);
    for (const EntityDescriptor& descriptor : qel)
        m_entities.emplace_back(descriptor);
}

// A linear scan in catalog order, where the first match wins: a suite entity hides a Qel entity of
// the same name.
const Entity* EntityCatalog::byName(std::string_view name) const {
    for (const Entity& entity : m_entities)
        if (automation::equalsIgnoreCase(entity.name(), name))
            return &entity;
    return nullptr;
}

const Entity* EntityCatalog::byManagerProgId(std::string_view progId) const {
    for (const Entity& entity : m_entities)
        if (automation::equalsIgnoreCase(entity.descriptor().managerProgId, progId))
            return &entity;
    return nullptr;
}

const Entity* EntityCatalog::byRecordProgId(std::string_view progId) const {
    for (const Entity& entity : m_entities)
        if (automation::equalsIgnoreCase(entity.descriptor().recordProgId, progId))
            return &entity;
    return nullptr;
}

const Entity& EntityCatalog::require(std::string_view name) const {
    if (const Entity* entity = byName(name))
        return *entity;
    // Joins the names in catalog order for the error text, as in "A, B, C"; raiseErp does not
    // return.
    std::string known;
    for (const Entity& entity : m_entities)
        known += (known.empty() ? "" : ", ") + std::string(entity.name());
    raiseErp(ErpError::UnknownEntity, "ERP store", "Unknown entity '" + std::string(name) + "'; known: " + known);
}

}  // namespace erp
