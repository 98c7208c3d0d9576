/*
 * Holds one changed calendar code, handed out by the changed-codes enumeration.
 */
#pragma once

#include <string>

#include "common/automation/Object.h"

namespace erp {

// One element of the changed calendar codes.
class ChangedCalendar : public automation::Object {
public:
    explicit ChangedCalendar(std::string code) : m_code(std::move(code)) {}

    std::string className() const override { return "ChangedCalendar"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    std::string m_code;
};

}  // namespace erp
