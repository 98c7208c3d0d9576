/*
 * Answers getCalendarCode with the stored code and counts each call on the fault hook, like the
 * other calendar objects.
 */
#include "common/erp/ChangedCalendar.h"

#include "common/erp/FaultHook.h"

namespace erp {

using automation::Args;
using automation::Variant;

Variant ChangedCalendar::invoke(std::string_view member, automation::CallType type, Args& args) {
    using Self = ChangedCalendar;
    FaultHook::instance().countCall(member, className());
    static const automation::MemberTable<Self> table{
        {"getCalendarCode", {[](Self& s, Args&) { return Variant(s.m_code); }, nullptr, 0, 0}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
