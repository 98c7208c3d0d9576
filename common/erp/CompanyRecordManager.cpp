/*
 * Shows the one record a company holds for this entity. The record is wrapped in two holder
 * objects, and any other member is left to the base manager.
 */
#include "common/erp/CompanyRecordManager.h"

#include "common/erp/BusinessObject.h"
#include "common/erp/HolderObject.h"

namespace erp {

using automation::Args;
using automation::Variant;

Variant CompanyRecordManager::show(const Variant& company) {
    requireInitialized();
    const std::string name(entity().descriptor().showRecordSet);
    Variant record = Variant::nothing();
    // The company comes from the argument, not from Initialize, and the lookup has no key values,
    // so the company alone picks the record. When none is found, the holders are still built and
    // only the innermost getter gives Nothing.
    if (auto values = store().find(entity(), company.toInt32(), {}))
        record = Variant(std::make_shared<BusinessObject>(entity(), std::move(*values)));
    auto recordSet = std::make_shared<HolderObject>("RecordSet" + name, "get" + name, std::move(record));
    return Variant(std::make_shared<HolderObject>(name + "Shown", "getRecordSet" + name,
                                                  Variant(automation::ObjectPtr(std::move(recordSet)))));
}

Variant CompanyRecordManager::invokeMember(std::string_view member, automation::CallType type, Args& args) {
    // Show is caught here, ignoring case, before the base table, so it takes one company argument
    // in place of the base Show's key values.
    if (automation::equalsIgnoreCase(member, "Show")) {
        using Self = CompanyRecordManager;
        static const automation::MemberTable<Self> table{
            {"Show", {[](Self& s, Args& a) { return s.show(a[0]); }, nullptr, 1, 1}},
        };
        return table.invoke(*this, member, type, args);
    }
    return BusinessObjectManager::invokeMember(member, type, args);
}

}  // namespace erp
