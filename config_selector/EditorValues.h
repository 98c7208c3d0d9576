#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/config/ConfigData.h"
#include "common/config/ConfigUpdate.h"

namespace selector {

// What the editor writes from its controls: texts trimmed of blanks (the
// password too), the two flags "1" or "0", the platform "2" only for
// "Oracle", and the console's own six values empty.
config::ConfigData InitializePC(const config::LoginFormValues& form);

// What the editor compares to tell a change: as InitializePC, but the
// password as typed.
config::ConfigData comparedValues(const config::LoginFormValues& form);

// The values of a configuration file, and which keys it holds.
struct LoadedConfiguration {
    bool read = false;  // False: missing, unreadable, or a line without "=" (the keys before it are kept)
    config::ConfigData values;
    std::vector<std::string> keys;  // the keys the file sets, in the order of the 17
};

LoadedConfiguration readConfiguration(const std::string& path);

// The file's bytes as they are now; none when there is no file or it cannot
// be read. What tells that another program changed it: its content, not its
// time.
std::optional<std::string> configurationBytes(const std::string& path);

// A key whose value differs between two versions of a file.
struct ChangedValue {
    std::string key;
    std::string before;
    std::string after;
};

std::vector<ChangedValue> changedValues(const config::ConfigData& before, const config::ConfigData& after);

// The lines of a file's bytes whose key is none of the 17, as they stand
// (without their line end): lines the editor neither shows nor writes.
std::vector<std::string> otherKeyLines(const std::string& bytes);

// The key of such a line: the text before its first "=".
std::string keyOfLine(const std::string& line);

}  // namespace selector
