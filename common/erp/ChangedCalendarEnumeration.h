#pragma once

#include <string>
#include <vector>

#include "common/automation/Object.h"

namespace erp {

// The calendar codes changed within a window; each element answers getCalendarCode.
class ChangedCalendarEnumeration : public automation::Object {
public:
    explicit ChangedCalendarEnumeration(std::vector<std::string> codes) : m_codes(std::move(codes)) {}

    std::string className() const override { return "ChangedCalendarEnumeration"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    automation::Variant nextElement();

    std::vector<std::string> m_codes;
    size_t m_next = 0;
};

}  // namespace erp
