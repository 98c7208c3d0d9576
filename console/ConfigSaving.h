#pragma once

#include <cstdint>
#include <string>

namespace console {

// Saves the console's configuration to `path`; with an empty path it asks
// for a file name in the lib folder first and sets `path` to it. False (and
// nothing written) when the operator gives up; a write failure also shows
// "Error in writing to configuration file".
bool SaveConfiguration(std::string& path);

// Asks for a configuration file name: 0 chosen, 1 ask again, -1 given up.
std::int16_t AskConfigFileName(std::string& path);

}  // namespace console
