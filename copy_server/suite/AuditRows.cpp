#include "copy_server/suite/AuditRows.h"

#include "common/db/Connection.h"
#include "common/db/Statement.h"

namespace suite {

AuditRows::AuditRows(db::Connection& connection, std::string table, std::vector<std::string> keyColumns,
                     std::vector<std::string> otherColumns)
    : m_connection(connection),
      m_table(std::move(table)),
      m_keyColumns(std::move(keyColumns)),
      m_otherColumns(std::move(otherColumns)) {}

AuditRows::~AuditRows() = default;

void AuditRows::write(const automation::Args& values, automation::DateTime utcTime, const std::string& action) {
    if (!m_delete) {
        std::string where, names, marks;
        for (const std::string& key : m_keyColumns)
            where += (where.empty() ? " WHERE " : " AND ") + key + " = ?";
        for (const std::string& name : m_keyColumns)
            names += name + ", ", marks += "?, ";
        for (const std::string& name : m_otherColumns)
            names += name + ", ", marks += "?, ";
        m_delete = m_connection.prepare("DELETE FROM " + m_table + where);
        m_insert = m_connection.prepare("INSERT INTO " + m_table + " (" + names + "time, action) VALUES (" + marks +
                                        "?, ?)");
    }
    m_delete->execute(automation::Args(values.begin(), values.begin() + static_cast<long>(m_keyColumns.size())));
    automation::Args row = values;
    row.emplace_back(utcTime);
    row.emplace_back(action);
    m_insert->execute(row);
}

}  // namespace suite
