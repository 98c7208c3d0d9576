#pragma once

namespace erp {

// Registers every ProgID and moniker of the simulated ERP middleware with the
// automation factory: the managers and records of every entity, the audit-trail
// classes, java.util.Date and the directory service. Safe to call again.
void registerMiddleware();

}  // namespace erp
