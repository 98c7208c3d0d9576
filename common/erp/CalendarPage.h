#pragma once

#include <memory>

#include "common/automation/Object.h"
#include "common/erp/Entity.h"
#include "common/erp/Store.h"

namespace erp {

// One page of the actual-calendar listing: its list of periods, the call id
// that asks for the next page and "Y" once the last page has been delivered.
class CalendarPage : public automation::Object {
public:
    CalendarPage(const Entity& periods, std::vector<Values> rows, std::int32_t callId, std::string setComplete);

    std::string className() const override { return "UTCActualCalendarForVUX"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    automation::ObjectPtr m_list;
    std::int32_t m_callId;
    std::string m_setComplete;
};

}  // namespace erp
