#pragma once

#include <vector>

#include "common/erp/EntityDescriptor.h"

namespace erp {

// The business objects of the service suite, as the middleware presents them.
const std::vector<EntityDescriptor>& serviceSuiteEntities();

}  // namespace erp
