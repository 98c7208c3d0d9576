/*
 * Copies what the login form and the main window hold back into ConfigData's text fields, writing
 * flags as "1" or "0" and numbers through numberToText. Both overloads set autologin, so whichever
 * runs last decides it; otherwise they touch different fields. Fields the caller does not supply
 * keep their values.
 */
#include "common/config/ConfigUpdate.h"

#include <vector>

#include "common/automation/Variant.h"

namespace config {

namespace {

using automation::numberToText;

constexpr std::string_view kSqlServerPlatformText = "Microsoft SQL Server";

std::string trimmed(const std::string& text) { return std::string(automation::trimBlanks(text)); }

std::string flag(bool on) { return on ? "1" : "0"; }

// "1" SQL Server, "2" Oracle.
std::string platformCode(const std::string& platformText) {
    // Any other text, an empty box included, gives "2".
    return trimmed(platformText) == kSqlServerPlatformText ? "1" : "2";
}

std::string numberListText(const std::vector<std::int64_t>& numbers) {
    std::string text;
    for (std::int64_t number : numbers) {
        if (!text.empty())
            text += ',';
        text += numberToText(number);
    }
    return text;
}

std::int32_t roundedPercent(double percent) { return automation::CLng(automation::Variant(percent)); }

}  // namespace

void UpdateConfigFromScreen(ConfigData& data, const LoginFormValues& form) {
    data.ldbp = platformCode(form.platformText);
    data.dsn = trimmed(form.dsn);
    data.database = trimmed(form.database);
    data.user = trimmed(form.user);
    // When the password is not to be saved, the stored one is cleared rather than kept.
    data.password = form.savePassword ? form.password : std::string();
    data.savepass = flag(form.savePassword);
    data.autologin = flag(form.autoLogin);
    data.huxbuscomponent = trimmed(form.busComponent);
    data.logdirectory = trimmed(form.logDirectory);
    data.webdirectory = trimmed(form.webDirectory);
    data.masterdatadirectory = trimmed(form.masterDataDirectory);
}

void UpdateConfigFromScreen(ConfigData& data, const MainWindowState& window) {
    data.currenttable = numberToText(std::int64_t{window.currentRecord});
    // A minimized window leaves the stored position unchanged.
    if (!window.minimized)
        data.screen = numberListText({window.left, window.top, window.height, window.width});
    data.timer = flag(window.autoSync);
    data.tablequeuetimer = flag(window.serialSync);
    if (window.gridWidth > 0) {
        std::vector<std::int64_t> percents;
        for (double columnWidth : window.gridColumnWidths)
            percents.push_back(roundedPercent(columnWidth * 100 / window.gridWidth));
        data.gridcols = numberListText(percents);
    }
    if (window.innerWidth > 0)
        data.paneratio = numberToText(std::int64_t{roundedPercent(window.treeWidth / window.innerWidth * 100)});
    data.autologin = flag(window.autoLogin);
}

}  // namespace config
