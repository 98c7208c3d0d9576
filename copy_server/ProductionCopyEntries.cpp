#include "copy_server/ProductionCopyEntries.h"

namespace fendrow {

// A family of copy routines adds its table here; a known table whose routine
// is not listed fails with "Copy routine ... is not available".
CopyEntryTables productionCopyEntries() { return {}; }

}  // namespace fendrow
