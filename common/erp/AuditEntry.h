#pragma once

#include "common/automation/Object.h"
#include "common/erp/Store.h"

namespace erp {

// One change of the audit trail; its tuple identifies the record.
class AuditEntry : public automation::Object {
public:
    explicit AuditEntry(AuditRow row) : m_row(std::move(row)) {}

    const AuditRow& row() const { return m_row; }

    std::string className() const override { return "audit.AuditRecord"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    AuditRow m_row;
};

}  // namespace erp
