#pragma once

#include <deque>
#include <memory>

#include "common/automation/Object.h"
#include "common/erp/Entity.h"
#include "common/erp/Store.h"

namespace erp {

// "audit.AuditReader": the changes of one entity and company within the
// criteria's period (inclusive, to the second) whose keys lie within the
// parameters' ranges, in time order, read from the store a page at a time.
// getCurrentObject gives the record as it is now: a deleted one as it was when
// deleted, so that it still answers every getter, its keys included.
class AuditReader : public automation::Object {
public:
    static constexpr int PageSize = 1000;

    void initialize(const automation::Variant& manager, const automation::Variant& record,
                    const automation::Variant& criteria);
    bool hasMoreElements();
    automation::ObjectPtr nextElement();
    automation::ObjectPtr currentObject(const automation::Variant& tuple);

    std::string className() const override { return "audit.AuditReader"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    struct KeyRange {
        size_t keyPosition;
        FieldType type;
        automation::Variant from;
        automation::Variant to;
    };

    void requireInitialized() const;
    bool withinRanges(const AuditRow& row) const;
    void fetchNextPage();

    std::shared_ptr<Store> m_store;
    const Entity* m_entity = nullptr;
    std::int32_t m_company = 0;
    std::int64_t m_fromUtc = 0;
    std::int64_t m_toUtc = 0;
    std::vector<KeyRange> m_ranges;
    // Per field: answered by the current object (keys and output fields).
    std::vector<bool> m_answered;
    std::deque<AuditRow> m_pending;
    std::int64_t m_afterUtc = 0;
    std::int64_t m_afterSeq = -1;
    bool m_lastPage = false;
};

}  // namespace erp
