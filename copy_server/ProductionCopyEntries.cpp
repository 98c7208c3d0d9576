#include "copy_server/ProductionCopyEntries.h"

#include "copy_server/qel/QelCopyEntries.h"
#include "copy_server/suite/SuiteCopyEntries.h"

namespace fendrow {

// A family of copy routines adds its table here (and links its library to
// Fendrow); a known table whose routine is not listed fails with
// "Copy routine ... is not available".
CopyEntryTables productionCopyEntries() { return {suite::suiteCopyEntries(), qel::qelCopyEntries()}; }

}  // namespace fendrow
