/*
 * Registers the ERP middleware and then the instance registry, before any job runs.
 */
#include "copy_server/modComponents.h"

#include "common/erp/Middleware.h"
#include "common/registry/InstanceHandle.h"

namespace fendrow {

void registerComponents() {
    erp::registerMiddleware();
    registry::registerInstanceHandle();
}

}  // namespace fendrow
