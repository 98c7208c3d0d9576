#pragma once

#include <string>

namespace erp {

// Where the middleware finds its store: the environment variable
// ERP_BRIDGE_STORE, else the line "store=/path" of the bridge settings file
// "erpbridge.ini" beside the running program.
class StoreLocation {
public:
    static constexpr const char* EnvironmentVariable = "ERP_BRIDGE_STORE";
    static constexpr const char* SettingsFileName = "erpbridge.ini";

    // Empty when neither names a store.
    static std::string configuredPath();
    static std::string settingsFilePath();
    // The "store=" value of a settings file; empty when there is none.
    static std::string readSettingsFile(const std::string& settingsPath);
};

}  // namespace erp
