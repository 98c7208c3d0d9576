#pragma once

#include <array>
#include <string>
#include <string_view>

namespace config {

// The 17 values of a configuration, all held as text as the file holds them.
// The password is clear text here; only the file holds it scrambled.
struct ConfigData {
    std::string ldbp;
    std::string dsn;
    std::string database;
    std::string user;
    std::string password;
    std::string savepass;
    std::string autologin;
    std::string huxbuscomponent;
    std::string logdirectory;
    std::string webdirectory;
    std::string masterdatadirectory;
    std::string tablequeuetimer;
    std::string timer;
    std::string gridcols;
    std::string paneratio;
    std::string currenttable;
    std::string screen;

    // The default of every key: platform "1", the two flags "0", the rest "".
    void SetDefaultConfig();

    // The value of a key as the file names it (exact, lower-case); nullptr for
    // a key that is not one of the 17.
    const std::string* find(std::string_view key) const;
    std::string* find(std::string_view key);

    bool operator==(const ConfigData&) const = default;
};

struct ConfigKey {
    std::string_view name;
    std::string ConfigData::*member;
    std::string_view defaultValue;
};

// One row per key, in the order the console writes them.
inline constexpr std::array<ConfigKey, 17> kConfigKeys{{
    {"ldbp", &ConfigData::ldbp, "1"},
    {"dsn", &ConfigData::dsn, ""},
    {"database", &ConfigData::database, ""},
    {"user", &ConfigData::user, ""},
    {"password", &ConfigData::password, ""},
    {"savepass", &ConfigData::savepass, "0"},
    {"autologin", &ConfigData::autologin, "0"},
    {"huxbuscomponent", &ConfigData::huxbuscomponent, ""},
    {"logdirectory", &ConfigData::logdirectory, ""},
    {"webdirectory", &ConfigData::webdirectory, ""},
    {"masterdatadirectory", &ConfigData::masterdatadirectory, ""},
    {"tablequeuetimer", &ConfigData::tablequeuetimer, ""},
    {"timer", &ConfigData::timer, ""},
    {"gridcols", &ConfigData::gridcols, ""},
    {"paneratio", &ConfigData::paneratio, ""},
    {"currenttable", &ConfigData::currenttable, ""},
    {"screen", &ConfigData::screen, ""},
}};

}  // namespace config
