#pragma once

#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/db/Connection.h"
#include "common/db/Statement.h"
#include "common/db/TableSchema.h"

namespace db {

// The connection's state, shared with the layer's statements and recordsets.
struct Connection::Impl {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
    void* openedSession = nullptr;  // the libpq session seen opening during the connect
    std::function<void()> settleSession;  // ends work open on that session
    Dialect dialect;
    std::string secret;  // the password, masked out of every message
    std::vector<OdbcDiagnostic> errors;
    bool inTransaction = false;
    // PostgreSQL: a statement of the caller's transaction failed, so the
    // server has aborted it, and no Savepoint undid the failure.
    bool transactionFailed = false;
    std::uint64_t savepoints = 0;  // names each Savepoint of the connection apart
    bool cursorRead = false;       // a streamed query is being executed or fetched
    // SQLite: the layer began the transaction with its own statement and ends it the same way.
    bool ownTransactionStatements = false;
    // Statements still holding a handle of this connection: closing the
    // connection frees their handles first, so a late destructor does no harm.
    std::unordered_set<Statement*> liveStatements;
    // PostgreSQL: the handles of statements already destroyed, kept until the
    // connection closes. psqlODBC frees a prepared statement with a round
    // trip of its own (inside a transaction two), while the server drops
    // them all with the session anyway; at most kMaxParkedStatements wait.
    std::vector<SQLHSTMT> parkedHandles;
    bool parks(SQLHSTMT handle);
    // The layer's own INSERT/UPDATE/DELETE texts and Execute texts with
    // parameters, prepared once per connection.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::unique_ptr<Statement>, TextHash, std::equal_to<>> cachedStatements;
    // Changes whenever cached statements are dropped, so that holders of a
    // cached statement's address know to look it up again.
    std::uint64_t cacheGeneration = 0;
    std::unordered_map<std::string, std::shared_ptr<const TableSchema>> schemas;
    NoteSink noteSink;

    // Records the handle's diagnostics in Errors() and raises the first.
    [[noreturn]] void fail(SQLSMALLINT handleType, SQLHANDLE handle, std::string_view attempted);
    void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view attempted) {
        if (!odbcSucceededOrNoData(rc))
            fail(handleType, handle, attempted);
    }
    void noteFailure();
    void executeDirect(const std::string& sql);
    // psqlODBC streams a result through a server cursor, or reads it whole.
    void streamResults(bool stream);
    void requireOpen() const;
    // Runs before every use of the driver's connection.
    void settle() {
        if (settleSession)
            std::exchange(settleSession, nullptr)();
    }
    Statement& cachedStatement(Connection& owner, std::string_view sql, ResultSize size = ResultSize::Streamed);
    std::shared_ptr<const TableSchema> schema(const std::string& table);
    std::string infoText(SQLUSMALLINT infoType) const;
    void releaseStatements();
    void forgetSchemas();

    static bool odbcSucceededOrNoData(SQLRETURN rc) {
        return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA;
    }
};

}  // namespace db
