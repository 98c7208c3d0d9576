#include "common/db/Connection.h"

#include <dlfcn.h>
#include <link.h>
#include <odbcinst.h>

#include <cctype>
#include <mutex>
#include <set>
#include <utility>

#include "common/automation/Error.h"
#include "common/db/ConnectionImpl.h"
#include "common/db/ConnectionString.h"
#include "common/db/NativePostgres.h"
#include "common/db/OdbcDiagnostics.h"

namespace db {

namespace {

constexpr const char* kSource = "ODBC";
// ADO's numbers for operations on a closed or already open object.
constexpr std::int32_t kObjectClosed = 3704;
constexpr std::int32_t kObjectOpen = 3705;
// Errors() keeps at most this many diagnostics; the oldest go first.
constexpr std::size_t kMaxKeptDiagnostics = 256;
// The layer's prepared statements per connection before the cache starts over.
constexpr std::size_t kMaxCachedStatements = 200;
// Destroyed statements whose handles a PostgreSQL connection keeps until it closes.
constexpr std::size_t kMaxParkedStatements = 1000;
// What each engine needs in the connection string: psqlODBC otherwise reads
// the whole result into memory before the first row, and the SQLite driver
// does the same unless it steps through the statement; the SQLite driver's
// own busy wait takes the layer's one busy timeout. psqlODBC would also wrap
// every statement of a transaction in a savepoint of its own, a round trip
// each: instead a failed statement dooms its transaction, as PostgreSQL has
// it, and Savepoint keeps a transaction going where a caller wants that.
struct EngineOption {
    Engine engine;
    const char* key;
    std::string value;
};
const EngineOption kEngineOptions[] = {
    {Engine::PostgreSQL, "UseDeclareFetch", "1"},
    {Engine::PostgreSQL, "Fetch", "1000"},
    {Engine::PostgreSQL, "Protocol", "7.4-0"},
    {Engine::SQLite, "StepAPI", "1"},
    {Engine::SQLite, "Timeout", std::to_string(kSQLiteBusyTimeoutMs)},
};

// psqlODBC's connection attribute for UseDeclareFetch, read at each execute.
constexpr SQLINTEGER kPsqlOdbcUseDeclareFetch = 65539;

// The engine the connection string's driver serves, told by the driver's
// library (psqlODBC, the SQLite driver), so that its options go with the first
// connect; Other when unknown. Only a guess: the connected engine decides.
Engine engineOfDriver(std::string_view connectionString) {
    auto profileValue = [](const std::string& section, const char* key, const char* file) {
        char value[1024] = {};
        SQLGetPrivateProfileString(section.c_str(), key, "", value, sizeof value, file);
        return std::string(value);
    };
    std::string driver = ConnectionString::value(connectionString, "Driver").value_or("");
    if (driver.empty()) {
        const std::optional<std::string> dsn = ConnectionString::value(connectionString, "DSN");
        if (!dsn || dsn->empty())
            return Engine::Other;
        driver = profileValue(*dsn, "Driver", "odbc.ini");
    }
    if (!driver.empty() && driver.find('/') == std::string::npos)
        driver = profileValue(driver, "Driver", "odbcinst.ini");
    const std::string library = automation::toLower(driver.substr(driver.find_last_of('/') + 1));
    if (library.find("psqlodbc") != std::string::npos)
        return Engine::PostgreSQL;
    if (library.find("sqlite3odbc") != std::string::npos)
        return Engine::SQLite;
    return Engine::Other;
}

SQLRETURN driverConnect(SQLHDBC dbc, std::string text) {
    SQLCHAR completed[1024];
    SQLSMALLINT completedLength = 0;
    return SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLSMALLINT>(text.size()),
                            completed, sizeof completed, &completedLength, SQL_DRIVER_NOPROMPT);
}

std::string withEngineOptions(std::string_view connectionString, Engine engine) {
    std::string result(connectionString);
    for (const EngineOption& option : kEngineOptions) {
        if (option.engine == engine)
            result = ConnectionString::withDefault(result, option.key, option.value);
    }
    return result;
}

// CREATE, ALTER and DROP make the layer's knowledge of tables and its
// prepared statements on them stale.
bool changesSchema(std::string_view sql) {
    const std::string_view text = automation::trimBlanks(sql);
    for (const std::string_view word : {"CREATE", "ALTER", "DROP"}) {
        if (text.size() > word.size() && automation::equalsIgnoreCase(text.substr(0, word.size()), word) &&
            !std::isalnum(static_cast<unsigned char>(text[word.size()])))
            return true;
    }
    return false;
}

// The driver manager unloads a driver when its last connection closes and
// loads it again on the next connect. One more reference to every library a
// connect brought in keeps each driver loaded for the life of the process:
// reconnects stay cheap, and what a driver allocated for good stays
// attributable to it.
std::set<std::string> loadedLibraries() {
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            if (info->dlpi_name && info->dlpi_name[0] != '\0')
                static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

void keepNewLibrariesLoaded(const std::set<std::string>& before) {
    // Never destroyed: a connect that a thread left to end on its own may
    // return while the process exits.
    static auto* const guard = new std::mutex;
    static auto* const kept = new std::set<std::string>;
    std::lock_guard lock(*guard);
    for (const std::string& name : loadedLibraries()) {
        if (!before.count(name) && !kept->count(name) && dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD))
            kept->insert(name);
    }
}

// A statistics refresh on the engines this program was first written for
// covers only the statistics of the table's indexes (their databases are set
// to create no others). PostgreSQL's like of it is ANALYZE of the indexed
// columns: the row count and what lookups by key plan with, at a fraction of
// a whole-table ANALYZE; the engine's own autovacuum still analyses every
// column after large changes. A table without an index gets a plain ANALYZE.
std::string indexStatisticsStatement(Connection& connection, const std::string& table) {
    Statement columns(connection,
                      "SELECT string_agg(DISTINCT quote_ident(a.attname), ', ') FROM pg_index i"
                      " JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey)"
                      " WHERE i.indrelid = to_regclass(?)");
    columns.execute({Variant(table)});
    const Variant list = columns.fetch() ? columns.value(0) : Variant::null();
    columns.closeCursor();
    if (list.isNull() || list.toString().empty())
        return "ANALYZE " + table;
    return "ANALYZE " + table + " (" + list.toString() + ")";
}

}  // namespace

