#pragma once

#include <cstdint>
#include <string>

#include "common/config/ConfigData.h"

namespace console {

// The values every part of the running console reads: set at start-up, by
// the login and by the main window's load.
struct ConsoleGlobals {
    std::int16_t TraceFlag = 0;
    std::string ConfigPath;
    std::string LogFolder;
    std::string TraceLogFile;
    std::string LibFolder;
    std::string ConnString;
    std::string DBName;
    std::string BusComponent;
    std::string LogDirectory;
    std::int16_t DatabasePlatform = 1;
    std::int32_t ErpCompanyNumber = 0;
    std::string AppDir;
    std::int16_t InstanceNo = 0;
    config::ConfigData Config;  // the configuration in use
};

ConsoleGlobals& globals();

// Platform codes of the configuration.
inline constexpr std::int16_t kSqlServer = 1;
inline constexpr std::int16_t kOracle = 2;
inline constexpr std::int16_t kTraceOn = 100;

}  // namespace console
