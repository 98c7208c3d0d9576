#pragma once

#include "common/automation/Object.h"
#include "common/erp/Store.h"

namespace erp {

// The key of an audited record, handed back to the reader's getCurrentObject.
class AuditTuple : public automation::Object {
public:
    explicit AuditTuple(Values keys) : m_keys(std::move(keys)) {}

    const Values& keys() const { return m_keys; }

    std::string className() const override { return "audit.Tuple"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    Values m_keys;
};

}  // namespace erp
