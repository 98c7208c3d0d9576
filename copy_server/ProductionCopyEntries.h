#pragma once

#include "copy_server/CopyEntry.h"

namespace fendrow {

// The copy routines of the shipped copy server, one entry table per family.
CopyEntryTables productionCopyEntries();

}  // namespace fendrow
