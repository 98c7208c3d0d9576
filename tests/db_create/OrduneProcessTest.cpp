#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QProcessEnvironment>
#include <cstdlib>
#include <filesystem>

#include "tests/db_create/DbCreateTestSupport.h"
#include "tests/support/TestDatabases.h"

namespace {

using dbcreatetest::EngineWorld;
using dbcreatetest::runProgram;
using testsupport::TestEngine;

QString fields(const dbcreate::DbCreateRequest& r, const std::string& engine) {
    return QString::fromStdString(r.serverName + "," + r.userName + "," + r.passWord + "," + r.databaseName + "," +
                                  r.sqlScript + "," + r.dsnName + "," + engine);
}

// No display and no platform plugin: the command-line mode opens no window.
QProcessEnvironment headless(QProcessEnvironment environment) {
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    return environment;
}

TEST(OrduneProcess, CommandLineRunsWithoutAWindowAndAnswersWithItsExitStatus) {
    dbcreatetest::resetOdbcIni();
    EngineWorld world(TestEngine::SQLite);
    const auto request = world.request("Plant", world.creationScript(), "ordune_cli");
    const auto done = runProgram(ORDUNE_PROGRAM, {fields(request, "sqlite")}, headless(world.environment()));
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.out, "Database 'Plant' created on the Server '" + request.serverName +
                            "'\n\nTables inserted into the database 'Plant'\n\n'ordune_cli' added to the System DSN list\n");
    EXPECT_EQ(done.err, "");

    struct Case {
        const char* name;
        QStringList arguments;
        std::string err;
    } cases[] = {
        {"existing database", {fields(request, "sqlite")},
         "Database Creation Failed Database 'Plant' already exists on Server '" + request.serverName + "'\n"},
        {"ten fields", {"a,b,c,d,e,f,sqlite,h,i,j"}, "The command line holds 10 fields; at most 9 are allowed\n"},
        {"unknown engine", {"a,b,c,d,e,f,oracle"}, "Unknown database engine 'oracle' (sqlite or postgresql)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failed = runProgram(ORDUNE_PROGRAM, c.arguments, headless(world.environment()));
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err, c.err);
    }
}

// The password reaches psql through its environment only: a stand-in psql
// records its arguments and what it found in PGPASSWORD.
TEST(OrduneProcess, PasswordFromTheEnvironmentReachesPsqlOnlyThroughItsEnvironment) {
    SYNC_REQUIRE_POSTGRES();
    dbcreatetest::resetOdbcIni();
    EngineWorld world(TestEngine::PostgreSQL);
    const std::filesystem::path bin = world.dir().file("bin");
    std::filesystem::create_directories(bin);
    const std::filesystem::path record = world.dir().file("psql.args");
    dbcreatetest::writeFile(bin / "psql", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() +
                                              "'\nprintf 'PGPASSWORD=%s\\n' \"$PGPASSWORD\" > '" + record.string() +
                                              ".env'\n");
    ::chmod((bin / "psql").c_str(), 0755);

    auto request = world.request(world.uniqueName("standin"), world.creationScript(), "ordune_standin");
    const std::string password = request.passWord;
    request.passWord = "";  // from OSTREL_DB_PASSWORD
    QProcessEnvironment environment = world.environment();
    environment.insert("PATH", QString::fromStdString(bin.string() + ":" + std::getenv("PATH")));
    const auto done = runProgram(ORDUNE_PROGRAM, {fields(request, "postgresql")}, environment);
    EXPECT_EQ(done.exitCode, 0) << done.err;

    const std::string arguments = dbcreatetest::readFile(record);
    EXPECT_EQ(arguments, "--no-psqlrc\n--quiet\n--no-password\n--set=ON_ERROR_STOP=1\n--single-transaction\n--file=" +
                             request.sqlScript + "\n");
    EXPECT_EQ(arguments.find(password), std::string::npos);
    EXPECT_EQ(dbcreatetest::readFile(record.string() + ".env"), "PGPASSWORD=" + password + "\n");
    EXPECT_EQ(dbcreatetest::readFile(dbcreatetest::odbcIniPath()).find(password), std::string::npos);
}

}  // namespace
