/*
 * Builds connection strings from environment variables, creating a fresh database for each test.
 * An unset variable reads as empty, which makes the matching PostgreSQL server count as
 * unavailable. SQLite databases are files in the test directory; PostgreSQL ones are created
 * through an admin connection to the server's postgres database.
 */
#include "tests/support/TestDatabases.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "common/db/Connection.h"

namespace testsupport {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string sqliteConnectionString(const std::filesystem::path& file) {
    // With a DSN set, its Database is overridden by the file given here.
    const std::string dsn = env("SYNC_TEST_SQLITE_DSN");
    if (!dsn.empty())
        return "DSN=" + dsn + ";Database=" + file.string() + ";";
    return "Driver=SQLite3;Database=" + file.string() + ";";
}

std::string postgresDsn(PostgresServer server) {
    return env(server == PostgresServer::Shared ? "SYNC_TEST_PG_DSN" : "SYNC_TEST_PG_STOPPABLE_DSN");
}

bool postgresAvailable(PostgresServer server) { return !postgresDsn(server).empty(); }

// Only the exact value "true" counts.
bool runningUnderCi() { return env("CI") == "true"; }

std::string postgresConnectionString(const std::string& database, PostgresServer server) {
    return "DSN=" + postgresDsn(server) + ";Database=" + database + ";UID=" + env("SYNC_TEST_PG_USER") +
           ";PWD=" + env("SYNC_TEST_PG_PASSWORD") + ";";
}

std::string createPostgresDatabase(const std::string& prefix, PostgresServer server) {
    static std::atomic<int> counter{0};
    // The name joins the lowercased prefix, the process id, a per-process counter and a clock
    // stamp, so parallel test processes and repeated calls never collide, e.g.
    // "dbtest_4242_1_<stamp>".
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007;
    const std::string name =
        automation::toLower(prefix) + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" + std::to_string(stamp);
    db::Connection admin;
    admin.Open(postgresConnectionString("postgres", server));
    // A name cannot be a bound parameter; this one is made of our own digits and prefix.
    admin.Execute("CREATE DATABASE \"" + name + "\"");
    admin.Close();
    return postgresConnectionString(name, server);
}

std::string engineName(TestEngine engine) { return engine == TestEngine::SQLite ? "SQLite" : "PostgreSQL"; }

std::string freshDatabase(TestEngine engine, const TempDir& dir, const std::string& prefix) {
    // The SQLite file is not created here; opening the connection does that.
    if (engine == TestEngine::SQLite)
        return sqliteConnectionString(dir.file(prefix + ".db"));
    return createPostgresDatabase(prefix);
}

}  // namespace testsupport
