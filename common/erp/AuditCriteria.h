/*
 * Declares the criteria object that scripts fill through invoke and AuditReader::initialize reads
 * through the const accessors. The setters are private, so scripts can change the criteria only
 * through the member table.
 */
#pragma once

#include <memory>
#include <vector>

#include "common/automation/Object.h"
#include "common/erp/AuditParameter.h"
#include "common/erp/AuditPeriod.h"

namespace erp {

// "audit.auditCriteria": the period, the key parameters and the watched fields of an audit query.
class AuditCriteria : public automation::Object {
public:
    // Null until setPeriod succeeds; the reader raises BadArguments when it is null or lacks an
    // end.
    const std::shared_ptr<AuditPeriod>& period() const { return m_period; }
    // Ranges on key fields, in the order they were added.
    const std::vector<std::shared_ptr<AuditParameter>>& parameters() const { return m_parameters; }
    // Field codes exactly as the script passed them, not yet checked against any entity.
    const std::vector<std::string>& outputFields() const { return m_outputFields; }

    std::string className() const override { return "audit.auditCriteria"; }
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;

private:
    void setPeriod(const automation::Variant& period);
    void addParameter(const automation::Variant& parameter);

    std::shared_ptr<AuditPeriod> m_period;
    std::vector<std::shared_ptr<AuditParameter>> m_parameters;
    std::vector<std::string> m_outputFields;
};

}  // namespace erp
