#pragma once

struct sqlite3;

namespace db {

class Connection;

// The sqlite3 handle the SQLite ODBC driver holds for this connection, or
// nullptr when the connection is not one of that driver's or the driver's
// connection does not look as expected. Writes through it belong to the
// driver's open transaction.
sqlite3* nativeSqliteHandle(const Connection& connection);

// Whether writes through `database` belong to the connection's open
// transaction now; outside one they would commit on their own.
bool nativeWritesJoinTransaction(const Connection& connection, sqlite3* database);

}  // namespace db
