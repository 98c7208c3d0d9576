#pragma once

#include <memory>
#include <optional>

#include "common/automation/Object.h"
#include "common/erp/Entity.h"
#include "common/erp/Store.h"

namespace erp {

// The manager of one entity: Initialize with a bus component, the entity's
// listings (List and its special ones), Close.
class BusinessObjectManager : public automation::Object {
public:
    explicit BusinessObjectManager(const Entity& entity) : m_entity(entity) {}

    const Entity& entity() const { return m_entity; }
    bool isInitialized() const { return static_cast<bool>(m_store); }
    // The store and company of an initialized manager ("not initialized" otherwise).
    Store& store();
    const std::shared_ptr<Store>& sharedStore();
    std::int32_t company();

    void initialize(const std::string& busComponent);
    void close();
    // The enumeration (or list object) of a listing, or Nothing when no record
    // matches; a fault's odd answer ("empty", "nothing", "unbounded") changes that.
    automation::Variant list(const Listing& listing, const automation::Args& bounds, std::string_view answer = {});
    // The record of the manager's company with these key values, or Nothing.
    automation::Variant show(const automation::Args& keys);

    std::string className() const override { return std::string(m_entity.descriptor().managerProgId); }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) final;

protected:
    // The members beyond the listings; a manager with members of its own overrides it.
    virtual automation::Variant invokeMember(std::string_view member, automation::CallType type,
                                             automation::Args& args);
    void requireInitialized();
    void openStore();
    automation::Variant listObject(const Listing& listing, const automation::Args& bounds, bool empty);

private:
    const Entity& m_entity;
    std::shared_ptr<Store> m_store;
    std::shared_ptr<Store> m_opening;
    std::int32_t m_company = 0;
};

}  // namespace erp
