#pragma once

#include <memory>

#include "common/automation/Object.h"
#include "common/erp/Entity.h"
#include "common/erp/Store.h"

namespace erp {

// The records of one listing, streamed from the store a page at a time in key
// order, so a listing of a million records never sits in memory at once.
class BusinessObjectEnumeration : public automation::Object {
public:
    static constexpr int PageSize = 1000;

    BusinessObjectEnumeration(std::shared_ptr<Store> store, const Entity& entity, std::int32_t company,
                              const Listing& listing, automation::Args bounds, std::vector<Values> firstPage);

    bool hasMoreElements();
    automation::ObjectPtr nextElement();

    std::string className() const override { return "BusinessObjectEnumeration"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    void fetchNextPage();
    void rememberLastKeys();

    std::shared_ptr<Store> m_store;
    const Entity& m_entity;
    std::int32_t m_company;
    const Listing& m_listing;
    automation::Args m_bounds;
    std::vector<Values> m_page;
    Values m_lastKeys;
    size_t m_next = 0;
    bool m_lastPage = false;
};

}  // namespace erp
