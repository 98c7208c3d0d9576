#pragma once

#include <string>
#include <string_view>

// The copy server's error entries for the operating system's log: syslog
// where the machine has one (/dev/log), else the fallback file chosen at
// start-up.
namespace fendrow {

void setEventLogFallbackFile(std::string path);
const std::string& eventLogFallbackFile();
// Never throws; an entry that cannot be written goes to standard error.
void writeEventLogError(std::string_view text) noexcept;

}  // namespace fendrow
