#pragma once

#include <memory>

#include "common/automation/Object.h"
#include "common/erp/Entity.h"
#include "common/erp/Store.h"

namespace erp {

// The record set of a list object: its size and the record at an index from
// 0. Records come from the store a page at a time; reading the indices in
// ascending order, as a copy does, reads every page once.
class ListRecordSet : public automation::Object {
public:
    static constexpr int PageSize = 1000;

    ListRecordSet(std::shared_ptr<Store> store, const Entity& entity, std::int32_t company, const Listing& listing,
                  automation::Args bounds, std::int64_t size);

    std::int64_t size() const { return m_size; }
    automation::ObjectPtr recordAt(std::int64_t index);

    std::string className() const override { return "RecordSet" + std::string(m_entity.descriptor().listObject); }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    void loadPageHolding(std::int64_t index);

    std::shared_ptr<Store> m_store;
    const Entity& m_entity;
    std::int32_t m_company;
    const Listing& m_listing;
    automation::Args m_bounds;
    std::int64_t m_size;
    std::int64_t m_pageStart = 0;
    std::vector<Values> m_page;
};

}  // namespace erp
