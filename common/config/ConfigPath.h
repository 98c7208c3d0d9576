#pragma once

#include <string>
#include <string_view>

namespace config {

inline constexpr std::string_view kConfigExtension = ".vux";
inline constexpr std::string_view kDefaultConfigName = "default.vux";

// True when the name, trimmed of blanks, is not empty and ends in ".vux";
// case counts, so "plant.VUX" is not a configuration file name.
bool IsConfigFile(std::string_view name);

// The name unchanged when it is a configuration file name, otherwise the
// untrimmed name with ".vux" appended.
std::string AddConfigExtension(std::string_view name);

// A full path (one starting with "/") stays as it is; any other path is taken
// as a name in the lib folder and gets ".vux" unless it has it.
std::string MakeFullPath(std::string_view path, std::string_view libFolder);

}  // namespace config
