#pragma once

#include <string>

#include "common/automation/Error.h"

namespace console {

// Appends one trace line to the console log, only at trace level 100.
// Never throws: a log that cannot be written loses the line, not the console.
void WriteToLog(const std::string& text);

// The error records of one main window's life: a quoted date line before the
// first one, then one line of source, description and number per error.
class ErrorLog {
public:
    // Returns Empty in the system; here nothing. Never throws.
    void WriteErrorToLogfile(const automation::Error& error);
    void WriteErrorToLogfile() { WriteErrorToLogfile(automation::currentError()); }
    void reset() { m_ErrorHeaderWritten = false; }

private:
    bool m_ErrorHeaderWritten = false;
};

// A login's failure, with the words of the side that failed: in the
// console's error log beside the program, and in the log folder the login
// names (the site's, where its operator looks), "Ostrela.log" there too, each
// record after its date line. A folder that does not exist is not made for it.
void WriteLoginFailure(const automation::Error& error);

// Appends whole lines to a text file, opened and closed per call; false when
// the file cannot be written.
bool appendLines(const std::string& path, const std::string& lines);

// A text as a quoted field of the delimited log format (nothing escaped).
std::string quotedField(const std::string& text);

}  // namespace console