void Connection::Impl::fail(SQLSMALLINT handleType, SQLHANDLE handle, std::string_view attempted) {
    std::vector<OdbcDiagnostic> diagnostics = readDiagnostics(handleType, handle, secret);
    for (const OdbcDiagnostic& diagnostic : diagnostics)
        errors.push_back(diagnostic);
    if (errors.size() > kMaxKeptDiagnostics)
        errors.erase(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(errors.size() - kMaxKeptDiagnostics));
    noteFailure();
    raiseDiagnostic(diagnostics, attempted);
}

// On PostgreSQL a failed statement aborts the transaction it ran in. Inside
// the caller's transaction that is remembered, so that the commit cannot
// pass for one; outside it, a failed cursor read leaves the transaction
// psqlODBC began for the cursor, which is ended here so that the next
// statement runs. (Any other failure there leaves no transaction, and a
// rollback then would keep the driver from freeing the failed statement's
// plan until much later.)
void Connection::Impl::noteFailure() {
    if (!connected || dialect.engine() != Engine::PostgreSQL)
        return;
    if (inTransaction) {
        transactionFailed = true;
        return;
    }
    if (!cursorRead)
        return;
    SQLHSTMT rollback = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &rollback)))
        return;
    SQLExecDirect(rollback, reinterpret_cast<SQLCHAR*>(const_cast<char*>("ROLLBACK")), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, rollback);
}

