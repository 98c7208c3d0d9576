/*
 * Gives each test a fresh database for one engine, builds the copy server's command line and
 * environment for a job, runs the job, and reads back table state and log files. SetUp must finish
 * first. It creates the log folder and database, runs the engine's creation script, adds the test
 * tables, one tree node and one tstables row for each test id, and then calls resetState. The
 * query helpers read through the same open connection that the copy server's job changes from its
 * own process.
 */
#include "JobFixture.h"

#include <fstream>

#include "common/db/ConnectionString.h"
#include "common/db/SqlScript.h"
#include "common/db/Statement.h"
#include "common/jobs/DataCopyCommandLine.h"
#include "FendrowProcess.h"

using automation::Variant;

void JobFixture::SetUp() {
    // SharedRoutines checks IsSkipped right after this SetUp, so this check can end SetUp early.
    SYNC_REQUIRE_ENGINE(GetParam());
    m_logDir = m_dir.path() / "log";
    std::filesystem::create_directories(m_logDir);
    m_connectionString = testsupport::freshDatabase(GetParam(), m_dir, "fendrow");
    m_database = std::make_unique<db::Connection>();
    m_database->Open(m_connectionString);
    const bool sqlite = GetParam() == testsupport::TestEngine::SQLite;
    // SQLite gets create_sqlite.sql; every other engine gets create_postgresql.sql.
    db::runSqlScript(*m_database, std::string(SYNC_SQL_DIR) + (sqlite ? "/create_sqlite.sql" : "/create_postgresql.sql"));
    m_database->Execute("CREATE TABLE testcopy (id INTEGER NOT NULL, upd_flag SMALLINT NULL)");
    // A reference checked only at the commit, so that a copy can fail there.
    m_database->Execute("CREATE TABLE testparent (id INTEGER PRIMARY KEY)");
    // A deferred reference lets a child row with no parent be inserted, and the commit refuses it.
    m_database->Execute(
        "CREATE TABLE testchild (pid INTEGER REFERENCES testparent (id) DEFERRABLE INITIALLY DEFERRED)");
    // Every tstables row below points at this node through nodekey 'testnode', so the node must be
    // inserted first.
    m_database->Execute("INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('testnode', 'Test Node', NULL)");
    const struct {
        int id;
        const char* name;
    } tables[] = {{kTestCopyId, "testcopy"},
                  {kTestFailId, "testfail"},
                  {kTestWaitId, "testwait"},
                  {kUnknownTableId, "nosuchcopy"},
                  {kDecoratedNameId, " TestCopy "},
                  {kCommitFailId, "testcommitfail"},
                  {kPathNameId, "../../x"}};
    // The rows leave in_use and lutm unset; resetState gives them their starting values.
    for (const auto& table : tables)
        m_database->Execute("INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (?, ?, 'VUX', 'testnode')",
                            {Variant(table.id), Variant(table.name)});
    resetState();
}

void JobFixture::resetState() {
    // This clears every table in the list, not only the test tables, so state left by one case
    // never reaches the next.
    m_database->Execute("UPDATE tstables SET in_use = 0, lutm = NULL");
    m_database->Execute("DELETE FROM testcopy");
    m_database->Execute("INSERT INTO testcopy (id) VALUES (42)");
}

std::string JobFixture::commandLine(const JobOptions& options) const {
    jobs::DataCopyCommandLine job;
    // Without the password on the command line, environment() supplies it from PWD.
    // connectionOptions is appended after either form.
    job.ConnString = (options.passwordOnCommandLine ? m_connectionString
                                                    : jobs::connectionStringWithoutPassword(m_connectionString)) +
                     options.connectionOptions;
    // The command line carries the table id and the instance number as 16-bit values.
    job.TableID = static_cast<std::int16_t>(options.tableId);
    job.SyncMethod = 1;
    job.LogDirectory = options.logDirectory.empty() ? m_logDir.string() : options.logDirectory;
    job.CopyParameter = options.copyParameter;
    job.BusComponent = "bc01";
    job.RequestID = options.requestId;
    job.DBName = options.database;
    job.DatabasePlatform = options.platform;
    job.InstanceNo = static_cast<std::int16_t>(options.instance);
    job.Unattended = options.unattended;
    return job.build();
}

QProcessEnvironment JobFixture::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // If the connection string has no PWD, the password variable is not set at all.
    const std::optional<std::string> password = db::ConnectionString::value(m_connectionString, "PWD");
    if (password)
        environment.insert(jobs::kPasswordVariable, QString::fromStdString(*password));
    // The signals folder is the fixture's temporary folder, the same path that signalsDir()
    // returns.
    environment.insert("FENDROW_TEST_SIGNALS", QString::fromStdString(signalsDir()));
    return environment;
}

// Returns the first column of the first row, or nullopt when the query returns no rows.
std::optional<Variant> JobFixture::scalar(const std::string& sql, const automation::Args& params) {
    db::Statement statement(*m_database, sql);
    statement.execute(params);
    if (!statement.fetch())
        return std::nullopt;
    return statement.value(0);
}

int JobFixture::inUse(const std::string& table) {
    // The result is dereferenced without a check, so the table must have a row in tstables.
    return scalar("SELECT in_use FROM tstables WHERE tablename = ?", {Variant(table)})->toInt32();
}

std::string JobFixture::lutm(const std::string& table) {
    const Variant value = *scalar("SELECT lutm FROM tstables WHERE tablename = ?", {Variant(table)});
    // A NULL lutm comes back as the text "NULL", so callers can compare strings for both cases.
    return value.isNull() ? "NULL" : automation::CDate(value).toText();
}

std::vector<int> JobFixture::testRows() {
    std::vector<int> rows;
    // Sorting by id gives a stable order to compare against, for example {42} after resetState.
    db::Statement statement(*m_database, "SELECT id FROM testcopy ORDER BY id");
    statement.execute();
    while (statement.fetch())
        rows.push_back(statement.value(0).toInt32());
    return rows;
}

std::vector<std::string> JobFixture::logLines(const std::string& file) const {
    std::vector<std::string> lines;
    // A missing file fails to open and yields an empty vector.
    std::ifstream in(m_logDir / file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string engineCaseName(const testing::TestParamInfo<testsupport::TestEngine>& info) {
    return testsupport::engineName(info.param);
}

int JobFixture::run(const JobOptions& options) {
    // This waits up to waitForAll's default of 90 seconds and returns -1 if the job hung or
    // crashed.
    return runFendrow(FENDROW_TEST_BUILD, commandLine(options), environment());
}
