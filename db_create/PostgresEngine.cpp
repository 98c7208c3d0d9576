#include "db_create/PostgresEngine.h"

#include <random>

#include "common/automation/Error.h"
#include "common/db/ConnectionString.h"
#include "common/db/Quoting.h"
#include "common/db/Recordset.h"

namespace dbcreate {

namespace {

constexpr const char* kSource = "Create Database";
// PostgreSQL cuts longer names short, which would leave the DSN pointing elsewhere.
constexpr std::size_t kMaxNameBytes = 63;

[[noreturn]] void fail(const std::string& description) { automation::raise(999, kSource, description); }

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Outside the run's transaction nothing may be written, so statements after a
// ROLLBACK of the script's own fail.
constexpr const char* kReadOnlyOutside = "SET default_transaction_read_only = on";
constexpr const char* kOwnTransactionEnded = "The script may not end the transaction it runs in (ROLLBACK or COMMIT)";
// The run's transaction, with a guard row whose check at COMMIT refuses a
// COMMIT of the script's own; the run's end marks the row first.
std::string guardedTransaction() {
    return std::string("BEGIN READ WRITE;\n"
                       "CREATE FUNCTION pg_temp.ordune_guard() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                       "IF NOT (SELECT reached FROM pg_temp.ordune_guard) THEN RAISE EXCEPTION '") +
           kOwnTransactionEnded +
           "'; END IF; RETURN NULL; END$$;\n"
           "CREATE TEMPORARY TABLE ordune_guard (reached boolean);\n"
           "CREATE CONSTRAINT TRIGGER ordune_guard AFTER INSERT ON pg_temp.ordune_guard DEFERRABLE INITIALLY DEFERRED "
           "FOR EACH ROW EXECUTE FUNCTION pg_temp.ordune_guard();\n"
           "INSERT INTO pg_temp.ordune_guard VALUES (false);";
}

std::string randomDigits() {
    static std::mt19937_64 generator{std::random_device{}()};
    return std::to_string(generator());
}

// After the script, errors stop psql whatever the script set; the run commits
// in its own transaction only (which the guard row tells), and says so last.
// No quote in it: a quote the script left open takes it all in, which psql
// then reports as the script's error.
std::string textAfterScript(const std::string& endLine) {
    return "\n;\n"
           "\\set ON_ERROR_STOP on\n"
           "UPDATE pg_temp.ordune_guard SET reached = true;\n"
           "COMMIT;\n"
           "\\echo " + endLine + "\n";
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

std::string PostgresEngine::adminConnectionString() const {
    using db::ConnectionString;
    return "Driver={" + std::string(kDriver) + "};Servername=" + ConnectionString::quotedValue(m_address.host) +
           ";Port=" + m_address.port + ";Database=postgres;UID=" + ConnectionString::quotedValue(m_request.userName) +
           ";PWD=" + ConnectionString::quotedValue(m_request.passWord) + ";";
}

void PostgresEngine::checkInputs() const {
    // Without the engine's client components nothing can be reached.
    if (!SystemDsnWriter::driverInstalled(kDriver))
        automation::raise(automation::ErrorNumber::CannotCreateObject, kSource,
                          "The ODBC driver '" + std::string(kDriver) + "' is not installed");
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
    m_connection->Execute("CREATE DATABASE " + quotedIdentifier(m_database));
    m_created = true;
}

// A failed script keeps the database made for it; a stopped run leaves
// nothing of it, so that the next run can make it anew.
bool PostgresEngine::removeNewDatabase() {
    if (!m_created)
        return false;
    if (!m_connection)
        connect();
    m_connection->Execute("DROP DATABASE " + quotedIdentifier(m_database));
    disconnect();
    m_created = false;
    return true;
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
// error). Success is the script run to its end and committed whole.
ToolCommand PostgresEngine::scriptCommand(const std::string& scriptPath) const {
    ToolCommand command;
    command.tool = kTool;
    command.arguments = {"--no-psqlrc",
                         "--quiet",
                         "--no-password",
                         "--set=ON_ERROR_STOP=1",
                         std::string("--command=") + kReadOnlyOutside,
                         "--command=" + guardedTransaction(),
                         "--file=-"};
    command.standardInputFile = scriptPath;
    command.endLine = "ordune-script-end-" + randomDigits();
    command.inputAfter = textAfterScript(command.endLine);
    command.interruptToStop = true;
    command.internalNames = {"ordune_guard"};
    command.internalFailure = kOwnTransactionEnded;
    command.environment = {{"PGHOST", m_address.host},         {"PGPORT", m_address.port},
                           {"PGUSER", m_request.userName},     {"PGPASSWORD", m_request.passWord},
                           {"PGDATABASE", m_database},         {"PGCONNECT_TIMEOUT", "15"}};
    return command;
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
