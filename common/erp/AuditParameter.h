/*
 * Holds one key range for AuditCriteria. It is filled only through invoke and read by
 * AuditReader::initialize, and a bound never set stays a default Variant.
 */
#pragma once

#include "common/automation/Object.h"

namespace erp {

// "audit.Parameter": a key field and its inclusive range.
class AuditParameter : public automation::Object {
public:
    const std::string& fieldName() const { return m_fieldName; }
    const automation::Variant& from() const { return m_from; }
    const automation::Variant& to() const { return m_to; }

    std::string className() const override { return "audit.Parameter"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    std::string m_fieldName;
    automation::Variant m_from;
    automation::Variant m_to;
};

}  // namespace erp
