#include "db_create/PostgresEngine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include <QRegularExpression>
#include <QString>

#include "common/automation/Error.h"
#include "common/db/ConnectionString.h"
#include "common/db/Quoting.h"
#include "common/db/Recordset.h"
#include "db_create/PsqlScriptCheck.h"

namespace dbcreate {

namespace {

constexpr const char* kSource = "Create Database";
// PostgreSQL cuts longer names short, which would leave the DSN pointing elsewhere.
constexpr std::size_t kMaxNameBytes = 63;
// A server that does not answer within this holds a stopped run no longer.
constexpr int kDropLoginSeconds = 3;

[[noreturn]] void fail(const std::string& description) { automation::raise(999, kSource, description); }

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Every session psql opens, one the script opens with \connect too, begins
// read-only, and psql commits nothing by itself once the script has begun: a
// write outside the run's transaction (after a ROLLBACK of the script's own,
// or in a session of its own) fails and is never committed.
constexpr const char* kReadOnlySessions = "-c default_transaction_read_only=on";
constexpr const char* kNoAutocommit = "\\set AUTOCOMMIT off";
constexpr const char* kOwnTransactionEnded = "The script may not end the transaction it runs in (ROLLBACK or COMMIT)";
constexpr const char* kOwnConnection = "The script may not open a connection of its own (\\connect)";
constexpr const char* kGuardChanged = "The script may not change the run's guard (a temporary table of the run's own)";
constexpr const char* kErrorsPassed = "The script reported errors: nothing of it was kept";
// What psql writes for each of the run's refusals, in place of its text; the
// run's line token follows, so that no script writes one.
constexpr const char* kReconnectedMarker = "ordune-refused-connection-";
constexpr const char* kEndedMarker = "ordune-refused-transaction-end-";
constexpr const char* kGuardMarker = "ordune-refused-guard-change-";
constexpr const char* kErrorsMarker = "ordune-refused-errors-";
// The line that hands the run its transaction's number, before the script.
constexpr const char* kTransactionNote = "ordune-transaction-";

// The run's transaction, with a guard row whose check at COMMIT refuses a
// COMMIT of the script's own; the run's end marks the row first. A guard
// whose rows the script deleted refuses every COMMIT, the run's too. SET
// CONSTRAINTS ALL IMMEDIATE fires the check early: it then arms itself again
// (a bounded number of times, so a COMMIT that comes with it still fails).
// The guard's names end in a token of this run, which no script names beforehand.
std::string guardedTransaction(const std::string& guard) {
    return "BEGIN READ WRITE;\n"
           "CREATE FUNCTION pg_temp." + guard + "() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
           "IF NOT EXISTS (SELECT FROM pg_temp." + guard + ") THEN RAISE EXCEPTION " +
           db::enclosedDoubling(kGuardChanged, '\'', '\'') + "; END IF; "
           "IF (SELECT bool_and(reached) FROM pg_temp." + guard + ") THEN RETURN NULL; END IF; "
           "IF current_query() ~* '\\mset\\s+constraints\\M' "
           "AND (SELECT count(*) FROM pg_temp." + guard + ") < 1000 THEN "
           "SET CONSTRAINTS pg_temp." + guard + " DEFERRED; "
           "INSERT INTO pg_temp." + guard + " VALUES (false); RETURN NULL; END IF; "
           "RAISE EXCEPTION '" + kOwnTransactionEnded + "'; END$$;\n"
           "CREATE TEMPORARY TABLE " + guard + " (reached boolean);\n"
           "CREATE CONSTRAINT TRIGGER " + guard + " AFTER INSERT ON pg_temp." + guard +
           " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION pg_temp." + guard + "();\n"
           "INSERT INTO pg_temp." + guard + " VALUES (false);";
}

// A text as one word of a POSIX shell, in single quotes.
std::string shellSingleQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A text as one word of a POSIX shell, quoted only where it must be.
std::string shellWord(const std::string& text) {
    static const QRegularExpression plain("^[A-Za-z0-9_./:@%+,=-]+$");
    return QString::fromStdString(text).contains(plain) ? text : shellSingleQuoted(text);
}

// A text as one word of a POSIX shell, in double quotes, which single quotes may stand in.
std::string shellDoubleQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\' || c == '$' || c == '`')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string randomDigits() {
    static std::mt19937_64 generator{std::random_device{}()};
    return std::to_string(generator());
}

// After the script, which cannot switch ON_ERROR_STOP off, errors stop psql,
// so its exit status tells an error. The script fails when it opened a
// session of its own, ended the run's transaction, changed the run's guard,
// or had an error that went by all the same (psql keeps the last one's
// SQLSTATE, which names a variable here); psql then says why and ends, so its
// open transaction is undone. Else it writes the checkpoint, and the run
// sends the commit (textAfterCheckpoint). The run's variables carry its token;
// the lines psql writes for the run carry another, which only the run's input
// holds and no statement shows the server: a script that learns the first
// (the guard's name is in the catalog) and writes a line of its own (a notice
// with a line break in it) still writes none of the run's.
// No quote of any kind in it: a quote the script left open takes it all in,
// which psql then reports as the script's error.
// What the run's session and transaction are, taken before the script, in
// variables the script cannot name: a session psql opened for \connect has
// another process, and a transaction begun after a COMMIT that got past the
// check and the guard another number (as has every transaction of another
// session). A setting the script resets or changes tells nothing here, nor
// does a function or operator of the script's on the search_path: the run's
// are named in pg_catalog.
std::string textBeforeScript(const std::string& token, const std::string& lineToken) {
    return "SELECT pg_catalog.pg_backend_pid() AS ordune_" + token + "_session, pg_catalog.txid_current() AS ordune_" + token +
           "_transaction \\gset\n"
           "\\warn " + kTransactionNote + lineToken + " :ordune_" + token + "_transaction\n";
}

std::string textAfterScript(const std::string& checkpoint, const std::string& token,
                            const std::string& lineToken) {
    const std::string own = "ordune_" + token;
    return "\n;\n"
           "\\set ON_ERROR_STOP on\n"
           "\\set " + own + "_seen_:LAST_ERROR_SQLSTATE on\n"
           "SELECT pg_catalog.pg_backend_pid() OPERATOR(pg_catalog.<>) :" + own + "_session AS " + own + "_reconnected, "
           "pg_catalog.txid_current() OPERATOR(pg_catalog.<>) :" + own + "_transaction AS " + own + "_ended, "
           "pg_catalog.to_regclass($ordune$pg_temp.ordune_guard_" + token + "$ordune$) IS NULL AS " + own +
           "_unguarded \\gset\n"
           "\\if :" + own + "_reconnected\n\\warn " + kReconnectedMarker + lineToken + "\n\\q\n"
           "\\elif :" + own + "_ended\n\\warn " + kEndedMarker + lineToken + "\n\\q\n"
           "\\elif :" + own + "_unguarded\n\\warn " + kGuardMarker + lineToken + "\n\\q\n"
           "\\elif :{?" + own + "_seen_00000}\n\\else\n\\warn " + kErrorsMarker + lineToken + "\n\\q\n\\endif\n"
           "\\warn " + checkpoint + "\n\\i " + ToolCommand::kFinalInputPath + "\n";
}

// The run commits in its own transaction only (which the guard row tells), and
// says so last.
std::string textAfterCheckpoint(const std::string& endLine, const std::string& guard) {
    return "UPDATE pg_temp." + guard + " SET reached = true;\n"
           "COMMIT;\n"
           "\\echo " + endLine + "\n";
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// The user's own options for the server stay; the read-only start is added.
std::string sessionOptions() {
    const char* own = std::getenv("PGOPTIONS");
    return own && *own ? std::string(own) + " " + kReadOnlySessions : std::string(kReadOnlySessions);
}

}  // namespace

PostgresEngine::Address PostgresEngine::parseServer(const std::string& server) {
    Address address;
    if (!server.empty() && server.front() == '[') {
        const std::size_t close = server.find(']');
        if (close != std::string::npos) {
            address.host = server.substr(1, close - 1);
            if (close + 1 < server.size() && server[close + 1] == ':')
                address.port = server.substr(close + 2);
            return address;
        }
    }
    // One colon separates the port; more make an IPv6 address without a port.
    const std::size_t colon = server.rfind(':');
    if (colon != std::string::npos && server.find(':') == colon) {
        address.host = server.substr(0, colon);
        address.port = server.substr(colon + 1);
        return address;
    }
    address.host = server;
    return address;
}

PostgresEngine::Address PostgresEngine::addressOf(const std::string& server) {
    Address address = parseServer(server);
    if (address.port.empty())
        address.port = kDefaultPort;
    return address;
}

std::string PostgresEngine::quotedIdentifier(const std::string& name) { return db::enclosedDoubling(name, '"', '"'); }

PostgresEngine::PostgresEngine(DbCreateRequest request)
    : m_request(std::move(request)), m_address(addressOf(m_request.serverName)), m_database(m_request.databaseName) {}

PostgresEngine::~PostgresEngine() = default;

std::string PostgresEngine::adminConnectionString(const std::string& database) const {
    using db::ConnectionString;
    return "Driver={" + std::string(kDriver) + "};Servername=" + ConnectionString::quotedValue(m_address.host) +
           ";Port=" + m_address.port + ";Database=" + ConnectionString::quotedValue(database) + ";UID=" + ConnectionString::quotedValue(m_request.userName) +
           ";PWD=" + ConnectionString::quotedValue(m_request.passWord) + ";";
}

// The script runs SQL and the meta-commands SQL needs, in the run's one
// transaction: one that would start a program, write a file, change the run's
// settings, end its transaction, or leave a \if open (which would hold the
// run's own closing commands) is refused before anything is made.
void PostgresEngine::checkScript(const std::string& scriptPath) const {
    std::ifstream file(scriptPath, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    if (!file)
        fail("The script file '" + scriptPath + "' cannot be read");
    const std::string folder = folderOf(std::filesystem::absolute(scriptPath).string());
    if (const std::string fault = psqlScriptFault(text.str(), folder); !fault.empty())
        fail("The script file '" + scriptPath + "' " + fault + "; nothing was run");
}

void PostgresEngine::checkInputs() const {
    // Without the engine's client components nothing can be reached.
    if (!SystemDsnWriter::driverInstalled(kDriver))
        automation::raise(automation::ErrorNumber::CannotCreateObject, kSource,
                          SystemDsnWriter::missingDriverText(kDriver));
    if (m_address.host.empty())
        fail("The server name is empty");
    if (!allDigits(m_address.port))
        fail("The port '" + m_address.port + "' is not a number");
    if (m_database.empty())
        fail("The database name is empty");
    if (m_database.size() > kMaxNameBytes)
        fail("The database name '" + m_database + "' is longer than 63 bytes");
    if (m_database.find('\0') != std::string::npos)
        fail("The database name cannot hold a NUL character");
}

void PostgresEngine::connect() {
    m_connection = std::make_unique<db::Connection>();
    m_connection->Open(adminConnectionString());
}

std::optional<std::string> PostgresEngine::findDatabase() {
    db::Recordset names(*m_connection);
    names.Open("SELECT datname FROM pg_database ORDER BY oid");
    std::optional<std::string> found;
    for (; !names.isEOF() && !found; names.MoveNext()) {
        const std::string name = names.Fields(std::size_t{0}).Value().toString();
        if (sameDatabaseName(name, m_request.databaseName))
            found = name;
    }
    names.Close();
    if (found)
        m_database = *found;
    return found;
}

void PostgresEngine::createDatabase() {
    try {
        m_connection->Execute("CREATE DATABASE " + quotedIdentifier(m_database));
    } catch (...) {
        const automation::Error error = automation::currentError();
        if (error.description().find("permission denied to create database") == std::string::npos)
            throw;
        automation::raise(error.number(), error.source(),
                          error.description() + createDbRemedy(m_request.userName, m_address));
    }
    m_created = true;
}

// The role and the server's port named, so that the commands run as printed:
// on a cluster of Debian's package on this machine, whose superuser "postgres"
// logs in over the default socket, and from any superuser's login elsewhere.
std::string PostgresEngine::createDbRemedy(const std::string& role, const Address& address) {
    static const QRegularExpression plainName("^[a-z_][a-z0-9_]*$");
    const std::string name =
        QString::fromStdString(role).contains(plainName) ? role : quotedIdentifier(role);
    const std::string statement = "ALTER ROLE " + name + " CREATEDB";
    const bool local = address.host == "localhost" || address.host == "127.0.0.1" || address.host == "::1" ||
                       address.host.rfind('/', 0) == 0;
    std::string text = "\nThe role '" + role + "' may not create databases on the server " + address.host +
                       ", port " + address.port + ". A superuser of that server gives it the right";
    if (local)
        text += "; as root, for a cluster of Debian's postgresql package on this machine:\n    su - postgres -c " +
                shellDoubleQuoted("psql -p " + address.port + " -c " + shellSingleQuoted(statement)) +
                "\nor, logged in as a superuser (PGUSER and PGPASSWORD naming one)";
    else
        text += ", logged in as a superuser (PGUSER and PGPASSWORD naming one)";
    text += ":\n    psql -h " + shellWord(address.host) + " -p " + address.port +
            " -d postgres -c " + shellSingleQuoted(statement) + "\nThen run Ordune again.";
    return text;
}

// A failed script keeps the database made for it; a stopped run, and one
// whose script ended the run's transaction (which may have committed part of
// it), leave nothing of it, so that the next run can make it anew. The run
// ends within seconds also when the server no longer answers: the drop logs
// in with a short timeout, and ends the sessions still in the database
// (psql's, when it had to be killed). Where the drop fails, the error names
// the database and how to drop it by hand.
bool PostgresEngine::removeNewDatabase() {
    if (!m_created)
        return false;
    disconnect();
    try {
        m_connection = std::make_unique<db::Connection>();
        m_connection->Open(adminConnectionString(), kDropLoginSeconds);
        rollBackPreparedTransactions();
        dropNewDatabase();
    } catch (...) {
        const std::string reason = automation::currentError().description();
        m_connection.reset();
        fail(leftBehindText(reason));
    }
    disconnect();
    m_created = false;
    return true;
}

// A transaction the script prepared (PREPARE TRANSACTION past the check, in
// one of its own) holds the database: the server drops it only once that is
// undone, which only a session in that database can do. Where none can log
// in there, the drop says why it fails.
void PostgresEngine::rollBackPreparedTransactions() const {
    try {
        db::Connection connection;
        connection.Open(adminConnectionString(m_database), kDropLoginSeconds);
        std::vector<std::string> held;
        db::Recordset names(connection);
        names.Open("SELECT gid FROM pg_catalog.pg_prepared_xacts WHERE database = pg_catalog.current_database()");
        for (; !names.isEOF(); names.MoveNext())
            held.push_back(names.Fields(std::size_t{0}).Value().toString());
        names.Close();
        for (const std::string& name : held)
            connection.Execute("ROLLBACK PREPARED " + db::enclosedDoubling(name, '\'', '\''));
        connection.Close();
    } catch (...) {
    }
}

// WITH (FORCE) is known to servers from version 13 on. The server drops no
// template database: one the script made a template (committed past the
// check) is made none first; where that fails, the drop says why.
void PostgresEngine::dropNewDatabase() {
    try {
        m_connection->Execute("ALTER DATABASE " + quotedIdentifier(m_database) + " IS_TEMPLATE false");
    } catch (...) {
    }
    const std::string drop = "DROP DATABASE " + quotedIdentifier(m_database);
    try {
        m_connection->Execute(drop + " WITH (FORCE)");
    } catch (...) {
        if (automation::currentError().description().find("syntax error") == std::string::npos)
            throw;
        m_connection->Execute(drop);
    }
}

std::string PostgresEngine::leftBehindText(const std::string& reason) const {
    return "The database '" + m_database + "' that this run made on the Server '" + m_request.serverName +
           "' could not be dropped: " + reason + "\nDrop it once the server answers: dropdb --host=" +
           shellSingleQuoted(m_address.host) + " --port=" + m_address.port +
           " --username=" + shellSingleQuoted(m_request.userName) + " -- " + shellSingleQuoted(m_database) + "\n(or, in another database of that server: DROP DATABASE " +
           quotedIdentifier(m_database) + ";)";
}

void PostgresEngine::disconnect() {
    if (m_connection)
        m_connection->Close();
    m_connection.reset();
}

// Everything about the connection goes through psql's environment: the
// password stays off the command line, and no value is read as options or
// as a connection string. The script comes in on standard input, after the
// run's transaction has begun, so its line numbers stay its own; the end
// marker tells that psql read it to its end (a "\q" ends it early without an
// error). psql runs in the script's folder, so "\ir", "\i" and "\copy" find
// files beside it, and writes its messages in English. Success is the
// script run to its end (psql's exit status 0, the script unable to switch
// ON_ERROR_STOP off) without an error
// and committed whole.
ToolCommand PostgresEngine::scriptCommand(const std::string& scriptPath) const {
    const std::string token = randomDigits();
    const std::string lineToken = randomDigits();
    const std::string guard = "ordune_guard_" + token;
    ToolCommand command;
    command.tool = kTool;
    command.arguments = {"--no-psqlrc",
                         "--quiet",
                         "--no-password",
                         "--set=ON_ERROR_STOP=1",
                         "--command=" + guardedTransaction(guard),
                         std::string("--command=") + kNoAutocommit,
                         std::string("--file=") + ToolCommand::kStartInputPath,
                         "--file=-"};
    command.startText = textBeforeScript(token, lineToken);
    command.standardInputFile = scriptPath;
    command.workingDirectory = folderOf(scriptPath);
    command.endLine = "ordune-script-end-" + randomDigits();
    command.checkpointLine = "ordune-checkpoint-" + randomDigits();
    command.inputAfter = textAfterScript(command.checkpointLine, token, lineToken);
    command.inputFinal = textAfterCheckpoint(command.endLine, guard);
    command.interruptToStop = true;
    command.noNewProcesses = true;
    command.internalNames = {"ordune_guard", "ordune_reconnected", "/tmp/ordune-final-"};
    // An error on the guard that the guard did not raise: the script touched it.
    command.internalFailure = kGuardChanged;
    command.raisedTexts = {kOwnTransactionEnded};
    command.ownLineTexts = {{kReconnectedMarker + lineToken, kOwnConnection},
                            {kEndedMarker + lineToken, kOwnTransactionEnded},
                            {kGuardMarker + lineToken, kGuardChanged},
                            {kErrorsMarker + lineToken, kErrorsPassed}};
    // Outside the run's transaction, what the script did before may have
    // been committed.
    command.committedOutsideLines = {kReconnectedMarker + lineToken, kEndedMarker + lineToken};
    command.noteLinePrefix = kTransactionNote + lineToken + " ";
    command.environment = {{"PGHOST", m_address.host},     {"PGPORT", m_address.port},
                           {"PGUSER", m_request.userName}, {"PGPASSWORD", m_request.passWord},
                           {"PGDATABASE", m_database},     {"PGCONNECT_TIMEOUT", "15"},
                           {"PGOPTIONS", sessionOptions()}, {"LC_ALL", "C"},
                           // psql reads the script in the encoding its locale names (LC_ALL=C:
                           // SQL_ASCII), as the check does, whatever the user's own setting.
                           {"PGCLIENTENCODING", "auto"}};
    return command;
}

// Errors that a script written for another engine (SQLite's types and
// statements) gets here, and the write refused outside the run's transaction.
std::string PostgresEngine::scriptFailure([[maybe_unused]] const std::string& scriptPath,
                                          const std::string& toolText) const {
    static const QRegularExpression otherEngine(
        R"re(type "[^"]*" does not exist|at or near "(PRAGMA|AUTOINCREMENT|\[|`)")re");
    std::string text = toolText;
    if (QString::fromStdString(toolText).contains(otherEngine))
        text += "\nIs the script written for another engine? It runs in a PostgreSQL database here.";
    if (toolText.find("in a read-only transaction") != std::string::npos)
        text += "\nNothing can be written outside the transaction the run gives the script: after \\connect, "
                "ROLLBACK or COMMIT of its own.";
    return text;
}

