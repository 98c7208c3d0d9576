/*
 * Gives a page's periods by index. Every getActualCalendarAt builds a new record object from that
 * row. sizeActualCalendar reports the row count as a 32-bit value, and each call is counted on the
 * fault hook.
 */
#include "common/erp/CalendarPeriodList.h"

#include "common/erp/BusinessObject.h"
#include "common/erp/ErpErrors.h"
#include "common/erp/FaultHook.h"

namespace erp {

using automation::Args;
using automation::Variant;

Variant CalendarPeriodList::periodAt(const Variant& index) const {
    const std::int32_t i = index.toInt32();
    // With 3 rows only 0, 1 and 2 pass; -1 or 3 raises BadArguments.
    if (i < 0 || static_cast<size_t>(i) >= m_rows.size())
        raiseErp(ErpError::BadArguments, className(),
                 "Index " + std::to_string(i) + " out of range 0 to " + std::to_string(m_rows.size()) + " - 1");
    return Variant(std::make_shared<BusinessObject>(m_periods, m_rows[static_cast<size_t>(i)]));
}

Variant CalendarPeriodList::invoke(std::string_view member, automation::CallType type, Args& args) {
    using Self = CalendarPeriodList;
    FaultHook::instance().countCall(member, className());
    static const automation::MemberTable<Self> table{
        {"sizeActualCalendar", {[](Self& s, Args&) { return Variant(static_cast<std::int32_t>(s.m_rows.size())); }, nullptr, 0, 0}},
        {"getActualCalendarAt", {[](Self& s, Args& a) { return s.periodAt(a[0]); }, nullptr, 1, 1}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
