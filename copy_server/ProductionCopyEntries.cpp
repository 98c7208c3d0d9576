#include "copy_server/ProductionCopyEntries.h"

#ifdef FENDROW_WITH_SUITE
#include "copy_server/suite/SuiteCopyEntries.h"
#endif

namespace fendrow {

// A family of copy routines adds its table here; a known table whose routine
// is not listed fails with "Copy routine ... is not available".
CopyEntryTables productionCopyEntries() {
    CopyEntryTables tables;
#ifdef FENDROW_WITH_SUITE
    tables.push_back(suite::suiteCopyEntries());
#endif
    return tables;
}

}  // namespace fendrow
