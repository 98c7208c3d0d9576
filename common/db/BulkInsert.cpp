/*
 * Inserts rows into one table in bulk, choosing per batch among four ways of writing and counting
 * the rows of each in g_rowsByPath. add writes a row at once through the sqlite3 handle when
 * native writes join the transaction and nothing is pending; otherwise it queues the row with the
 * constants appended, and a full batch goes to writePending. There COPY is tried first, then one
 * array per column, then a prepared multi-row or single-row insert. Queued rows are written only
 * by a full batch or by flush, which also finishes COPY.
 */
#include "common/db/BulkInsert.h"

#include <atomic>
#include <map>

#include "common/automation/Error.h"
#include "common/db/Connection.h"
#include "common/db/NativePostgres.h"
#include "common/db/NativeSqlite.h"
#include "common/db/NativeStatement.h"
#include "common/db/Statement.h"

namespace db {

using automation::Args;
using automation::Variant;
using automation::VarType;

namespace {

// E.g. table t with columns a and b gives "INSERT INTO t (a, b) VALUES ".
std::string insertHead(std::string_view table, const std::vector<std::string>& columns) {
    std::string sql = "INSERT INTO " + std::string(table) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += (i ? ", " : "") + columns[i];
    return sql + ") VALUES ";
}

// E.g. width 3 gives "(?, ?, ?)".
std::string valuesTuple(std::size_t width) {
    std::string tuple = "(";
    for (std::size_t i = 0; i < width; ++i)
        tuple += i ? ", ?" : "?";
    return tuple + ")";
}

// PostgreSQL takes a whole batch as one array per column, unnested into rows:
// one statement of a few parameters instead of one parameter per value. Each
// array has the type the value would have as a parameter of its own, so the
// server converts every value as it converts that parameter.
constexpr std::size_t kArrayRows = 1000;

// The element type of a column's array in the batch; "" when the column holds only
// Nulls, "?" when it mixes kinds of values.
std::string arrayTypeOf(const Args& values, std::size_t column, std::size_t width, std::size_t rows) {
    std::string type;
    // Values are row-major: row r, column c is at r * width + c.
    for (std::size_t r = 0; r < rows; ++r) {
        const Variant& value = values[r * width + column];
        std::string kind;
        switch (value.type()) {
        case VarType::Empty:
        // Empty and Null values do not decide the column's type.
        case VarType::Null: continue;
        case VarType::Boolean:
        case VarType::Integer: kind = "smallint"; break;
        case VarType::Long: kind = "integer"; break;
        // The ODBC driver sends a double as its text of 17 digits, which the
        // server reads as a number of the column's type.
        case VarType::Double: kind = "numeric"; break;
        case VarType::Decimal: kind = "numeric"; break;
        case VarType::Date: kind = "timestamp"; break;
        case VarType::String: kind = "varchar"; break;
        default: return "?";
        }
        // The first typed value sets the kind; any different kind later, e.g. Long after String,
        // makes the column "?".
        if (type.empty())
            type = kind;
        else if (type != kind)
            return "?";
    }
    return type;
}

void appendArrayElement(std::string& literal, const Variant& value) {
    // An unquoted NULL is a null element in the array literal.
    if (value.isNull() || value.isEmpty()) {
        literal += "NULL";
        return;
    }
    // A value that appendParameterText writes is done; any other value goes in as its text in
    // double quotes.
    if (appendParameterText(literal, value))
        return;
    literal += '"';
    const std::string* text = value.textIf();
    for (char c : text ? *text : value.toString()) {
        // A quote or backslash is escaped with a backslash, so a"b becomes "a\"b".
        if (c == '"' || c == '\\')
            literal += '\\';
        literal += c;
    }
    literal += '"';
}

struct PathTally {
    // Process-wide atomic counters, so several inserters can add rows without a lock.
    std::atomic<std::uint64_t> sqlite{0}, copy{0}, arrays{0}, odbc{0};
};
PathTally g_rowsByPath;

}  // namespace

BulkRowsByPath bulkRowsByPath() {
    return {g_rowsByPath.sqlite.load(), g_rowsByPath.copy.load(), g_rowsByPath.arrays.load(),
            g_rowsByPath.odbc.load()};
}

// Rows per path between two snapshots of bulkRowsByPath; paths with no rows are left out.
std::string describeBulkPaths(const BulkRowsByPath& before, const BulkRowsByPath& after) {
    const std::pair<const char*, std::uint64_t> paths[] = {
        {"sqlite3 API on the driver's handle", after.sqlite - before.sqlite},
        {"COPY on the driver's session", after.copy - before.copy},
        {"arrays per column", after.arrays - before.arrays},
        {"prepared ODBC inserts", after.odbc - before.odbc}};
    std::string text;
    for (const auto& [name, rows] : paths)
        if (rows > 0)
            text += (text.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(rows) + " rows";
    return text.empty() ? "no rows in bulk" : text;
}

// Nothing when any column mixes kinds; an all-Null column gets type "" and no literal, so there
// can be fewer literals than types.
std::optional<ColumnArrays> columnArrays(const Args& values, std::size_t width, std::size_t rows) {
    ColumnArrays arrays;
    for (std::size_t c = 0; c < width; ++c) {
        arrays.types.push_back(arrayTypeOf(values, c, width, rows));
        if (arrays.types.back() == "?")
            return std::nullopt;
        if (arrays.types.back().empty())
            continue;
        std::string literal = "{";
        for (std::size_t r = 0; r < rows; ++r) {
            if (r)
                literal += ',';
            appendArrayElement(literal, values[r * width + c]);
        }
        arrays.literals.emplace_back(literal + "}");
    }
    return arrays;
}

struct BulkInsert::Impl {
    Connection& connection;
    std::string head;
    std::size_t width = 0;
    // Rows per batch; at least 1, and kArrayRows on the array path.
    std::size_t rowsPerStatement = 1;
    // Values appended after each row's own values, filling the last columns.
    Args constants;
    // The sqlite3 handle, set by the BulkInsert constructor after Impl is built.
    sqlite3* database = nullptr;
    std::unique_ptr<NativeStatement> native;
    std::unique_ptr<NativeCopy> copy;
    Args pending;
    std::size_t pendingRows = 0;
    std::unique_ptr<Statement> batch, single;
    bool arrays = false;
    std::map<std::string, std::unique_ptr<Statement>> arrayStatements;  // by the columns' array types
    std::function<void()> beforeWrite;

    Impl(Connection& c, std::string_view table, const std::vector<std::string>& columns, std::size_t rows,
         Args fixed)
        : connection(c),
          head(insertHead(table, columns)),
          width(columns.size()),
          rowsPerStatement(rows ? rows : 1),
          constants(std::move(fixed)),
          arrays(c.engine() == Engine::PostgreSQL && rows > 1) {
        if (arrays) {
            rowsPerStatement = kArrayRows;
            // COPY is set up only when the driver's PostgreSQL session can be reached.
            if (pg_conn* session = nativePostgresSession(c))
                copy = std::make_unique<NativeCopy>(c, session, std::string(table), columns);
        }
    }

    // INSERT ... SELECT from one unnested array per column; a column of Nulls
    // only is a plain NULL, which takes the column's type.
    Statement& arrayStatement(const std::vector<std::string>& types) {
        std::string signature;
        for (const std::string& type : types)
            signature += type + ",";
        // One prepared statement per type signature, e.g. "integer,,varchar,", where the empty
        // entry marks an all-Null column.
        std::unique_ptr<Statement>& slot = arrayStatements[signature];
        if (!slot) {
            std::string select, arguments, names;
            for (std::size_t c = 0; c < types.size(); ++c) {
                const std::string name = "c" + std::to_string(c);
                select += (c ? ", " : "") + (types[c].empty() ? std::string("NULL") : "u." + name);
                if (types[c].empty())
                    continue;
                arguments += (arguments.empty() ? "" : ", ") + ("CAST(? AS " + types[c] + " ARRAY)");
                names += (names.empty() ? "" : ", ") + name;
            }
            // The head ends in " VALUES ", 8 characters, which the SELECT form replaces.
            std::string sql = head.substr(0, head.size() - 8);  // without " VALUES "
            sql += " SELECT " + select + " FROM unnest(" + arguments + ") AS u(" + names + ")";
            slot = connection.prepare(sql);
        }
        return *slot;
    }

    // False when a column mixes kinds of values, which one array cannot hold.
    bool writeArrays() {
        const std::optional<ColumnArrays> arrays = columnArrays(pending, width, pendingRows);
        // No literals means every column is all Null; such a batch falls back to the ODBC inserts.
        if (!arrays || arrays->literals.empty())
            return false;
        arrayStatement(arrays->types).execute(arrays->literals);
        g_rowsByPath.arrays += pendingRows;
        return true;
    }

    void writeSingles() {
        for (std::size_t r = 0; r < pendingRows; ++r) {
            // Each row is a slice of width values, constants included.
            const Args row(pending.begin() + static_cast<long>(r * width),
                           pending.begin() + static_cast<long>((r + 1) * width));
            statement(single, 1).execute(row);
        }
    }

    // PostgreSQL's COPY on the driver's own session, where the batch's values
    // all have a text their columns read as the ODBC path stores them.
    bool copyPending() {
        if (!copy || !copy->usable() || !copy->accepts(pending, pendingRows))
            return false;
        copy->send(pending, pendingRows);
        g_rowsByPath.copy += pendingRows;
        return true;
    }

    void writePending() {
        if (beforeWrite)
            beforeWrite();
        // COPY first, then arrays, then ODBC. Only a full batch off the array path uses the
        // multi-row statement, which is prepared for exactly rowsPerStatement rows; a partial
        // batch or an array batch that fell back goes row by row.
        if (!copyPending() && !(arrays && writeArrays())) {
            if (pendingRows == rowsPerStatement && !arrays)
                statement(batch, rowsPerStatement).execute(pending);
            else
                writeSingles();
            g_rowsByPath.odbc += pendingRows;
        }
        // The queue is emptied whichever path wrote it.
        pending.clear();
        pendingRows = 0;
    }

    bool nativeUsable() const { return nativeWritesJoinTransaction(connection, database); }
    bool copyUsable() const { return copy && copy->usable(); }

    Statement& statement(std::unique_ptr<Statement>& slot, std::size_t rows) {
        if (!slot) {
            std::string sql = head;
            const std::string tuple = valuesTuple(width);
            for (std::size_t i = 0; i < rows; ++i)
                sql += (i ? ", " : "") + tuple;
            slot = connection.prepare(sql);
        }
        return *slot;
    }
};

BulkInsert::BulkInsert(Connection& connection, std::string_view table, std::vector<std::string> columns,
                       std::size_t rowsPerStatement, Args constants)
    : m_impl(std::make_unique<Impl>(connection, table, columns, rowsPerStatement, std::move(constants))) {
    // Set after Impl is built; nativeUsable reads it on every add.
    m_impl->database = nativeSqliteHandle(connection);
}

BulkInsert::~BulkInsert() = default;

bool BulkInsert::native() const { return m_impl->nativeUsable() || m_impl->copyUsable(); }

bool BulkInsert::streams() const { return m_impl->copyUsable(); }

void BulkInsert::beforeWrite(std::function<void()> hook) { m_impl->beforeWrite = std::move(hook); }

std::size_t BulkInsert::pending() const { return m_impl->pendingRows; }

void BulkInsert::add(const Args& row) {
    Impl& impl = *m_impl;
    // Raises unless the row plus the constants fill every column; e.g. 5 columns with 2 constants
    // need rows of 3 values.
    if (row.size() + impl.constants.size() != impl.width)
        automation::raise(automation::ErrorNumber::InvalidProcedureCall, "BulkInsert",
                          "A row of " + std::to_string(row.size()) + " values for " +
                              std::to_string(impl.width - impl.constants.size()) + " columns");
    // The direct write is taken only when nothing is queued, so queued rows are never overtaken by
    // later rows.
    if (impl.pendingRows == 0 && impl.nativeUsable()) {
        if (!impl.native)
            impl.native = std::make_unique<NativeStatement>(impl.database, impl.head + valuesTuple(impl.width));
        impl.native->run(row, impl.constants);
        ++g_rowsByPath.sqlite;
        return;
    }
    impl.pending.insert(impl.pending.end(), row.begin(), row.end());
    impl.pending.insert(impl.pending.end(), impl.constants.begin(), impl.constants.end());
    if (++impl.pendingRows == impl.rowsPerStatement)
        impl.writePending();
}

void BulkInsert::flush() {
    // A partial batch is written here; without flush those rows stay queued.
    if (m_impl->pendingRows > 0)
        m_impl->writePending();
    // Ends the COPY so its rows are delivered.
    if (m_impl->copy)
        m_impl->copy->finish();
}

}  // namespace db
