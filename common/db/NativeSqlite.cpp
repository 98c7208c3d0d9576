#include "common/db/NativeSqlite.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include "common/db/Connection.h"

namespace db {

namespace {

// The start of the SQLite ODBC driver's connection record, and the cookie it
// begins with. The cookie and the handle's own answers below are checked
// before the handle is used, so that another driver or another layout is
// never mistaken for it.
struct DriverConnectionHead {
    int magic;
    void* environment;
    void* next;
    sqlite3* database;
};
constexpr int kDriverConnectionMagic = 0x53544144;

}  // namespace

sqlite3* nativeSqliteHandle(const Connection& connection) {
    if (!connection.isOpen() || connection.engine() != Engine::SQLite)
        return nullptr;
    SQLHDBC driverConnection = nullptr;
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetInfo(static_cast<SQLHDBC>(connection.nativeHandle()), SQL_DRIVER_HDBC,
                                    &driverConnection, sizeof driverConnection, &length);
    if (!SQL_SUCCEEDED(rc) || !driverConnection)
        return nullptr;
    const auto* head = static_cast<const DriverConnectionHead*>(driverConnection);
    if (head->magic != kDriverConnectionMagic || !head->database)
        return nullptr;
    // A handle of this process's SQLite library with a main database file.
    const char* file = sqlite3_db_filename(head->database, "main");
    if (!file || !*file)
        return nullptr;
    return head->database;
}

bool nativeWritesJoinTransaction(const Connection& connection, sqlite3* database) {
    return database && connection.inTransaction() && sqlite3_get_autocommit(database) == 0;
}

}  // namespace db
