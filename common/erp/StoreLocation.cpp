/*
 * Finds the store's path: a non-empty environment variable wins, and otherwise the settings file
 * beside the running executable, located through /proc/self/exe, supplies it.
 */
#include "common/erp/StoreLocation.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/automation/Variant.h"

namespace erp {

std::string StoreLocation::configuredPath() {
    if (const char* fromEnvironment = std::getenv(EnvironmentVariable); fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    return readSettingsFile(settingsFilePath());
}

std::string StoreLocation::settingsFilePath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, the bare file name is returned, so the settings file is then
    // looked for relative to the working directory.
    if (error)
        return SettingsFileName;
    return (program.parent_path() / SettingsFileName).string();
}

std::string StoreLocation::readSettingsFile(const std::string& settingsPath) {
    std::ifstream file(settingsPath);
    std::string line;
    // A file that cannot be opened yields no lines and so an empty path; lines without '=' are
    // skipped, and the first line whose name is store, ignoring case and blanks, decides.
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string_view name = automation::trimBlanks(std::string_view(line).substr(0, equals));
        if (automation::equalsIgnoreCase(name, "store"))
            return std::string(automation::trimBlanks(std::string_view(line).substr(equals + 1)));
    }
    return {};
}

}  // namespace erp
