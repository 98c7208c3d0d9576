#pragma once

#include <cstdint>
#include <string>

#include "common/automation/Object.h"

namespace erp {

// A bus component as the directory service describes it.
class BusComponentEntry : public automation::Object {
public:
    BusComponentEntry(std::string name, std::int32_t company) : m_name(std::move(name)), m_company(company) {}

    // "companynumber" gives the company as text, as directory attributes are;
    // "name" the bus component's name; others raise "Unknown attribute".
    automation::Variant attributeValue(const std::string& attribute) const;

    std::string className() const override { return "BusComponent"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    std::string m_name;
    std::int32_t m_company;
};

}  // namespace erp
