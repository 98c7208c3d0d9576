/*
 * Works out a settled time: the current UTC time moved back by an audit margin read from an
 * environment variable, and that same instant given as local time.
 */
#include "copy_server/AuditMargin.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/automation/Error.h"

namespace fendrow {

int auditMarginSeconds() {
    const char* text = std::getenv(kAuditMarginVariable);
    if (!text)
        return kDefaultAuditMarginSeconds;
    const std::string_view setting(text);
    int value = -1;
    const auto [end, error] = std::from_chars(setting.data(), setting.data() + setting.size(), value);
    // An unset variable uses the default. A set value must parse fully as an integer from 0 to
    // kMaxAuditMarginSeconds, so "", "-5" or "30s" raises kBadAuditMargin.
    if (error != std::errc() || end != setting.data() + setting.size() || value < 0 ||
        value > kMaxAuditMarginSeconds)
        automation::raise(kBadAuditMargin, "Audit Margin",
                          "Error " + std::to_string(kBadAuditMargin) + ": " + kAuditMarginVariable +
                              " must be a whole number of seconds from 0 to " + std::to_string(kMaxAuditMarginSeconds) +
                              ", not '" + std::string(setting) + "'; nothing is copied");
    return value;
}

automation::DateTime settledUtc() {
    const int margin = auditMarginSeconds();
    // A margin of 30 gives the UTC time of 30 seconds ago.
    return automation::DateTime::utcNow().addSeconds(-margin);
}

automation::DateTime settledNow() { return automation::DateTime::fromUtc(settledUtc()); }

}  // namespace fendrow
