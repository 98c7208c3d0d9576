#pragma once

#include <string>

namespace selector {

// The folders beside the selector program.
struct SelectorFolders {
    std::string program;
    std::string lib;  // the configuration files
    std::string log;  // the log directory a new configuration starts with

    static SelectorFolders besideProgram(const std::string& programFolder) {
        return {programFolder, programFolder + "/lib", programFolder + "/log"};
    }
};

// The configuration the commands act on: the file's name and full path.
// A new configuration has the name "New Configuration" and no path.
struct Selection {
    std::string name;
    std::string path;
};

inline constexpr const char* kNewConfigurationName = "New Configuration";

}  // namespace selector
