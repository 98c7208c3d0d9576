#pragma once

#include <string>

#include "common/db/Dialect.h"

namespace dbcreate {

// The inputs of one run. For SQLite the server is the folder that holds the
// database file; for PostgreSQL it is "host[:port]".
struct DbCreateRequest {
    db::Engine engine = db::Engine::SQLite;
    std::string serverName;
    std::string userName;
    std::string passWord;
    std::string databaseName;
    std::string sqlScript;
    std::string dsnName;
    bool createDb = true;
    bool createDsn = true;
};

// "SQLite" and "PostgreSQL", as the dialog's list shows them.
const char* engineCaption(db::Engine engine);

}  // namespace dbcreate
