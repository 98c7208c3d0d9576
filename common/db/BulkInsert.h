#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/automation/Variant.h"

namespace db {

class Connection;

// Rows (held row after row, `width` values each) as PostgreSQL takes them in
// one statement: one array literal per column, bound as a parameter of
// `types[c]` ARRAY. A column of Nulls only has the type "" and no literal.
struct ColumnArrays {
    std::vector<std::string> types;
    automation::Args literals;
};
// Nothing when a column mixes kinds of values, which one array cannot hold.
std::optional<ColumnArrays> columnArrays(const automation::Args& values, std::size_t width, std::size_t rows);

// The rows the bulk inserts of this process wrote, by the path they took: a
// path that cannot be had gives way to the next one silently, so whoever
// times a copy (the benchmarks) reads here which one it took.
struct BulkRowsByPath {
    std::uint64_t sqlite = 0;  // the sqlite3 API on the driver's handle
    std::uint64_t copy = 0;    // COPY on the driver's libpq session
    std::uint64_t arrays = 0;  // one array per column
    std::uint64_t odbc = 0;    // prepared ODBC inserts
};
BulkRowsByPath bulkRowsByPath();
// The paths rows took between two readings, e.g. "COPY on the driver's session 100000 rows".
std::string describeBulkPaths(const BulkRowsByPath& before, const BulkRowsByPath& after);

// Many rows of the same columns into one table, written inside the
// connection's open transaction. On SQLite the rows go through the sqlite3
// API on the driver's own database handle (so the same transaction holds
// them, and no statement is compiled again per row); on PostgreSQL as one
// COPY stream on the driver's own session, or one array per column where
// COPY cannot carry a batch; elsewhere, and whenever neither can be had,
// through one prepared ODBC insert of several rows at a time. All paths
// store the same values.
class BulkInsert {
public:
    // `rowsPerStatement`: the rows of one ODBC insert (1 where the engine's
    // SQL has no VALUES list of several rows). The last columns take the
    // values of `constants` in every row.
    BulkInsert(Connection& connection, std::string_view table, std::vector<std::string> columns,
               std::size_t rowsPerStatement, automation::Args constants = {});
    ~BulkInsert();
    BulkInsert(const BulkInsert&) = delete;
    BulkInsert& operator=(const BulkInsert&) = delete;

    // One value per column but the constant ones, in column order.
    void add(const automation::Args& row);
    // Writes the rows still held back.
    void flush();
    // Rows added but not yet in the table.
    std::size_t pending() const;
    // Whether rows go through the engine's own API.
    bool native() const;
    // Whether rows stream to the engine (PostgreSQL's COPY): a statement of
    // the connection between two batches ends the stream, which the next
    // batch opens again.
    bool streams() const;
    // Runs right before held-back rows are written, so that whatever must
    // precede them (the delete of their keys) goes in one statement too.
    void beforeWrite(std::function<void()> hook);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace db
