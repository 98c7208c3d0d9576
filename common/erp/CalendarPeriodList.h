/*
 * Holds the rows of one calendar page together with the entity that describes their fields.
 */
#pragma once

#include "common/automation/Object.h"
#include "common/erp/Entity.h"
#include "common/erp/Store.h"

namespace erp {

// The periods of one calendar page, by 0-based index.
class CalendarPeriodList : public automation::Object {
public:
    CalendarPeriodList(const Entity& periods, std::vector<Values> rows) : m_periods(periods), m_rows(std::move(rows)) {}

    std::string className() const override { return "UTCActualCalendarForVUXWrapper"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    automation::Variant periodAt(const automation::Variant& index) const;

    // A reference, so the entity must outlive the list and every period built from it.
    const Entity& m_periods;
    std::vector<Values> m_rows;
};

}  // namespace erp
