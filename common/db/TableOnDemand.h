#pragma once

#include <string>
#include <string_view>

namespace db {

class Connection;

// True when the table can be read; probed inside a savepoint, since on
// PostgreSQL a failed statement would otherwise end the caller's transaction.
bool tableExists(Connection& connection, const std::string& table);

// Creates a system table that databases made before it existed lack, once,
// under a session lock named `lockName` so that two programs starting at
// once do not both create it.
void createTableOnDemand(Connection& connection, std::string_view lockName, const std::string& table,
                         const std::string& createSql);

}  // namespace db
