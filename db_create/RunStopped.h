#pragma once

#include <string>

namespace dbcreate {

// Thrown where a run stops before its end: the operator cancelled it, or a
// stop signal came while the signals were held (StopSignals::stopPending).
// The run removes what it made; a held signal then ends the program.
struct RunStopped {
    std::string reason;
    // The DSN was in odbc.ini already (the stop came while it was being
    // checked): what it reaches stays.
    bool dsnWritten = false;
};

}  // namespace dbcreate