// The run commits its transaction only after a script that succeeded: one
// the server reports committed after a failed script, the script committed
// (a COMMIT past the check, then an error or \q before the run's closing
// commands). So did one that ended the run's transaction with a ROLLBACK and
// committed one of its own: the database this run made then holds catalog
// rows that a transaction begun after the run's wrote. A server that does
// not answer tells nothing.
bool PostgresEngine::scriptCommittedOutside(const ToolResult& result) const {
    if (result.committedOutside)
        return true;
    if (!allDigits(result.note))
        return false;
    try {
        db::Connection connection;
        connection.Open(adminConnectionString(), kDropLoginSeconds);
        db::Recordset status(connection);
        status.Open("SELECT CASE WHEN txid_status(" + result.note + ") = 'committed' THEN 1 ELSE 0 END");
        const bool committed = !status.isEOF() && status.Fields(std::size_t{0}).Value().toInt32() == 1;
        status.Close();
        return committed || (m_created && committedAfter(result.note));
    } catch (...) {
        return false;
    }
}

// Whether the new database holds what a transaction from `transaction` (the
// run's, whose own rows an undone transaction left unseen) on committed:
// a relation, type, routine or schema; or a prepared transaction, which
// anyone may commit later. Its age tells it across the wrap of
// the transaction counter.
bool PostgresEngine::committedAfter(const std::string& transaction) const {
    const std::string since = "age((" + transaction + " % 4294967296)::text::xid)";
    std::string query = "SELECT CASE WHEN EXISTS (SELECT FROM pg_catalog.pg_prepared_xacts WHERE database = "
                        "pg_catalog.current_database()) OR EXISTS (";
    const char* const catalogs[] = {"pg_class", "pg_type", "pg_proc", "pg_namespace"};
    for (const char* catalog : catalogs)
        query += std::string(catalog == catalogs[0] ? "" : " UNION ALL ") + "SELECT FROM pg_catalog." + catalog +
                 " WHERE age(xmin) <= " + since;
    query += ") THEN 1 ELSE 0 END";
    db::Connection connection;
    connection.Open(adminConnectionString(m_database), kDropLoginSeconds);
    db::Recordset rows(connection);
    rows.Open(query);
    const bool found = !rows.isEOF() && rows.Fields(std::size_t{0}).Value().toInt32() == 1;
    rows.Close();
    return found;
}

DsnEntry PostgresEngine::dsnEntry() const {
    return {m_request.dsnName,
            kDriver,
            {{"Description", kDsnDescription},
             {"Servername", m_address.host},
             {"Port", m_address.port},
             {"Database", m_database}}};
}

}  // namespace dbcreate
