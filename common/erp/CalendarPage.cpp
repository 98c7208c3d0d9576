/*
 * Builds the period list once, in the constructor, so every getUTCActualCalendarForVUXWrapper call
 * returns that same list object. The call id and the complete flag are fixed copies of what the
 * listing call wrote back, and each getter call is counted on the fault hook.
 */
#include "common/erp/CalendarPage.h"

#include "common/erp/CalendarPeriodList.h"
#include "common/erp/FaultHook.h"

namespace erp {

using automation::Args;
using automation::Variant;

CalendarPage::CalendarPage(const Entity& periods, std::vector<Values> rows, std::int32_t callId,
                           std::string setComplete)
    : m_list(std::make_shared<CalendarPeriodList>(periods, std::move(rows))),
      m_callId(callId),
      m_setComplete(std::move(setComplete)) {}

Variant CalendarPage::invoke(std::string_view member, automation::CallType type, Args& args) {
    using Self = CalendarPage;
    FaultHook::instance().countCall(member, className());
    static const automation::MemberTable<Self> table{
        {"getUTCActualCalendarForVUXWrapper", {[](Self& s, Args&) { return Variant(s.m_list); }, nullptr, 0, 0}},
        {"getCallId", {[](Self& s, Args&) { return Variant(s.m_callId); }, nullptr, 0, 0}},
        {"getSetComplete", {[](Self& s, Args&) { return Variant(s.m_setComplete); }, nullptr, 0, 0}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
