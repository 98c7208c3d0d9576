#pragma once

#include <string>
#include <string_view>

namespace dbcreate {

// What keeps a psql script from running in the run's one transaction, read
// as psql reads it (meta-commands are a backslash outside quotes, quoted
// names, dollar quotes, comments and the data that follows COPY ... FROM
// STDIN), before anything runs:
// - conditional blocks (\if ... \endif) that do not pair up: psql would run
//   the run's own closing commands inside the open block;
// - a meta-command other than those a creation script needs, or one that
//   starts a program, writes a file or changes the run's own settings;
// - a statement that ends the run's transaction (COMMIT, ROLLBACK, ...), or
//   SQL whose words a variable's value could make (a bare :name);
// - a string whose end depends on standard_conforming_strings.
// Files the script includes are read the same way. Empty when it may run;
// otherwise what it does, with its line, as a phrase that follows "The
// script file '<path>' ". `workingFolder`: where psql runs the script.
std::string psqlScriptFault(std::string_view script, const std::string& workingFolder);

}  // namespace dbcreate
