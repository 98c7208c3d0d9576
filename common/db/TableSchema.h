#pragma once

#include <sql.h>

#include <string>
#include <string_view>
#include <vector>

namespace db {

// Columns and row identity of one table, read once per connection from the
// driver's catalog (SQLColumns, SQLPrimaryKeys, SQLStatistics).
struct TableSchema {
    std::string table;                     // as the caller named it
    std::vector<std::string> columns;      // in the table's column order
    std::vector<std::string> keyColumns;   // primary key, else the first unique index
    bool exists() const { return !columns.empty(); }
    int columnIndex(std::string_view name) const;  // -1 when absent; without regard to case

    static TableSchema read(SQLHDBC dbc, std::string_view table);
};

}  // namespace db
