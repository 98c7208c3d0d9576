#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/support/TempDir.h"

namespace testsupport {

// A connection string for a SQLite file through the test DSN (its Database
// overridden), or through the SQLite3 driver directly when no DSN is set.
std::string sqliteConnectionString(const std::filesystem::path& file);

// The test environment's PostgreSQL servers (scripts/test-env.sh): the one
// the tests share, and one that the cases of a server that no longer answers
// may stop, so that no other test waits for it.
enum class PostgresServer { Shared, Stoppable };
// The server is there.
bool postgresAvailable(PostgresServer server = PostgresServer::Shared);
// Tests run under CI must not skip what they cannot reach.
bool runningUnderCi();
// The ODBC DSN that reaches the server.
std::string postgresDsn(PostgresServer server = PostgresServer::Shared);
// The connection string of a database on the server, with UID and PWD.
std::string postgresConnectionString(const std::string& database, PostgresServer server = PostgresServer::Shared);
// Creates a fresh, uniquely named database on the server and returns its
// connection string.
std::string createPostgresDatabase(const std::string& prefix, PostgresServer server = PostgresServer::Shared);

enum class TestEngine { SQLite, PostgreSQL };
std::string engineName(TestEngine engine);
// How GoogleTest shows the engine in test names and messages.
inline void PrintTo(TestEngine engine, std::ostream* out) { *out << engineName(engine); }
// A fresh empty database of the engine: a file in `dir`, or a new PostgreSQL database.
std::string freshDatabase(TestEngine engine, const TempDir& dir, const std::string& prefix);

}  // namespace testsupport

// Skips a PostgreSQL test when no server is configured, except under CI
// (CI=true), where the missing server is a failure.
#define SYNC_REQUIRE_POSTGRES() SYNC_REQUIRE_POSTGRES_SERVER(::testsupport::PostgresServer::Shared)
#define SYNC_REQUIRE_POSTGRES_SERVER(server)                                                               \
    do {                                                                                                   \
        if (!::testsupport::postgresAvailable(server)) {                                                   \
            if (::testsupport::runningUnderCi())                                                           \
                FAIL() << "CI=true but the test server's DSN is not set: source scripts/test-env.sh first"; \
            GTEST_SKIP() << "no PostgreSQL test server (source scripts/test-env.sh)";                      \
        }                                                                                                  \
    } while (false)

// The same for a test parametrized over engines.
#define SYNC_REQUIRE_ENGINE(engine)                          \
    do {                                                     \
        if ((engine) == ::testsupport::TestEngine::PostgreSQL) \
            SYNC_REQUIRE_POSTGRES();                         \
    } while (false)
