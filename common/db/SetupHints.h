#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/db/Dialect.h"

namespace db {

class Connection;

// Who reads the hint: the console's operator fixes the login form's fields,
// the one who runs a copy by hand fixes the job's items.
enum class HintReader { LoginForm, CopyJob };

// For an error that says one of the system's own tables (ts...) does not
// exist, a line naming where the program looked and the settings that
// decide it (Platform and Database/Schema, or the DSN on SQLite); "" for
// any other error.
std::string missingSystemTableHint(const std::string& errorText, Engine engine, std::int32_t platform,
                                   const std::string& databaseOrSchema, HintReader reader);

// For an error of a database that wants a password the connection did not
// give (or refused the one given), a line naming the role, the server and
// its port (from the connection string, else its DSN) and where a copy
// job's password comes from, ~/.pgpass among them; "" for any other error.
std::string copyJobPasswordHint(const std::string& errorText, const char* passwordVariable,
                                std::string_view connectionString);

// For a connection the driver manager refused because it found no data
// source of the name (SQLSTATE IM002), a line naming the DSN, the lists of
// data sources it read and the commands that show what this environment
// sees; "" for any other failure.
std::string dataSourceNotFoundHint(const Connection& connection, std::string_view connectionString);

}  // namespace db
