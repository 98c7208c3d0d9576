/*
 * Resolves a bus component name to an entry object bound to its ERP company, and exposes that
 * look-up to automation callers as the member retrieveBusComponent.
 */
#include "common/erp/DirectoryService.h"

#include "common/erp/BusComponentEntry.h"
#include "common/erp/ErpErrors.h"
#include "common/erp/Store.h"

namespace erp {

using automation::Args;
using automation::Variant;

automation::ObjectPtr DirectoryService::retrieveBusComponent(const std::string& name) {
    const auto store = Store::configured();
    store->refreshFaults();
    const auto company = store->companyOf(name);
    // An empty optional means the store knows no component of that name; raiseErp never returns,
    // so the entry below always gets a company.
    if (!company)
        raiseErp(ErpError::UnknownBusComponent, className(), "Unknown bus component '" + name + "'");
    return std::make_shared<BusComponentEntry>(name, *company);
}

Variant DirectoryService::invoke(std::string_view member, automation::CallType type, Args& args) {
    using Self = DirectoryService;
    FaultHook::instance().countCall(member, className());
    // Built on the first call and shared by every instance; the lambda turns the single argument
    // into text.
    static const automation::MemberTable<Self> table{
        {"retrieveBusComponent", {[](Self& s, Args& a) { return Variant(s.retrieveBusComponent(a[0].toString())); }, nullptr, 1, 1}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
