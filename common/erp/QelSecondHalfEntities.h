#pragma once

#include <vector>

#include "common/erp/EntityDescriptor.h"

namespace erp {

// The business objects behind the configurations, objects and the later half
// of the Qel tables, as the middleware presents them.
const std::vector<EntityDescriptor>& qelSecondHalfEntities();

// Whether a text field of these entities holds a date as text ("yyyy/mm/dd",
// or one blank for no date).
bool holdsDateText(std::string_view entity, std::string_view code);

}  // namespace erp
