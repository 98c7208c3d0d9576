/*
 * Writes error entries to syslog when the /dev/log socket exists. Otherwise it appends a dated
 * line to the fallback file set at start-up, or to VUXevtLG.txt in the log folder beside the
 * program while none is set.
 */
#include "copy_server/modEventLog.h"

#include <syslog.h>

#include <filesystem>

#include "copy_server/modLogFiles.h"

namespace fendrow {
namespace {

constexpr char kSyslogSocket[] = "/dev/log";

std::string& fallbackFile() {
    static std::string path;
    return path;
}

bool machineHasSyslog() {
    std::error_code ignored;
    return std::filesystem::exists(kSyslogSocket, ignored);
}

}  // namespace

void setEventLogFallbackFile(std::string path) { fallbackFile() = std::move(path); }

const std::string& eventLogFallbackFile() { return fallbackFile(); }

void writeEventLogError(std::string_view text) noexcept {
    // Every exception is swallowed to keep the noexcept promise; appendLines reports its own
    // failures on standard error.
    try {
        const std::string entry = withLineFeeds(text);
        if (machineHasSyslog()) {
            openlog("Fendrow", LOG_PID, LOG_USER);
            syslog(LOG_ERR, "%s", entry.c_str());
            closelog();
            return;
        }
        appendLines(fallbackFile().empty() ? joinPath(logFolderBesideProgram(), "VUXevtLG.txt") : fallbackFile(),
                    {dateTimeText() + " Error Fendrow:" + entry});
    } catch (...) {
    }
}

}  // namespace fendrow
