#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/automation/Variant.h"

namespace db {
class Connection;
class Statement;
}  // namespace db

namespace suite {

// The local audit table of an order table ("_audit" appended to its name): at
// most one row per key, the last change with its UTC time and action.
class AuditRows {
public:
    AuditRows(db::Connection& connection, std::string table, std::vector<std::string> keyColumns,
              std::vector<std::string> otherColumns = {});
    ~AuditRows();

    // Replaces the key's row: `values` are the key columns, then the other columns.
    void write(const automation::Args& values, automation::DateTime utcTime, const std::string& action);

private:
    db::Connection& m_connection;
    std::string m_table;
    std::vector<std::string> m_keyColumns;
    std::vector<std::string> m_otherColumns;
    std::unique_ptr<db::Statement> m_delete;
    std::unique_ptr<db::Statement> m_insert;
};

}  // namespace suite
