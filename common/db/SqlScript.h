#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace db {

class Connection;

// The statements of an SQL script, in order: split at ";" outside quoted
// texts, quoted names and comments. Comments are removed, each statement is
// trimmed, and empty statements are dropped. A last statement without ";"
// counts as well.
std::vector<std::string> splitSqlScript(std::string_view text);

// Runs every statement of the script file on the connection, all in one
// transaction, so that a script that fails part-way leaves the database as it
// was. Throws automation::Error naming the failing statement's number (from
// 1) and the database's own text; a file that cannot be read throws too.
void runSqlScript(Connection& connection, const std::string& path);

}  // namespace db
