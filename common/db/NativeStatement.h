#pragma once

#include <cstdint>
#include <string>

#include "common/automation/Variant.h"

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// One statement prepared on the SQLite driver's own handle (see
// nativeSqliteHandle). A value is bound as the driver binds the same value
// sent through ODBC: numbers as numbers, exact decimals and dates as their
// texts (SQLite keeps dates as text), so both paths store and find the same.
class NativeStatement {
public:
    NativeStatement(sqlite3* database, const std::string& sql);
    ~NativeStatement();
    NativeStatement(const NativeStatement&) = delete;
    NativeStatement& operator=(const NativeStatement&) = delete;

    // Runs with `params`, then `trailing`, as the parameters; returns the rows
    // it changed. Every parameter is bound again for each run.
    std::int64_t run(const automation::Args& params, const automation::Args& trailing = {});

private:
    void bind(int index, const automation::Variant& value);
    [[noreturn]] void fail(const std::string& attempted);

    sqlite3* m_database;
    sqlite3_stmt* m_statement = nullptr;
};

}  // namespace db
