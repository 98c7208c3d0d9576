#pragma once

#include <vector>

#include "common/erp/EntityDescriptor.h"

namespace erp {

// The business objects of the Qel application, as the middleware presents
// them. Each is named by its ProgID root, so that the Qel objects never clash
// with the service suite's objects of the same subject. Every company keeps
// its own records: one company's key may exist in another.
const std::vector<EntityDescriptor>& qelEntities();

// The groups the list above is joined from, one file each.
std::vector<EntityDescriptor> qelEntitiesI();

}  // namespace erp
