#include "console/ConsoleLog.h"

#include <fstream>

#include "common/automation/DateTime.h"
#include "console/ConsoleGlobals.h"

namespace console {

bool appendLines(const std::string& path, const std::string& lines) {
    try {
        if (path.empty())
            return false;
        std::ofstream file(path, std::ios::app | std::ios::binary);
        if (!file)
            return false;
        file << lines;
        file.close();
        return !file.fail();
    } catch (...) {
        return false;
    }
}

std::string quotedField(const std::string& text) { return "\"" + text + "\""; }

void WriteToLog(const std::string& text) {
    if (globals().TraceFlag != kTraceOn)
        return;
    appendLines(globals().TraceLogFile, text + "\n");
}

void ErrorLog::WriteErrorToLogfile(const automation::Error& error) {
    try {
        std::string lines;
        if (!m_ErrorHeaderWritten) {
            const auto now = automation::DateTime::now();
            lines += quotedField("Date-Time :" + now.format("yyyy-mm-dd") + " : " + now.format("hh:nn:ss")) + "\n";
        }
        lines += quotedField(error.source()) + "," + quotedField(error.description()) + "," +
                 std::to_string(error.number()) + "\n";
        if (appendLines(globals().TraceLogFile, lines))
            m_ErrorHeaderWritten = true;
    } catch (...) {
        // A failing error log must not turn one error into two.
    }
}

}  // namespace console
