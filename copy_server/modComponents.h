#pragma once

namespace fendrow {

// Makes the ERP middleware's ProgIDs and monikers and the instance registry
// known to CreateObject / GetObject.
void registerComponents();

}  // namespace fendrow
