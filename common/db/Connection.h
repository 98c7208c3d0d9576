#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/automation/Error.h"
#include "common/automation/Variant.h"
#include "common/db/Dialect.h"

namespace db {

using automation::Args;
using automation::Variant;

enum class ObjectState { Closed = 0, Open = 1 };

// One diagnostic record of the driver (SQLGetDiagRec), kept in the
// connection's error collection until it is cleared.
struct OdbcDiagnostic {
    std::int32_t number = 0;   // the native error code
    std::string sqlState;      // five-character SQLSTATE
    std::string source;        // "ODBC" + the driver's component text
    std::string description;
};

class Statement;
class SmallQuery;
struct TableSchema;

// What a query returns. Streamed results come a block at a time (memory stays
// flat however big the result is); a Small one (a lookup by key) is read
// whole, which on PostgreSQL saves the server cursor's round trips.
enum class ResultSize { Streamed, Small };

// How long a SQLite connection waits for another connection's write lock, in
// milliseconds: one value for the layer and for the DSNs the project writes.
inline constexpr int kSQLiteBusyTimeoutMs = 60000;

// A connection to the local database through an ODBC data source. Every
// failure raises automation::Error carrying the first ODBC diagnostic; all of
// them stay in Errors() until clearErrors().
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The system's form "DSN=name;UID=user;PWD=secret;" or any ODBC connection
    // string. A finite login timeout applies; SQLite connections get WAL and a
    // busy timeout, since a console and several copy servers write at once.
    void Open(std::string_view connectionString, int timeoutSeconds = 15);
    void Close();
    ObjectState State() const;
    bool isOpen() const { return State() == ObjectState::Open; }

    const Dialect& dialect() const;
    Engine engine() const { return dialect().engine(); }

    // Runs one statement; each `?` takes the next parameter, typed by its
    // Variant. The text passes through the dialect first. Returns the number of
    // rows affected, or -1 where the statement has none.
    std::int64_t Execute(std::string_view sql, const Args& params = {});
    // A prepared statement for repeated execution with new parameters.
    std::unique_ptr<Statement> prepare(std::string_view sql, ResultSize size = ResultSize::Streamed);
    // A query of a few rows for one use (a look-up every copy of a job
    // makes). On PostgreSQL its statement is prepared once per connection
    // and kept for the next caller of the same text, so it holds only until
    // the connection runs another statement: execute, fetch and close its
    // cursor before that. Elsewhere it is a statement of its own, gone with
    // the SmallQuery (a SQLite statement not yet finished would keep its
    // read transaction open).
    SmallQuery smallQuery(std::string_view sql);

    // On SQLite the transaction holds the write lock from its start.
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool inTransaction() const;
    // From now on every commit of the connection is on the disk before it
    // returns, where the engine would otherwise sync it later. Outside a
    // transaction only (SQLite refuses the change inside one).
    void makeCommitsDurable();
    // The first value of a one-row query (a setting, a name); "" for none or Null.
    std::string setting(std::string_view query);

    // The current database or schema (SQL_DATABASE_NAME).
    std::string DefaultDatabase() const;
    // Makes `database` the default one where the engine has that notion (SQL
    // Server); elsewhere the connection string names the database already.
    void setDefaultDatabase(std::string_view database);

    const std::vector<OdbcDiagnostic>& Errors() const;
    void clearErrors();

    // A table's columns, their types and its key, read once per connection.
    std::shared_ptr<const TableSchema> tableSchema(std::string_view table);
    // Where a writer reports a value it had to change before the table could
    // hold it (a copy job sends these to the table's log); without a sink
    // they go nowhere.
    using NoteSink = std::function<void(const automation::Error&)>;
    void setNoteSink(NoteSink sink);
    void note(const automation::Error& change) const;

    // For the layer's own classes: the raw connection handle (SQLHDBC).
    void* nativeHandle() const;
    // For the layer's own classes: the libpq session seen opening during the
    // connect, unchecked (see nativePostgresSession); nullptr when none was.
    void* openedDriverSession() const;
    // For the layer's own classes: `settle` ends work begun on the driver's
    // session behind its back (an open COPY); it runs once, before the driver
    // next uses the connection, or on settleDriverSession().
    void settleBeforeDriverUse(std::function<void()> settle);
    void settleDriverSession();
    // For the layer's own classes: work on that session failed, which has
    // aborted the transaction as a failed statement does.
    void noteSessionFailure();

private:
    void openWith(const std::string& connectionString, Engine engine, int timeoutSeconds);
    void disconnect();
    void endTransaction(short completion);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    friend class Statement;
    friend class Recordset;
    friend class Savepoint;
};

class SmallQuery {
public:
    ~SmallQuery();
    SmallQuery(SmallQuery&& other) noexcept;
    SmallQuery(const SmallQuery&) = delete;
    SmallQuery& operator=(const SmallQuery&) = delete;
    SmallQuery& operator=(SmallQuery&&) = delete;
    Statement& operator*() const { return *m_statement; }
    Statement* operator->() const { return m_statement; }

private:
    friend class Connection;
    explicit SmallQuery(Statement& kept);
    explicit SmallQuery(std::unique_ptr<Statement> own);
    std::unique_ptr<Statement> m_own;
    Statement* m_statement;
};

// Rolls back on destruction unless committed: a copy's writes become visible
// together or not at all. On PostgreSQL a statement that failed inside the
// transaction (and that no Savepoint undid) makes the commit roll back and
// raise: the server has aborted the transaction.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& m_connection;
    bool m_done = false;
};

// For a caller that catches a failure inside a transaction and goes on with
// it: destruction without release() undoes the work since the savepoint, and
// the transaction stays good (on PostgreSQL a failed statement otherwise
// aborts its transaction). On SQLite and PostgreSQL; elsewhere, and outside a
// transaction, it does nothing.
class Savepoint {
public:
    explicit Savepoint(Connection& connection);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    void release();

private:
    Connection& m_connection;
    std::string m_name;  // empty: nothing to undo
};

}  // namespace db
