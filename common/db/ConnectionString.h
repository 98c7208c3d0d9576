#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace db {

// Reading and extending ODBC connection strings ("KEY=value;KEY={va;lue};").
// Keys match without regard to case.
class ConnectionString {
public:
    static std::optional<std::string> value(std::string_view connectionString, std::string_view key);
    static bool has(std::string_view connectionString, std::string_view key) {
        return value(connectionString, key).has_value();
    }
    // A value as it can stand in a connection string: in braces, inner "}"
    // doubled, when it holds ";", "{" or "}" or blanks at either end.
    static std::string quotedValue(std::string_view value);
    // The string without the items of these keys.
    static std::string without(std::string_view connectionString, std::initializer_list<std::string_view> keys);
    // Puts `key=value;` in front unless the key is present already.
    static std::string withDefault(std::string_view connectionString, std::string_view key, std::string_view value);
};

}  // namespace db
