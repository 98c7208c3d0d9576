#pragma once

#include <span>

#include "copy_server/CopyEntry.h"

namespace suite {

// The copy server's entry table of the 18 service-suite tables and the two
// calendar jobs.
std::span<const fendrow::CopyEntry> suiteCopyEntries();

}  // namespace suite
