#pragma once

#include "common/automation/Object.h"

namespace erp {

// "audit.RecordStatus": what an audit entry did to its record.
class RecordStatus : public automation::Object {
public:
    std::string className() const override { return "audit.RecordStatus"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    bool actionIs(const automation::Variant& entry, char action) const;
};

}  // namespace erp