// Unprepared: an aborted PostgreSQL transaction accepts the statement that
// ends it or rolls back to a savepoint, but not the driver's preparing of it.
void Connection::Impl::executeDirect(const std::string& sql) {
    requireOpen();
    settle();
    SQLHSTMT statement = SQL_NULL_HSTMT;
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &statement), SQL_HANDLE_DBC, dbc, "Allocating a statement");
    const SQLRETURN rc =
        SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
    if (!odbcSucceededOrNoData(rc)) {
        try {
            fail(SQL_HANDLE_STMT, statement, "Executing a statement");
        } catch (...) {
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
            throw;
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

void Connection::Impl::streamResults(bool stream) {
    if (dialect.engine() == Engine::PostgreSQL)
        SQLSetConnectAttr(dbc, kPsqlOdbcUseDeclareFetch, reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(stream ? 1 : 0)),
                          0);
}

void Connection::Impl::requireOpen() const {
    if (!connected)
        automation::raise(kObjectClosed, kSource, "Operation is not allowed when the object is closed.");
}

Statement& Connection::Impl::cachedStatement(Connection& owner, std::string_view sql, ResultSize size) {
    // A text read whole is a statement apart from the same text streamed.
    std::string smallKey;
    if (size == ResultSize::Small)
        smallKey = std::string(1, '\x01') + std::string(sql);
    const std::string_view key = size == ResultSize::Small ? std::string_view(smallKey) : sql;
    auto found = cachedStatements.find(key);
    if (found != cachedStatements.end())
        return *found->second;
    if (cachedStatements.size() >= kMaxCachedStatements) {
        cachedStatements.clear();
        ++cacheGeneration;
    }
    auto statement = std::make_unique<Statement>(owner, sql, size);
    return *cachedStatements.emplace(std::string(key), std::move(statement)).first->second;
}

std::shared_ptr<const TableSchema> Connection::Impl::schema(const std::string& table) {
    const std::string key = automation::toLower(table);
    auto found = schemas.find(key);
    if (found != schemas.end())
        return found->second;
    settle();
    auto read = std::make_shared<const TableSchema>(TableSchema::read(dbc, table));
    if (read->exists())
        schemas.emplace(key, read);
    return read;
}

std::string Connection::Impl::infoText(SQLUSMALLINT infoType) const {
    SQLCHAR buffer[512] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc, infoType, buffer, sizeof buffer, &length)))
        return "";
    return reinterpret_cast<const char*>(buffer);
}

void Connection::Impl::forgetSchemas() {
    schemas.clear();
    cachedStatements.clear();
    ++cacheGeneration;
}

void Connection::Impl::releaseStatements() {
    cachedStatements.clear();
    ++cacheGeneration;
    while (!liveStatements.empty())
        (*liveStatements.begin())->release();
}

bool Connection::Impl::parks(SQLHSTMT handle) {
    if (!connected || dialect.engine() != Engine::PostgreSQL || parkedHandles.size() >= kMaxParkedStatements)
        return false;
    // Closed and unbound: nothing of the destroyed statement is left to reach.
    SQLFreeStmt(handle, SQL_CLOSE);
    SQLFreeStmt(handle, SQL_RESET_PARAMS);
    SQLFreeStmt(handle, SQL_UNBIND);
    parkedHandles.push_back(handle);
    return true;
}

Connection::Connection() : m_impl(std::make_unique<Impl>()) {}

Connection::~Connection() {
    try {
        Close();
    } catch (...) {
        // A destructor must not throw; the handles are freed regardless.
    }
}

void Connection::Open(std::string_view connectionString, int timeoutSeconds) {
    if (m_impl->connected)
        automation::raise(kObjectOpen, kSource, "Operation is not allowed when the object is open.");
    m_impl->secret = ConnectionString::value(connectionString, "PWD")
                         .value_or(ConnectionString::value(connectionString, "Password").value_or(""));
    if (m_impl->env == SQL_NULL_HENV) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_impl->env)))
            automation::raise(-1, kSource, "The ODBC driver manager could not be initialised");
        SQLSetEnvAttr(m_impl->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    const Engine driverEngine = engineOfDriver(connectionString);
    const std::string guessed = withEngineOptions(connectionString, driverEngine);
    openWith(guessed, driverEngine, timeoutSeconds);
    try {
        // The engine is known for certain only once connected; options the
        // driver did not get need a second connect.
        const Engine engine = Dialect::fromDbmsName(m_impl->infoText(SQL_DBMS_NAME)).engine();
        const std::string withOptions = withEngineOptions(connectionString, engine);
        if (withOptions != guessed) {
            disconnect();
            openWith(withOptions, engine, timeoutSeconds);
        }
        m_impl->dialect = Dialect::fromDbmsName(m_impl->infoText(SQL_DBMS_NAME));
        if (m_impl->dialect.engine() == Engine::SQLite) {
            // The driver waits out another connection's lock itself, running
            // the statement again until its Timeout has passed; a busy handler
            // of SQLite's own would add its whole wait to the first run and
            // to the run after it (twice the timeout in all).
            Execute("PRAGMA busy_timeout=0");
            Execute("PRAGMA journal_mode=WAL");
        }
    } catch (...) {
        disconnect();
        throw;
    }
}

