#include "config_selector/EditorValues.h"

#include "common/automation/Variant.h"
#include "common/config/ConfigFile.h"

namespace selector {

namespace {

using automation::trimBlanks;

std::string trimmed(const std::string& text) { return std::string(trimBlanks(text)); }
std::string flag(bool ticked) { return ticked ? "1" : "0"; }

// No line of a file can hold a line break, so a value still holding it after
// the read was never set by the file.
constexpr const char* kNotInFile = "\n";

}  // namespace

config::ConfigData InitializePC(const config::LoginFormValues& form) {
    config::ConfigData data;
    data.ldbp = trimmed(form.platformText) == "Oracle" ? "2" : "1";
    data.dsn = trimmed(form.dsn);
    data.database = trimmed(form.database);
    data.user = trimmed(form.user);
    data.password = trimmed(form.password);
    data.savepass = flag(form.savePassword);
    data.autologin = flag(form.autoLogin);
    data.huxbuscomponent = trimmed(form.busComponent);
    data.logdirectory = trimmed(form.logDirectory);
    data.webdirectory = trimmed(form.webDirectory);
    data.masterdatadirectory = trimmed(form.masterDataDirectory);
    return data;
}

config::ConfigData comparedValues(const config::LoginFormValues& form) {
    config::ConfigData data = InitializePC(form);
    data.password = form.password;
    return data;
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
