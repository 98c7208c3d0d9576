#pragma once

#include "common/automation/Object.h"

namespace erp {

// "java:com.quarnet.services.directory.DirectoryServiceProvider": the way to
// the directory service, which knows each bus component's ERP company.
class DirectoryServiceProvider : public automation::Object {
public:
    static constexpr const char* Moniker = "java:com.quarnet.services.directory.DirectoryServiceProvider";

    std::string className() const override { return "DirectoryServiceProvider"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;
};

}  // namespace erp
