#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/config/ConfigData.h"

namespace config {

// What the login form holds when a login succeeds.
struct LoginFormValues {
    std::string platformText;  // the platform box: "Microsoft SQL Server" or "Oracle"
    std::string dsn;
    std::string database;
    std::string user;
    std::string password;  // as typed
    bool savePassword = false;
    bool autoLogin = false;
    std::string busComponent;
    std::string logDirectory;
    std::string webDirectory;
    std::string masterDataDirectory;
};

// What the main window holds when it closes. Positions and sizes in twips.
struct MainWindowState {
    std::int32_t currentRecord = 0;
    bool minimized = false;
    std::int32_t left = 0, top = 0, height = 0, width = 0;
    bool autoSync = false;    // "Auto Sync" ticked
    bool serialSync = false;  // "Serial Sync" ticked
    bool autoLogin = false;   // "Auto Login" ticked
    std::array<double, 6> gridColumnWidths{};  // columns 1 to 6
    double gridWidth = 0;
    double treeWidth = 0;
    double innerWidth = 0;  // the main window's inner width
};

// The login values: texts trimmed of blanks, the password kept as typed and
// only when it is to be saved.
void UpdateConfigFromScreen(ConfigData& data, const LoginFormValues& form);

// The window state, numbers written in the number-to-text form (a leading blank
// before one of 0 or more), percentages rounded half to even. A minimized
// window keeps the previous position; a grid or window of no width keeps the
// previous column widths or pane ratio.
void UpdateConfigFromScreen(ConfigData& data, const MainWindowState& window);

}  // namespace config
