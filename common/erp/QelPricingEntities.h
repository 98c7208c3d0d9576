#pragma once

#include <vector>

#include "common/erp/EntityDescriptor.h"

namespace erp {

// The Qel application's business objects of service areas, currencies and
// rates, discounts, employees, labor types, reference-activity requirements,
// matrices, price books, object groups and taxes, and the companies whose
// exchange-rate type the currency rates read, as the middleware presents them.
const std::vector<EntityDescriptor>& qelPricingEntities();

}  // namespace erp
