#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/automation/Variant.h"

namespace db {

class Connection;

// A statement a full copy runs once for many rows (the delete of a listed
// key): on SQLite through the sqlite3 API on the driver's own handle while
// the connection's transaction is open, elsewhere through one prepared ODBC
// statement. Both paths find and change the same rows.
class BulkStatement {
public:
    BulkStatement(Connection& connection, std::string sql);
    ~BulkStatement();
    BulkStatement(const BulkStatement&) = delete;
    BulkStatement& operator=(const BulkStatement&) = delete;

    // Returns the rows it changed.
    std::int64_t execute(const automation::Args& params);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace db
