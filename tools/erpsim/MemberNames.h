#pragma once

#include <string_view>

namespace erpsim {

// Whether a middleware object answers a member of this name (letter case
// aside): the fixed members of the bridge's objects, and each entity's
// listings, getters and record-set members.
bool isMiddlewareMember(std::string_view name);

}  // namespace erpsim
