#pragma once

#include <sql.h>

#include <string>
#include <string_view>
#include <vector>

namespace db {

// What a column can hold, as far as the copies must know it to store the same
// value on every engine: the declared type's kind and its limits.
struct ColumnType {
    enum class Kind { Other, Text, Int16, Int32, Int64, Exact, Float };
    Kind kind = Kind::Other;
    int length = 0;  // Text: characters at most (0: no limit); Exact: digits in all
    int scale = 0;   // Exact: digits after the point
    std::string name;  // as the catalog gives it

    // The type as the creation scripts declare it, with its limits, the same
    // on every engine whatever its catalog calls it: "NUMERIC(15,2), at most
    // 13 digits before the point", "SMALLINT, -32768 to 32767".
    std::string declared() const;

    // From the catalog's row of the column. SQLite's driver reports the type
    // name as declared ("NUMERIC(15,2)") but muddles the sizes, so a size in
    // the name wins over the reported one.
    static ColumnType fromCatalog(std::string_view typeName, SQLSMALLINT dataType, long size, long digits);
};

// Columns and row identity of one table, read once per connection from the
// driver's catalog (SQLColumns, SQLPrimaryKeys, SQLStatistics).
struct TableSchema {
    std::string table;                     // as the caller named it
    std::vector<std::string> columns;      // in the table's column order
    std::vector<ColumnType> types;         // beside `columns`
    std::vector<std::string> keyColumns;   // primary key, else the first unique index
    bool exists() const { return !columns.empty(); }
    int columnIndex(std::string_view name) const;  // -1 when absent; without regard to case
    ColumnType typeOf(std::string_view name) const;  // Other when absent

    static TableSchema read(SQLHDBC dbc, std::string_view table);
};

}  // namespace db
