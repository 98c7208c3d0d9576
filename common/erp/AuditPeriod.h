#pragma once

#include <cstdint>
#include <optional>

#include "common/automation/Object.h"

namespace erp {

// "audit.period": the window of an audit query, both ends inclusive, to the second.
class AuditPeriod : public automation::Object {
public:
    std::optional<std::int64_t> fromUtc() const { return m_fromUtc; }
    std::optional<std::int64_t> toUtc() const { return m_toUtc; }

    std::string className() const override { return "audit.period"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    std::optional<std::int64_t> m_fromUtc;
    std::optional<std::int64_t> m_toUtc;
};

}  // namespace erp
