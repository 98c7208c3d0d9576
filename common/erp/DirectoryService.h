#pragma once

#include "common/automation/Object.h"

namespace erp {

// The directory service: finds a bus component by name.
class DirectoryService : public automation::Object {
public:
    // The bus component's entry; "Unknown bus component" when the store has none of that name.
    automation::ObjectPtr retrieveBusComponent(const std::string& name);

    std::string className() const override { return "DirectoryService"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;
};

}  // namespace erp
