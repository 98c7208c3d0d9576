/*
 * Walks the changed codes with the cursor m_next: hasMoreElements compares it with the code count,
 * and nextElement wraps the current code and advances.
 */
#include "common/erp/ChangedCalendarEnumeration.h"

#include "common/erp/ChangedCalendar.h"
#include "common/erp/ErpErrors.h"
#include "common/erp/FaultHook.h"

namespace erp {

using automation::Args;
using automation::Variant;

Variant ChangedCalendarEnumeration::nextElement() {
    // With 2 codes, two nextElement calls succeed and a third raises NoSuchElement, leaving the
    // cursor at 2.
    if (m_next >= m_codes.size())
        raiseErp(ErpError::NoSuchElement, className(), "No more elements in the enumeration");
    return Variant(std::make_shared<ChangedCalendar>(m_codes[m_next++]));
}

Variant ChangedCalendarEnumeration::invoke(std::string_view member, automation::CallType type, Args& args) {
    using Self = ChangedCalendarEnumeration;
    FaultHook::instance().countCall(member, className());
    static const automation::MemberTable<Self> table{
        {"hasMoreElements", {[](Self& s, Args&) { return Variant(s.m_next < s.m_codes.size()); }, nullptr, 0, 0}},
        {"nextElement", {[](Self& s, Args&) { return s.nextElement(); }, nullptr, 0, 0}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
