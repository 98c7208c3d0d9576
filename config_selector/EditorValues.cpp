#include "config_selector/EditorValues.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/automation/Variant.h"
#include "common/config/ConfigFile.h"

namespace selector {

namespace {

using automation::trimBlanks;

std::string trimmed(const std::string& text) { return std::string(trimBlanks(text)); }

// No line of a file can hold a line break, so a value still holding it after
// the read was never set by the file.
constexpr const char* kNotInFile = "\n";

}  // namespace

config::ConfigData InitializePC(const config::LoginFormValues& form) {
    config::ConfigData data;
    config::UpdateConfigFromScreen(data, form);
    // Where the login form's rules differ: a platform other than "Oracle",
    // even none, is SQL Server, and the password is kept trimmed, saved or not.
    data.ldbp = trimmed(form.platformText) == "Oracle" ? "2" : "1";
    data.password = trimmed(form.password);
    return data;
}

config::ConfigData comparedValues(const config::LoginFormValues& form) {
    config::ConfigData data = InitializePC(form);
    data.password = form.password;
    return data;
}

std::optional<std::string> configurationBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    return text.str();
}

std::vector<ChangedValue> changedValues(const config::ConfigData& before, const config::ConfigData& after) {
    std::vector<ChangedValue> changed;
    for (const config::ConfigKey& key : config::kConfigKeys) {
        if (before.*key.member != after.*key.member)
            changed.push_back({std::string(key.name), before.*key.member, after.*key.member});
    }
    return changed;
}

std::string keyOfLine(const std::string& line) { return line.substr(0, line.find('=')); }

std::vector<std::string> otherKeyLines(const std::string& bytes) {
    std::vector<std::string> lines;
    // A byte order mark before the first key is no part of it.
    std::istringstream text(bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes);
    for (std::string line; std::getline(text, line);) {
        if (line.ends_with('\r'))
            line.pop_back();
        if (trimBlanks(line).empty() || line.find('=') == std::string::npos)
            continue;
        // Keys are read lower-cased, as the file's reader takes them.
        const std::string key = automation::toLower(keyOfLine(line));
        const bool known = std::any_of(config::kConfigKeys.begin(), config::kConfigKeys.end(),
                                       [&key](const config::ConfigKey& k) { return k.name == key; });
        if (!known)
            lines.push_back(line);
    }
    return lines;
}

LoadedConfiguration readConfiguration(const std::string& path) {
    LoadedConfiguration loaded;
    for (const config::ConfigKey& key : config::kConfigKeys)
        loaded.values.*key.member = kNotInFile;
    loaded.read = config::ReadConfigFile(path, loaded.values);
    for (const config::ConfigKey& key : config::kConfigKeys) {
        std::string& value = loaded.values.*key.member;
        if (value == kNotInFile)
            value.clear();
        else
            loaded.keys.emplace_back(key.name);
    }
    return loaded;
}

}  // namespace selector
