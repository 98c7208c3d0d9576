#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace erp {

// One prepared statement of the store; errors become the middleware's store errors.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Resets the statement and clears its bindings, ready for the next use.
    SqliteStatement& reset();
    SqliteStatement& bindNull(int index);
    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, double value);
    SqliteStatement& bind(int index, std::string_view value);
    // An empty blob: SQLite ranks every text below any blob.
    SqliteStatement& bindAboveEveryText(int index);

    // True while a row is there; false when done.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    std::string text(int column) const;

private:
    [[noreturn]] void fail() const;
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

}  // namespace erp
