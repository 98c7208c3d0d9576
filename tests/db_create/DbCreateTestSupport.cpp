/*
 * Gives the tests a private ODBC system folder with a copied driver list and a reset odbc.ini, and
 * drives child processes that compete with the code under test: a sqlite3 session whose commands
 * are each acknowledged, and a shell that holds odbc.ini open. It also records operator messages
 * with scripted answers, and builds per-engine databases, requests and connection strings.
 * usePrivateOdbcSystemFolder must run first, because it sets ODBCSYSINI, which odbcIniPath and
 * resetOdbcIni read on every call. EngineWorld records each name it hands out in m_made, so its
 * destructor can drop those databases on PostgreSQL.
 */
#include "tests/db_create/DbCreateTestSupport.h"

#include <unistd.h>

#include <QProcess>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/automation/Variant.h"
#include "common/db/Connection.h"
#include "common/db/Recordset.h"
#include "db_create/PostgresEngine.h"

namespace dbcreatetest {

namespace {

// An unset variable and an empty one both give "", so a path built from it then starts in the
// current folder.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A DSN section no test writes; finding it after a registration shows the rest of the file was
// kept.
const std::string kUntouchedEntry = "[untouched]\nDriver=SQLite3\nDatabase=/nowhere/untouched.db\n";

}  // namespace

void usePrivateOdbcSystemFolder() {
    // Static, so the folder outlives every test and ODBCSYSINI never points at a removed folder;
    // copy_file throws if the target exists, so this runs once per process.
    static testsupport::TempDir folder;
    const std::string shared = env("ODBCSYSINI");
    const std::filesystem::path drivers =
        shared.empty() ? std::filesystem::path("/etc/odbcinst.ini") : std::filesystem::path(shared) / "odbcinst.ini";
    std::filesystem::copy_file(drivers, folder.file("odbcinst.ini"));
    ::setenv("ODBCSYSINI", folder.path().c_str(), 1);
    resetOdbcIni();
}

std::filesystem::path odbcIniPath() { return std::filesystem::path(env("ODBCSYSINI")) / "odbc.ini"; }

void resetOdbcIni() {
    // remove_all also clears a folder planted where the file belongs, so the write below always
    // makes a regular file.
    std::filesystem::remove_all(odbcIniPath());
    writeFile(odbcIniPath(), kUntouchedEntry);
}

std::string readFile(const std::filesystem::path& path) {
    // Binary mode keeps CR bytes, so tests can compare text byte for byte.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    // Truncates, so the file holds exactly `text`; an empty text gives an empty file, which is how
    // SQLite databases are made here.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

std::set<std::string> filesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    // Not recursive, and names only, so two listings of one folder compare directly.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

OtherProgram::OtherProgram(const std::filesystem::path& file) {
    // Line by line: each answer is read as it comes.
    m_process.start("stdbuf", {"-oL", "sqlite3", "-batch", QString::fromStdString(file.string())});
    // stdbuf -oL makes sqlite3 flush each line, so acknowledgements arrive while it runs; .timeout
    // makes it wait up to 60 s on a locked database rather than fail at once.
    m_process.waitForStarted(60000);
    send(".timeout 60000");
}

OtherProgram::~OtherProgram() {
    // Closing stdin ends sqlite3's batch loop, so the wait below normally returns as soon as
    // pending work finishes.
    m_process.closeWriteChannel();
    m_process.waitForFinished(120000);
}

bool OtherProgram::send(const std::string& statements) {
    // sqlite3 runs input in order, so seeing the printed mark means every statement before it has
    // finished; numbering by m_sent keeps a mark from an earlier call from matching (the third
    // call waits for "done-3").
    const std::string mark = "done-" + std::to_string(++m_sent);
    m_process.write(QByteArray::fromStdString(statements + "\n.print " + mark + "\n"));
    // Keeps reading after the process exits while output is still buffered.
    for (QByteArray out; m_process.state() == QProcess::Running || m_process.bytesAvailable() > 0;) {
        // Gives up after 60 s with nothing new and nothing buffered.
        if (!m_process.waitForReadyRead(60000) && m_process.bytesAvailable() == 0)
            return false;
        out += m_process.readAllStandardOutput();
        if (out.contains(QByteArray::fromStdString(mark)))
            return true;
    }
    // The process ended without printing the mark.
    return false;
}

void ScriptedMessages::show(const std::string& text, dbcreate::MessageIcon icon, const std::string& title) {
    shown.push_back({text, icon, title, false});
}

bool ScriptedMessages::askYesNo(const std::string& text, const std::string& title) {
    shown.push_back({text, dbcreate::MessageIcon::Question, title, true});
    // An empty answer list means No.
    if (answers.empty())
        return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

bool ScriptedMessages::keepWaiting(dbcreate::Waiting kind, const std::string& what) {
    // Consecutive calls for the same `what` are recorded once, so repeated polls of one wait leave
    // one entry; a different wait in between makes it recorded again.
    if (waits.empty() || waits.back() != what)
        waits.push_back(what);
    return !onWait || onWait(kind);
}

// Questions are included, in the order shown.
std::vector<std::string> ScriptedMessages::texts() const {
    std::vector<std::string> result;
    for (const Shown& box : shown)
        result.push_back(box.text);
    return result;
}

EngineWorld::EngineWorld(testsupport::TestEngine engine) : m_engine(engine) {}

EngineWorld::~EngineWorld() {
    // SQLite databases are files in m_dir, so only PostgreSQL needs dropping here.
    if (m_engine != testsupport::TestEngine::PostgreSQL || m_made.empty())
        return;
    try {
        db::Connection admin;
        admin.Open(testsupport::postgresConnectionString("postgres"));
        // Each made name is looked up ignoring case, so a database created under another letter
        // case is dropped too; WITH (FORCE) ends sessions still connected.
        for (const std::string& made : m_made) {
            for (const std::string& name : databasesNamed(made))
                admin.Execute("DROP DATABASE " + dbcreate::PostgresEngine::quotedIdentifier(name) + " WITH (FORCE)");
        }
    } catch (const std::exception& e) {
        // Reported rather than rethrown, since an exception leaving a destructor would end the
        // process.
        ADD_FAILURE() << "could not drop the test databases: " << e.what();
    }
}

std::string EngineWorld::uniqueName(const std::string& stem, std::size_t length) {
    // Shared by every world in the process; with the pid, names stay distinct across parallel test
    // processes.
    static int counter = 0;
    const std::string unique = "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    // E.g. stem "plant", pid 4321, first call: unique is "_4321_1", so length 20 pads 8 'n's to
    // "plantnnnnnnnn_4321_1"; when length is no more than stem plus unique, there is no padding
    // and the name may be longer.
    const std::size_t padding = length > stem.size() + unique.size() ? length - stem.size() - unique.size() : 0;
    const std::string name = stem + std::string(padding, 'n') + unique;
    // Recorded even if never created; the destructor's lookup then finds nothing to drop.
    m_made.push_back(name);
    return name;
}

std::string EngineWorld::existingDatabase(const std::string& stem) {
    const std::string name = uniqueName(stem);
    if (m_engine == testsupport::TestEngine::SQLite) {
        // An empty .db file stands for an existing SQLite database.
        writeFile(m_dir.file(name + ".db"), "");
    } else {
        db::Connection admin;
        admin.Open(testsupport::postgresConnectionString("postgres"));
        admin.Execute("CREATE DATABASE " + dbcreate::PostgresEngine::quotedIdentifier(name));
    }
    return name;
}

dbcreate::DbCreateRequest EngineWorld::request(const std::string& database, const std::string& script,
                                               const std::string& dsn) const {
    dbcreate::DbCreateRequest r;
    r.databaseName = database;
    r.sqlScript = script;
    r.dsnName = dsn;
    if (m_engine == testsupport::TestEngine::SQLite) {
        r.engine = db::Engine::SQLite;
        // For SQLite the server is the folder that holds the database files.
        r.serverName = m_dir.path().string();
        r.userName = "operator";
    } else {
        r.engine = db::Engine::PostgreSQL;
        r.serverName = "127.0.0.1:" + env("SYNC_TEST_PG_PORT");
        r.userName = env("SYNC_TEST_PG_USER");
        r.passWord = env("SYNC_TEST_PG_PASSWORD");
    }
    return r;
}

std::string EngineWorld::creationScript() const {
    return std::string(SYNC_SQL_DIR) +
           (m_engine == testsupport::TestEngine::SQLite ? "/create_sqlite.sql" : "/create_postgresql.sql");
}

std::string EngineWorld::writeScript(const std::string& name, const std::string& text) const {
    const std::filesystem::path path = m_dir.file(name);
    writeFile(path, text);
    return path.string();
}

std::string EngineWorld::dsnConnectionString(const std::string& dsn) const {
    if (m_engine == testsupport::TestEngine::SQLite)
        return "DSN=" + dsn + ";";
    // The PostgreSQL login is not kept in the DSN, so it is added here.
    return "DSN=" + dsn + ";UID=" + env("SYNC_TEST_PG_USER") + ";PWD=" + env("SYNC_TEST_PG_PASSWORD") + ";";
}

std::vector<std::string> EngineWorld::databasesNamed(const std::string& name) const {
    std::vector<std::string> found;
    if (m_engine == testsupport::TestEngine::SQLite) {
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
            const std::filesystem::path file = entry.path().filename();
            // Extension and stem both compare ignoring case, and the stem is returned as spelled
            // on disk: "PLANT.DB" matches "plant" and yields "PLANT".
            if (automation::equalsIgnoreCase(file.extension().string(), ".db") &&
                automation::equalsIgnoreCase(file.stem().string(), name))
                found.push_back(file.stem().string());
        }
        return found;
    }
    db::Connection admin;
    admin.Open(testsupport::postgresConnectionString("postgres"));
    db::Recordset rows(admin);
    // The name is bound as a parameter, and lower() on both sides makes the match ignore case.
    rows.Open("SELECT datname FROM pg_database WHERE lower(datname) = lower(?)", {automation::Variant(name)});
    for (; !rows.isEOF(); rows.MoveNext())
        found.push_back(rows.Fields(std::size_t{0}).Value().toString());
    rows.Close();
    return found;
}

long long EngineWorld::count(const std::string& connectionString, const std::string& sql) const {
    db::Connection connection;
    connection.Open(connectionString);
    db::Recordset rows(connection);
    rows.Open(sql);
    // -1 when the query returns no row, distinct from a count of zero.
    const long long result = rows.isEOF() ? -1 : rows.Fields(std::size_t{0}).Value().toInt64();
    rows.Close();
    return result;
}

QProcessEnvironment EngineWorld::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (m_engine == testsupport::TestEngine::PostgreSQL)
        environment.insert("OSTREL_DB_PASSWORD", QString::fromStdString(env("SYNC_TEST_PG_PASSWORD")));
    return environment;
}

ProcessResult runProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProcessResult result;
    // On a start failure, a 300 s timeout or a kill, exitCode stays -1 and the outputs stay empty.
    if (!process.waitForStarted(60000) || !process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    // A crash leaves exitCode at -1.
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

// The path and section go in as $1 and $2. With a section, the shell polls every 10 ms for that
// header as a whole line, then opens the file for appending on descriptor 3, prints "held" and
// sleeps holding it; with none, it holds at once.
WriterHoldingOdbcIni::WriterHoldingOdbcIni(const std::string& onceSectionIsThere) {
    // The file and the section name come as arguments, never as shell text.
    m_shell.start("/bin/sh", {"-c",
                              "if [ -n \"$2\" ]; then while ! grep -qxF \"[$2]\" \"$1\"; do sleep 0.01; done; fi; "
                              "exec 3>>\"$1\"; echo held; exec sleep 600",
                              "holder", QString::fromStdString(odbcIniPath().string()),
                              QString::fromStdString(onceSectionIsThere)});
    if (onceSectionIsThere.empty())
        waitHeld();
}

bool WriterHoldingOdbcIni::waitHeld() {
    // A true result is kept; after a false, the next call waits up to 120 s again.
    if (!m_held)
        m_held = m_shell.waitForReadyRead(120000);
    return m_held;
}

WriterHoldingOdbcIni::~WriterHoldingOdbcIni() {
    // Killing the shell closes descriptor 3 and releases the file.
    m_shell.kill();
    m_shell.waitForFinished(120000);
}

}  // namespace dbcreatetest
