#pragma once

#include <cstdint>
#include <string>

#include "common/db/Dialect.h"

namespace db {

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
// give (or refused the one given), a line naming where a copy job's
// password comes from; "" for any other error.
std::string copyJobPasswordHint(const std::string& errorText, const char* passwordVariable);

}  // namespace db
