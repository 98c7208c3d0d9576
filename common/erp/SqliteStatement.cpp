/*
 * Wraps one SQLite prepared statement. The bind methods return the statement so calls can chain,
 * step walks the result rows, and every SQLite error from preparing, binding or stepping becomes a
 * StoreFailure carrying the connection's message. A statement is prepared once with
 * SQLITE_PREPARE_PERSISTENT and reused through reset, which also clears the bindings. A caller
 * must therefore bind every parameter again after each reset.
 */
#include "common/erp/SqliteStatement.h"

#include <sqlite3.h>

#include "common/erp/ErpErrors.h"

namespace erp {

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : m_db(db) {
    // Only the first SQL statement in sql is prepared, since the tail pointer is not asked for;
    // multi-statement text needs Store::exec instead.
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_statement,
                           nullptr) != SQLITE_OK)
        raiseErp(ErpError::StoreFailure, "ERP store",
                 std::string(sqlite3_errmsg(db)) + " in: " + std::string(sql));
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_statement);
}

SqliteStatement& SqliteStatement::reset() {
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    if (sqlite3_bind_null(m_statement, index) != SQLITE_OK)
        fail();
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
        fail();
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value) {
    if (sqlite3_bind_double(m_statement, index, value) != SQLITE_OK)
        fail();
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string_view only has to live until this
    // call returns.
    if (sqlite3_bind_text(m_statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        fail();
    return *this;
}

SqliteStatement& SqliteStatement::bindAboveEveryText(int index) {
    // A zero-length blob sorts after every text value in SQLite's ordering, so "column < ?" with
    // it admits any text.
    if (sqlite3_bind_zeroblob(m_statement, index, 0) != SQLITE_OK)
        fail();
    return *this;
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // fail never returns, so no value is needed after it.
    fail();
}

void SqliteStatement::run() {
    while (step()) {
    }
    // The reset after the last row ends the statement's hold on the database. Bindings stay in
    // place; only reset() clears them.
    sqlite3_reset(m_statement);
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::int64(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const {
    return sqlite3_column_double(m_statement, column);
}

std::string SqliteStatement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // A NULL column yields an empty string. The byte count keeps any embedded nul bytes instead of
    // stopping at the first one.
    return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(m_statement, column))) : std::string();
}

void SqliteStatement::fail() const {
    // The message is copied before the reset, because resetting can replace the connection's error
    // text.
    const std::string message = sqlite3_errmsg(m_db);
    sqlite3_reset(m_statement);
    raiseErp(ErpError::StoreFailure, "ERP store", message);
}

}  // namespace erp
