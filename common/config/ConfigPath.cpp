/*
 * Builds configuration file paths by recognising the ".vux" ending, appending it when absent, and
 * placing a relative name in the lib folder.
 */
#include "common/config/ConfigPath.h"

#include "common/automation/Variant.h"

namespace config {

bool IsConfigFile(std::string_view name) {
    const std::string_view trimmed = automation::trimBlanks(name);
    return !trimmed.empty() && trimmed.ends_with(kConfigExtension);
}

std::string AddConfigExtension(std::string_view name) {
    std::string result(name);
    if (!IsConfigFile(name))
        result += kConfigExtension;
    return result;
}

std::string MakeFullPath(std::string_view path, std::string_view libFolder) {
    // An absolute path is returned as is, with no ".vux" added.
    if (path.starts_with('/'))
        return std::string(path);
    std::string full(libFolder);
    // E.g. folder "lib" and name "plant" give "lib/plant.vux".
    if (!full.ends_with('/'))
        full += '/';
    return full + AddConfigExtension(path);
}

}  // namespace config
