/*
 * Gives a script two attributes of a bus component through getAttributeValue, with names matched
 * without regard to case.
 */
#include "common/erp/BusComponentEntry.h"

#include "common/erp/ErpErrors.h"
#include "common/erp/FaultHook.h"

namespace erp {

using automation::Args;
using automation::Variant;

// For company 12, "CompanyNumber" gives the text "12". Any other name raises, so no path falls off
// the end.
Variant BusComponentEntry::attributeValue(const std::string& attribute) const {
    if (automation::equalsIgnoreCase(attribute, "companynumber"))
        return Variant(std::to_string(m_company));
    if (automation::equalsIgnoreCase(attribute, "name"))
        return Variant(m_name);
    raiseErp(ErpError::UnknownAttribute, className(), "Unknown attribute '" + attribute + "' of bus component " + m_name);
}

// The table is built once, on the first call; the attribute name argument is converted to text
// before the look-up.
Variant BusComponentEntry::invoke(std::string_view member, automation::CallType type, Args& args) {
    using Self = BusComponentEntry;
    FaultHook::instance().countCall(member, className());
    static const automation::MemberTable<Self> table{
        {"getAttributeValue", {[](Self& s, Args& a) { return s.attributeValue(a[0].toString()); }, nullptr, 1, 1}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
