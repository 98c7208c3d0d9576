#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/automation/Variant.h"
#include "common/db/Connection.h"

namespace db {

class Field {
public:
    const std::string& Name() const { return m_name; }
    const Variant& Value() const { return m_value; }
    // Assigns the field of the current (or new) row; written by Update().
    void setValue(Variant value);

private:
    friend class Recordset;
    std::string m_name;
    Variant m_value;
    Variant m_original;  // the value before the first assignment, for CancelUpdate
    bool m_assigned = false;
};

// The updatable recordset over a query or a whole table, emulated in the
// layer: rows stream from the driver (a table is never loaded whole), and the
// row being edited is identified by the table's key columns (or the engine's
// row id). Update() writes only the fields that were assigned; AddNew() while
// a new row is pending writes that row first; Update() with nothing pending
// does nothing.
class Recordset {
public:
    explicit Recordset(Connection& connection);
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // `source` is a SELECT statement (its `?` take `params`) or a table name.
    // Only a query on one table (no join, grouping or DISTINCT) can write.
    void Open(std::string_view source, const Args& params = {});
    // Drops a change not yet written, as CancelUpdate does.
    void Close();
    ObjectState State() const;

    // EOF and BOF are the standard library's macro names, hence the prefix.
    bool isEOF() const;
    bool isBOF() const;
    // The rows the query matches now (counted by the engine, not by walking).
    std::int64_t RecordCount();
    // Moving, like Requery, first writes a pending change of the current row.
    void MoveFirst();
    void MoveNext();

    std::size_t FieldCount() const;
    Field& Fields(std::string_view name);  // without regard to case
    Field& Fields(std::size_t index);      // in the table's column order
    const Variant& value(std::string_view name) { return Fields(name).Value(); }
    void setValue(std::string_view name, Variant value) { Fields(name).setValue(std::move(value)); }

    void AddNew();
    void Update();
    void CancelUpdate();
    void Delete();
    void Requery();
    // A change is pending (AddNew or assigned fields not yet written).
    bool editPending() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace db
