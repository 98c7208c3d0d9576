#pragma once

#include <span>

#include "copy_server/CopyEntry.h"

namespace qel {

// The copy server's entries of the Qel family: one per built member, and the
// run of all Qel tables.
std::span<const fendrow::CopyEntry> qelCopyEntries();

}  // namespace qel
