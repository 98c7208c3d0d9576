#pragma once

#include <string>

namespace dbcreate {

// Thrown where a run stops before its end: the operator cancelled it, or a
// stop signal came while the signals were held (StopSignals::stopPending).
// The run removes what it made; a held signal then ends the program.
struct RunStopped {
    std::string reason;
};

}  // namespace dbcreate
