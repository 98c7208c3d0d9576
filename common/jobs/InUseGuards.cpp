#include "common/jobs/InUseGuards.h"

#include <string>
#include <vector>

#include "common/automation/Variant.h"
#include "common/db/Connection.h"
#include "common/db/SessionLock.h"
#include "common/db/Statement.h"

namespace jobs {

std::string_view guardLockName(std::string_view tableName) { return automation::trimBlanks(tableName); }

void releaseStaleGuards(db::Connection& connection) {
    std::vector<std::string> inUse;
    {
        db::Statement flagged(connection, "SELECT tablename FROM tstables WHERE in_use = 1");
        flagged.execute();
        while (flagged.fetch())
            inUse.push_back(flagged.value(0).isNull() ? std::string() : flagged.value(0).toString());
        flagged.closeCursor();
    }
    for (const std::string& name : inUse) {
        // Holding the lock, no copy server can be between taking it and
        // setting the flag, so a flag cleared here belongs to nobody.
        db::SessionLock lock(connection, guardLockName(name));
        if (!lock.tryLock())
            continue;
        connection.Execute("UPDATE tstables SET in_use = 0 WHERE tablename = ?", {automation::Variant(name)});
        lock.unlock();
    }
}

}  // namespace jobs
