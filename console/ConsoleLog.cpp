/*
 * Appends console trace and error text to files. Trace lines go out only while TraceFlag is
 * kTraceOn. An ErrorLog writes a date line before its records until one append succeeds, then
 * source, description and number records. Login failures also go to a site log in LogDirectory.
 * Every writer swallows its own failures.
 */
#include "console/ConsoleLog.h"

#include <filesystem>
#include <fstream>

#include "common/automation/DateTime.h"
#include "common/automation/Variant.h"
#include "console/ConsoleGlobals.h"

namespace console {

// Binary append keeps "\n" as written; true only when the path is set, the file opens and the
// write and close succeed.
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

namespace {

std::string dateLine() {
    const auto now = automation::DateTime::now();
    return quotedField("Date-Time :" + now.format("yyyy-mm-dd") + " : " + now.format("hh:nn:ss")) + "\n";
}

// One record per line: quoted source, quoted description, then the error number.
std::string errorRecord(const automation::Error& error) {
    return quotedField(error.source()) + "," + quotedField(error.description()) + "," + std::to_string(error.number()) +
           "\n";
}

}  // namespace

void WriteLoginFailure(const automation::Error& error) {
    // A static instance, so its date-line flag lasts across login failures in the process.
    static ErrorLog consoleLog;
    consoleLog.WriteErrorToLogfile(error);
    try {
        const std::string folder(automation::trimBlanks(globals().LogDirectory));
        std::error_code ignored;
        // No site log without an existing log directory.
        if (folder.empty() || !std::filesystem::is_directory(folder, ignored))
            return;
        const std::string sitePath = (std::filesystem::path(folder) / "Ostrela.log").string();
        // When the site log is the trace log itself, the record was already written above, so it
        // is skipped to avoid a duplicate.
        if (std::filesystem::weakly_canonical(sitePath, ignored) ==
            std::filesystem::weakly_canonical(globals().TraceLogFile, ignored))
            return;
        appendLines(sitePath, dateLine() + errorRecord(error));
    } catch (...) {
        // A failing log must not turn one failure into two.
    }
}

void ErrorLog::WriteErrorToLogfile(const automation::Error& error) {
    try {
        std::string lines;
        // The flag is set only after a successful append, so a failed write retries the date line
        // with the next record.
        if (!m_ErrorHeaderWritten)
            lines += dateLine();
        lines += errorRecord(error);
        if (appendLines(globals().TraceLogFile, lines))
            m_ErrorHeaderWritten = true;
    } catch (...) {
        // A failing error log must not turn one error into two.
    }
}

}  // namespace console
