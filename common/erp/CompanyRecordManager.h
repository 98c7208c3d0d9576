#pragma once

#include "common/erp/BusinessObjectManager.h"

namespace erp {

// The manager of an entity that holds one record per company and shows it
// rather than listing it: Show(company) gives an object whose
// getRecordSet<name> gives one whose get<name> gives the record, or Nothing
// when the company has none.
class CompanyRecordManager : public BusinessObjectManager {
public:
    using BusinessObjectManager::BusinessObjectManager;

    automation::Variant show(const automation::Variant& company);

protected:
    automation::Variant invokeMember(std::string_view member, automation::CallType type,
                                     automation::Args& args) override;
};

}  // namespace erp
