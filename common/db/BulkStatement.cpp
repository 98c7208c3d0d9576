/*
 * Runs one SQL text many times, deciding before each run whether it goes through a native SQLite
 * statement on the driver's handle or a prepared ODBC statement; each is built once, on its first
 * use, and kept for later runs.
 */
#include "common/db/BulkStatement.h"

#include "common/db/Connection.h"
#include "common/db/NativeSqlite.h"
#include "common/db/NativeStatement.h"
#include "common/db/Statement.h"

namespace db {

struct BulkStatement::Impl {
    Connection& connection;
    std::string sql;
    sqlite3* database = nullptr;
    std::unique_ptr<NativeStatement> native;
    std::unique_ptr<Statement> odbc;
};

BulkStatement::BulkStatement(Connection& connection, std::string sql)
    : m_impl(std::make_unique<Impl>(Impl{connection, std::move(sql)})) {
    // The handle is looked up once, here; which path each run takes is decided again by execute on
    // every call.
    m_impl->database = nativeSqliteHandle(connection);
}

BulkStatement::~BulkStatement() = default;

std::int64_t BulkStatement::execute(const automation::Args& params) {
    Impl& impl = *m_impl;
    if (nativeWritesJoinTransaction(impl.connection, impl.database)) {
        if (!impl.native)
            impl.native = std::make_unique<NativeStatement>(impl.database, impl.sql);
        return impl.native->run(params);
    }
    if (!impl.odbc)
        impl.odbc = impl.connection.prepare(impl.sql);
    return impl.odbc->execute(params);
}

}  // namespace db
