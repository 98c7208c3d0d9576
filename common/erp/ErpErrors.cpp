/*
 * Raises a middleware error through the automation runtime, passing the enum value as the error
 * number.
 */
#include "common/erp/ErpErrors.h"

#include "common/automation/Error.h"

namespace erp {

void raiseErp(ErpError error, std::string source, std::string description) {
    automation::raise(static_cast<std::int32_t>(error), std::move(source), std::move(description));
}

}  // namespace erp
