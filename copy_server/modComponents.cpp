#include "copy_server/modComponents.h"

#include "common/registry/InstanceHandle.h"
#ifdef FENDROW_WITH_ERP
#include "common/erp/Middleware.h"
#endif

namespace fendrow {

void registerComponents() {
#ifdef FENDROW_WITH_ERP
    erp::registerMiddleware();
#endif
    registry::registerInstanceHandle();
}

}  // namespace fendrow