void Connection::openWith(const std::string& connectionString, Engine engine, int timeoutSeconds) {
    Impl& impl = *m_impl;
    impl.check(SQLAllocHandle(SQL_HANDLE_DBC, impl.env, &impl.dbc), SQL_HANDLE_ENV, impl.env, "Allocating a connection");
    const auto timeout = static_cast<SQLULEN>(timeoutSeconds > 0 ? timeoutSeconds : 15);
    SQLSetConnectAttr(impl.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0);
    SQLSetConnectAttr(impl.dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0);
    const std::set<std::string> librariesBefore = loadedLibraries();
    watchSessionOpens();
    SQLRETURN rc;
    if (engine == Engine::PostgreSQL && !impl.secret.empty() && SessionPassword::reachesLibpq()) {
        // psqlODBC writes its whole connection string into its Debug log; it
        // opens its session through libpq in this process, which takes the
        // password from the layer instead.
        const SessionPassword password(impl.secret);
        rc = driverConnect(impl.dbc, ConnectionString::without(connectionString, {"PWD", "Password"}));
    } else {
        rc = driverConnect(impl.dbc, connectionString);
    }
    if (!SQL_SUCCEEDED(rc)) {
        std::vector<OdbcDiagnostic> diagnostics = readDiagnostics(SQL_HANDLE_DBC, impl.dbc, impl.secret);
        SQLFreeHandle(SQL_HANDLE_DBC, impl.dbc);
        impl.dbc = SQL_NULL_HDBC;
        impl.errors.insert(impl.errors.end(), diagnostics.begin(), diagnostics.end());
        raiseDiagnostic(diagnostics, "Connecting to the database");
    }
    impl.connected = true;
    impl.openedSession = sessionOpenedOnThisThread();
    keepNewLibrariesLoaded(librariesBefore);
}

void Connection::disconnect() {
    Impl& impl = *m_impl;
    try {
        impl.settle();
    } catch (...) {
        // The connection closes regardless; its open transaction rolls back.
    }
    impl.releaseStatements();
    impl.schemas.clear();
    if (impl.dbc != SQL_NULL_HDBC) {
        if (impl.inTransaction && !impl.ownTransactionStatements)
            SQLEndTran(SQL_HANDLE_DBC, impl.dbc, SQL_ROLLBACK);
        // The disconnect frees the parked statements' handles with the session.
        SQLDisconnect(impl.dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, impl.dbc);
        impl.dbc = SQL_NULL_HDBC;
    }
    impl.parkedHandles.clear();
    impl.inTransaction = false;
    impl.transactionFailed = false;
    impl.ownTransactionStatements = false;
    impl.connected = false;
    impl.openedSession = nullptr;
}

void Connection::Close() {
    disconnect();
    if (m_impl->env != SQL_NULL_HENV) {
        SQLFreeHandle(SQL_HANDLE_ENV, m_impl->env);
        m_impl->env = SQL_NULL_HENV;
    }
}

ObjectState Connection::State() const { return m_impl->connected ? ObjectState::Open : ObjectState::Closed; }

const Dialect& Connection::dialect() const { return m_impl->dialect; }

std::int64_t Connection::Execute(std::string_view sql, const Args& params) {
    m_impl->requireOpen();
    if (changesSchema(sql))
        m_impl->forgetSchemas();
    if (engine() == Engine::PostgreSQL && params.empty()) {
        if (const std::optional<std::string> table = Dialect::statisticsTable(sql))
            return Execute(indexStatisticsStatement(*this, *table));
    }
    std::unique_ptr<Statement> transient;
    Statement& statement =
        params.empty() ? *(transient = std::make_unique<Statement>(*this, sql)) : m_impl->cachedStatement(*this, sql);
    const std::int64_t rows = statement.execute(params);
    if (statement.columnCount() > 0) {
        // The SQLite driver runs a row-returning statement (a PRAGMA) only
        // when its first row is fetched.
        statement.fetch();
        statement.closeCursor();
    }
    return rows;
}

