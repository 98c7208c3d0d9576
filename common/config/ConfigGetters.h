#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/config/ConfigData.h"

namespace config {

// The login values, numbers converted from their leading numeric part (0 when
// there is none, or when it is beyond the 32-bit range) and rounded half to even.
struct DBConfig {
    std::int32_t platform = 0;
    std::string dsn;
    std::string user;
    std::string password;  // clear text
    std::int32_t savepass = 0;
    std::int32_t autologin = 0;
    std::string database;
    std::string busComponent;
    std::string logDirectory;
};
DBConfig GetDBConfig(const ConfigData& data);

inline constexpr std::int32_t kDefaultPaneRatio = 40;

// The tree's width in percent: `paneratio` as a number, rounded half to even,
// when that lies in 5 to 95; 40 otherwise (text that is no number included).
std::int32_t GetPaneRatio(const ConfigData& data);

// Left, Top, Height, Width in twips (entries 0 to 3). A part is taken only
// when it is a number whose rounded value is above 0 and fits 16 bits; every
// other entry stays 0 (not configured).
std::array<std::int16_t, 4> GetScreenPosition(const ConfigData& data);

// Widths of grid columns 1 to 6 (entries 0 to 5) in percent; a part is taken
// only when it is a number whose rounded value lies in 1 to 99, else 0.
std::array<std::int16_t, 6> GetGridCols(const ConfigData& data);

// True when the value, read as a number and rounded half to even, is 1.
bool IsAutoSyncOn(const ConfigData& data);
bool IsSerialSyncOn(const ConfigData& data);
bool IsSavePasswordOn(const ConfigData& data);
bool IsAutoLoginOn(const ConfigData& data);

}  // namespace config
