/*
 * Chooses the engine object for a run from its request, and gives engines a name comparison that
 * ignores letter case and surrounding blanks.
 */
#include "db_create/DatabaseEngine.h"

#include "common/automation/Variant.h"
#include "db_create/PostgresEngine.h"
#include "db_create/SqliteEngine.h"

namespace dbcreate {

std::unique_ptr<DatabaseEngine> DatabaseEngine::forRequest(const DbCreateRequest& request) {
    // Any engine but PostgreSQL gets SQLite.
    if (request.engine == db::Engine::PostgreSQL)
        return std::make_unique<PostgresEngine>(request);
    return std::make_unique<SqliteEngine>(request);
}

bool DatabaseEngine::sameDatabaseName(const std::string& existing, const std::string& wanted) {
    // For example, " plant" matches "PLANT ".
    return automation::toUpper(automation::trimBlanks(existing)) == automation::toUpper(automation::trimBlanks(wanted));
}

}  // namespace dbcreate
