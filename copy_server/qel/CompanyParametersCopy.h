#pragma once

#include <cstdint>
#include <string>

#include "copy_server/clsDataCopy.h"

namespace qel {

// CopyQELCompanyParameters: the one record of the job company's service
// parameters (the manager's Show), replacing the whole local table in both
// copy methods and exported as an inserted record on every changed-data run.
// Method 1 and 2 copy, any other does nothing.
void CopyQELCompanyParameters(fendrow::clsDataCopy& engine, const std::string& table, const std::string& busComponent,
                              std::int16_t syncMethod);

}  // namespace qel
