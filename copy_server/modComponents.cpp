#include "copy_server/modComponents.h"

#include "common/registry/InstanceHandle.h"

namespace fendrow {

void registerComponents() {
    registry::registerInstanceHandle();
}

}  // namespace fendrow
