#pragma once

#include <cstdint>
#include <string>

#include "copy_server/clsDataCopy.h"

namespace qel {

// The run of all Qel tables (job 128) on the engine's open connection: every
// tstables row of the application 'QEL' by ascending id, each copied and
// reported like a job of its own, all changes collected in one export file.
// Each table's changes reach the file's journal before its copy commits, so
// a run that ends early loses none of them (see QelExport).
void CopyAllQELTables(fendrow::clsDataCopy& engine, const std::string& unused, const std::string& busComponent,
                      std::int16_t syncMethod);

}  // namespace qel
