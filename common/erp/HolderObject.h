#pragma once

#include <string>

#include "common/automation/Object.h"

namespace erp {

// An object of the middleware that only hands on one value through one
// member without arguments: a list object's getRecordSet..., the shown
// record's record set.
class HolderObject : public automation::Object {
public:
    HolderObject(std::string className, std::string member, automation::Variant value)
        : m_className(std::move(className)), m_member(std::move(member)), m_value(std::move(value)) {}

    std::string className() const override { return m_className; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    std::string m_className;
    std::string m_member;
    automation::Variant m_value;
};

}  // namespace erp
