#include "common/db/TableSchema.h"

#include <sqlext.h>

#include <functional>
#include <map>

#include "common/automation/Variant.h"

namespace db {

using automation::equalsIgnoreCase;

namespace {

// A catalog call's rows, as text columns by number. The table name is a search
// pattern to the driver ('_' matches any character), so rows of other tables
// are dropped by comparing the reported name.
using CatalogCall = std::function<SQLRETURN(SQLHSTMT, SQLCHAR*)>;

std::string textColumn(SQLHSTMT stmt, SQLUSMALLINT column) {
    SQLCHAR buffer[512];
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    if (!SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA)
        return "";
    return reinterpret_cast<const char*>(buffer);
}

long numberColumn(SQLHSTMT stmt, SQLUSMALLINT column) {
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_SLONG, &value, 0, &indicator);
    return SQL_SUCCEEDED(rc) && indicator != SQL_NULL_DATA ? value : -1;
}

void forEachRow(SQLHDBC dbc, const std::string& table, const CatalogCall& call,
                const std::function<void(SQLHSTMT)>& onRow) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
        return;
    std::string name = table;
    if (SQL_SUCCEEDED(call(stmt, reinterpret_cast<SQLCHAR*>(name.data())))) {
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            if (equalsIgnoreCase(textColumn(stmt, 3), table))
                onRow(stmt);
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

std::vector<std::string> readColumns(SQLHDBC dbc, const std::string& table) {
    std::map<long, std::string> byPosition;
    long arrival = 0;
    forEachRow(
        dbc, table,
        [](SQLHSTMT stmt, SQLCHAR* name) { return SQLColumns(stmt, nullptr, 0, nullptr, 0, name, SQL_NTS, nullptr, 0); },
        [&](SQLHSTMT stmt) {
            const long position = numberColumn(stmt, 17);  // ORDINAL_POSITION
            byPosition.emplace(position > 0 ? position : ++arrival + 100000, textColumn(stmt, 4));
        });
    std::vector<std::string> columns;
    for (auto& [position, name] : byPosition)
        columns.push_back(std::move(name));
    return columns;
}

std::vector<std::string> readPrimaryKey(SQLHDBC dbc, const std::string& table) {
    std::map<long, std::string> bySequence;
    forEachRow(
        dbc, table,
        [](SQLHSTMT stmt, SQLCHAR* name) { return SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, name, SQL_NTS); },
        [&](SQLHSTMT stmt) { bySequence.emplace(numberColumn(stmt, 5), textColumn(stmt, 4)); });
    std::vector<std::string> keys;
    for (auto& [sequence, name] : bySequence)
        keys.push_back(std::move(name));
    return keys;
}

std::vector<std::string> readFirstUniqueIndex(SQLHDBC dbc, const std::string& table) {
    std::map<std::string, std::map<long, std::string>> byIndex;
    forEachRow(
        dbc, table,
        [](SQLHSTMT stmt, SQLCHAR* name) {
            return SQLStatistics(stmt, nullptr, 0, nullptr, 0, name, SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK);
        },
        [&](SQLHSTMT stmt) {
            const std::string index = textColumn(stmt, 6);
            const std::string column = textColumn(stmt, 9);
            if (!index.empty() && !column.empty() && numberColumn(stmt, 4) == SQL_FALSE)
                byIndex[index].emplace(numberColumn(stmt, 8), column);
        });
    std::vector<std::string> keys;
    if (!byIndex.empty()) {
        for (auto& [sequence, name] : byIndex.begin()->second)
            keys.push_back(std::move(name));
    }
    return keys;
}

}  // namespace

int TableSchema::columnIndex(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (equalsIgnoreCase(columns[i], name))
            return static_cast<int>(i);
    }
    return -1;
}

TableSchema TableSchema::read(SQLHDBC dbc, std::string_view table) {
    TableSchema schema;
    schema.table = std::string(table);
    std::string catalogName = schema.table;
    schema.columns = readColumns(dbc, catalogName);
    if (schema.columns.empty()) {
        // PostgreSQL keeps unquoted names in lower case.
        catalogName = automation::toLower(catalogName);
        schema.columns = readColumns(dbc, catalogName);
    }
    if (!schema.exists())
        return schema;
    schema.keyColumns = readPrimaryKey(dbc, catalogName);
    if (schema.keyColumns.empty())
        schema.keyColumns = readFirstUniqueIndex(dbc, catalogName);
    return schema;
}

}  // namespace db