std::unique_ptr<Statement> Connection::prepare(std::string_view sql, ResultSize size) {
    return std::make_unique<Statement>(*this, sql, size);
}

SmallQuery Connection::smallQuery(std::string_view sql) {
    m_impl->requireOpen();
    if (engine() == Engine::PostgreSQL)
        return SmallQuery(m_impl->cachedStatement(*this, sql, ResultSize::Small));
    return SmallQuery(std::make_unique<Statement>(*this, sql, ResultSize::Small));
}

SmallQuery::SmallQuery(Statement& kept) : m_statement(&kept) {}

SmallQuery::SmallQuery(std::unique_ptr<Statement> own) : m_own(std::move(own)), m_statement(m_own.get()) {}

SmallQuery::SmallQuery(SmallQuery&& other) noexcept
    : m_own(std::move(other.m_own)), m_statement(std::exchange(other.m_statement, nullptr)) {}

SmallQuery::~SmallQuery() {
    if (m_own || !m_statement)
        return;
    try {
        m_statement->closeCursor();
    } catch (...) {
        // What failed leaves the transaction aborted: its commit fails.
    }
}

void Connection::BeginTrans() {
    m_impl->requireOpen();
    if (m_impl->inTransaction)
        automation::raise(automation::ErrorNumber::InvalidProcedureCall, kSource, "A transaction is already active");
    if (engine() == Engine::SQLite) {
        // The driver would begin a deferred transaction that reads first and
        // cannot become the writer once another connection has committed;
        // taking the write lock at the start makes writers wait in turn.
        try {
            Execute("BEGIN IMMEDIATE");
        } catch (const automation::Error& error) {
            // A writer that stops (SIGSTOP, a debugger, a frozen machine)
            // keeps the lock: the others end here, before any lock of their own.
            if (error.description().find("database is locked") == std::string::npos)
                throw;
            automation::raise(error.number(), error.source(),
                              error.description() +
                                  " (another connection has held the database's write lock for longer than the busy "
                                  "timeout, 60 seconds unless the connection string names its own Timeout; a copy "
                                  "stopped or hanging in its transaction holds it: nothing was changed, run this "
                                  "again once that copy has ended, or end that copy)");
        }
        m_impl->inTransaction = true;
        m_impl->ownTransactionStatements = true;
        return;
    }
    m_impl->check(SQLSetConnectAttr(m_impl->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_HANDLE_DBC, m_impl->dbc, "Beginning a transaction");
    m_impl->inTransaction = true;
    m_impl->transactionFailed = false;
}

void Connection::endTransaction(SQLSMALLINT completion) {
    m_impl->requireOpen();
    if (!m_impl->inTransaction)
        automation::raise(automation::ErrorNumber::InvalidProcedureCall, kSource, "No transaction is active");
    if (completion == SQL_COMMIT) {
        m_impl->settle();
    } else {
        try {
            m_impl->settle();
        } catch (...) {
            // Rolled back just below.
        }
    }
    if (m_impl->ownTransactionStatements) {
        // A failed COMMIT leaves the transaction open for the rollback.
        Execute(completion == SQL_COMMIT ? "COMMIT" : "ROLLBACK");
        m_impl->inTransaction = false;
        m_impl->ownTransactionStatements = false;
        return;
    }
    // The server answers the commit of a failed transaction with a rollback,
    // which the driver reports as success.
    const bool failed = m_impl->transactionFailed;
    if (failed)
        completion = SQL_ROLLBACK;
    // A failed commit leaves the transaction open, so that the caller can still roll it back.
    m_impl->check(SQLEndTran(SQL_HANDLE_DBC, m_impl->dbc, completion), SQL_HANDLE_DBC, m_impl->dbc,
                  completion == SQL_COMMIT ? "Committing a transaction" : "Rolling back a transaction");
    m_impl->inTransaction = false;
    m_impl->transactionFailed = false;
    m_impl->check(SQLSetConnectAttr(m_impl->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
                  SQL_HANDLE_DBC, m_impl->dbc, "Ending a transaction");
    if (failed)
        automation::raise(kUnspecifiedFailure, kSource,
                          "The transaction was rolled back: a statement in it failed and nothing undid it");
}

void Connection::CommitTrans() { endTransaction(SQL_COMMIT); }

void Connection::RollbackTrans() { endTransaction(SQL_ROLLBACK); }

bool Connection::inTransaction() const { return m_impl->inTransaction; }

std::string Connection::DefaultDatabase() const {
    m_impl->requireOpen();
    return m_impl->infoText(SQL_DATABASE_NAME);
}

void Connection::makeCommitsDurable() {
    const std::string statement = m_impl->dialect.durableCommitsStatement();
    if (statement.empty())
        return;
    // Every other value (local, remote_write, on, remote_apply) waits at
    // least for the local flush; a stronger one the site chose is kept.
    if (engine() == Engine::PostgreSQL && automation::toLower(setting("SHOW synchronous_commit")) != "off")
        return;
    Execute(statement);
}

std::string Connection::setting(std::string_view query) {
    const SmallQuery read = smallQuery(query);
    read->execute();
    std::string value = read->fetch() && !read->value(0).isNull() ? read->value(0).toString() : "";
    read->closeCursor();
    return value;
}

void Connection::setDefaultDatabase(std::string_view database) {
    const std::string statement = m_impl->dialect.useDatabaseStatement(database);
    if (!statement.empty())
        Execute(statement);
}

const std::vector<OdbcDiagnostic>& Connection::Errors() const { return m_impl->errors; }

void Connection::clearErrors() { m_impl->errors.clear(); }

std::shared_ptr<const TableSchema> Connection::tableSchema(std::string_view table) {
    m_impl->requireOpen();
    return m_impl->schema(std::string(table));
}

void Connection::setNoteSink(NoteSink sink) { m_impl->noteSink = std::move(sink); }

void Connection::note(const automation::Error& change) const {
    if (m_impl->noteSink)
        m_impl->noteSink(change);
}

void* Connection::nativeHandle() const { return m_impl->dbc; }

void* Connection::openedDriverSession() const { return m_impl->openedSession; }

void Connection::settleBeforeDriverUse(std::function<void()> settle) { m_impl->settleSession = std::move(settle); }

void Connection::settleDriverSession() { m_impl->settle(); }

void Connection::noteSessionFailure() { m_impl->noteFailure(); }

Transaction::Transaction(Connection& connection) : m_connection(connection) { m_connection.BeginTrans(); }

Transaction::~Transaction() {
    if (m_done || !m_connection.inTransaction())
        return;
    try {
        m_connection.RollbackTrans();
    } catch (...) {
        // Leaving a scope must not throw; the engine drops the open transaction
        // when the connection closes.
    }
}

void Transaction::commit() {
    m_connection.CommitTrans();
    m_done = true;
}

Savepoint::Savepoint(Connection& connection) : m_connection(connection) {
    Connection::Impl& impl = *connection.m_impl;
    const Engine engine = impl.dialect.engine();
    if (!impl.connected || !impl.inTransaction || (engine != Engine::PostgreSQL && engine != Engine::SQLite))
        return;
    const std::string name = "sync_savepoint_" + std::to_string(++impl.savepoints);
    impl.executeDirect("SAVEPOINT " + name);
    m_name = name;
}

Savepoint::~Savepoint() {
    if (m_name.empty() || !m_connection.inTransaction())
        return;
    try {
        Connection::Impl& impl = *m_connection.m_impl;
        impl.executeDirect("ROLLBACK TO SAVEPOINT " + m_name);
        impl.executeDirect("RELEASE SAVEPOINT " + m_name);
        impl.transactionFailed = false;
    } catch (...) {
        // The transaction stays failed, and its commit says so.
    }
}

void Savepoint::release() {
    if (m_name.empty())
        return;
    m_connection.m_impl->executeDirect("RELEASE SAVEPOINT " + m_name);
    m_name.clear();
}

}  // namespace db
