#pragma once

#include <string_view>
#include <vector>

#include "copy_server/engine/CopyMember.h"

namespace suite {

using copyengine::CopyMember;

// The 18 members of the service-suite family.
const std::vector<CopyMember>& suiteMembers();
// The member of a dispatch name (lower case); throws for an unknown name.
const CopyMember& suiteMember(std::string_view dispatchName);

}  // namespace suite
