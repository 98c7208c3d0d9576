#pragma once

#include <string_view>

namespace db {
class Connection;
}

// The in-use guard of a table is its tstables.in_use flag together with a
// session lock named after the table (db::SessionLock) that the copy server
// holds while the flag is its own. A flag whose lock nobody holds was left by
// a copy server that is gone.
namespace jobs {

// The name of a table's guard lock: its name without surrounding blanks.
std::string_view guardLockName(std::string_view tableName);

// Clears the in_use flags whose holder has gone and keeps those of copies
// still running. Where the engine has no session lock, every flag is cleared.
void releaseStaleGuards(db::Connection& connection);

}  // namespace jobs
