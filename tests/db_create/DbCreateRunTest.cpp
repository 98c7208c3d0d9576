#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>

#include "common/db/Connection.h"
#include "db_create/PsqlScriptCheck.h"
#include "db_create/ToolRunner.h"
#include "db_create/clsDbCreate.h"
#include "tests/db_create/DbCreateTestSupport.h"
#include "tests/support/EngineTest.h"
#include "tests/support/TestDatabases.h"

namespace {

using dbcreate::clsDbCreate;
using dbcreate::MessageIcon;
using dbcreatetest::EngineWorld;
using dbcreatetest::filesIn;
using dbcreatetest::ScriptedMessages;
using testsupport::TestEngine;

ino_t inodeOf(const std::filesystem::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A SQLite database `name` with one table `a`, made by a first run; empty
// (with a failure) when that run failed.
std::filesystem::path existingSqliteDatabase(EngineWorld& world, const std::string& name) {
    ScriptedMessages made;
    if (!clsDbCreate(made).OrduneAndDSN(
            world.request(name, world.writeScript("a.sql", "CREATE TABLE a (id INTEGER);\n"), ""))) {
        ADD_FAILURE() << ::testing::PrintToString(made.texts());
        return {};
    }
    return world.dir().file(name + ".db");
}

// What the command line says it does not do, and what the operator can.
const std::string kNeverFilled = "\nThe command line never fills an existing database: drop it or choose another name, "
                                 "or fill it from the dialog, which asks first";

// Runs of the whole job on each engine, reported through recorded messages.
class DbCreateRun : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override {
        SYNC_REQUIRE_ENGINE(GetParam());
        dbcreatetest::resetOdbcIni();
        world = std::make_unique<EngineWorld>(GetParam());
    }

    std::string odbcIni() const { return dbcreatetest::readFile(dbcreatetest::odbcIniPath()); }
    bool run(ScriptedMessages& messages, const dbcreate::DbCreateRequest& request) {
        return clsDbCreate(messages).OrduneAndDSN(request);
    }
    std::string tool() const { return GetParam() == TestEngine::SQLite ? "sqlite3" : "psql"; }
    std::string created(const std::string& name) const {
        return "Database '" + name + "' created on the Server '" + world->request(name, "", "").serverName + "'\n\n";
    }

    std::unique_ptr<EngineWorld> world;
};

// The longest name is the longest the engine keeps whole: on SQLite the file
// and its journal ("<name>.db-journal") must fit a file name of 255 bytes.
TEST_P(DbCreateRun, NewDatabaseIsFilledByTheCreationScriptAndReachedThroughTheNewDsn) {
    const struct {
        const char* what;
        std::size_t length;  // 0: a short name
        const char* dsn;
    } names[] = {{"short name", 0, "ordune_new"},
                 {"longest name", GetParam() == TestEngine::SQLite ? 244u : 63u, "ordune_longest"}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.what);
        const std::string name = world->uniqueName("Plant", n.length);
        const std::string dsn = n.dsn;
        ScriptedMessages messages;
        ASSERT_TRUE(run(messages, world->request(name, world->creationScript(), dsn)))
            << ::testing::PrintToString(messages.texts());
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, created(name) + "Tables inserted into the database '" + name + "'\n\n'" +
                                              dsn + "' added to the System DSN list");
        EXPECT_EQ(messages.waits, std::vector<std::string>{"Running the script '" + world->creationScript() +
                                                            "' in the database '" + name + "'"});
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Information);
        EXPECT_EQ(messages.shown[0].title, "Database Creation Utility");
        EXPECT_NE(odbcIni().find("[" + dsn + "]\nDriver="), std::string::npos) << odbcIni();
        EXPECT_NE(odbcIni().find("Description=..to connect to VUX Database"), std::string::npos);
        const std::string password = world->request(name, "", "").passWord;
        if (!password.empty())
            EXPECT_EQ(odbcIni().find(password), std::string::npos);
        EXPECT_EQ(world->count(world->dsnConnectionString(dsn), "SELECT count(*) FROM tstables WHERE tableid <= 18"),
                  18);
        EXPECT_EQ(world->databasesNamed(name), std::vector<std::string>{name});
    }
}

// A name that differs only in letter case and blanks is the same database: the
// operator decides whether the script runs in it; the DSN reaches the
// database under the name it already has.
TEST_P(DbCreateRun, ExistingDatabaseInOtherLetterCaseIsFilledOnlyWhenTheOperatorSaysYes) {
    const std::string name = world->uniqueName("Plant");
    ScriptedMessages first;
    ASSERT_TRUE(run(first, world->request(name, "", ""))) << ::testing::PrintToString(first.texts());
    const std::string script = world->writeScript("extra.sql", "CREATE TABLE extra (id INTEGER);\n");
    std::string other = " " + automation::toUpper(name) + " ";

    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        dbcreatetest::resetOdbcIni();
        ScriptedMessages messages;
        messages.answers = {yes};
        auto request = world->request(std::string(automation::trimBlanks(other)), script, "ordune_existing");
        ASSERT_TRUE(run(messages, request)) << ::testing::PrintToString(messages.texts());
        ASSERT_EQ(messages.shown.size(), 2u);
        EXPECT_TRUE(messages.shown[0].question);
        EXPECT_EQ(messages.shown[0].title, "Database Creation");
        EXPECT_EQ(messages.shown[0].text, "Database '" + request.databaseName + "' already exists on Server '" +
                                              request.serverName +
                                              "'\n\nDo you still want to Create Tables in this Database?");
        const std::string tables = yes ? "Tables inserted into the database '" + request.databaseName + "'\n\n" : "";
        EXPECT_EQ(messages.shown[1].text, tables + "'ordune_existing' added to the System DSN list");
        EXPECT_EQ(world->databasesNamed(name), std::vector<std::string>{name});
        EXPECT_EQ(world->count(world->dsnConnectionString("ordune_existing"),
                               GetParam() == TestEngine::SQLite
                                   ? "SELECT count(*) FROM sqlite_master WHERE name = 'extra'"
                                   : "SELECT count(*) FROM pg_tables WHERE tablename = 'extra'"),
                  yes ? 1 : 0);
    }

    // Without an operator to ask, the existing database is left alone and no DSN is made.
    dbcreatetest::resetOdbcIni();
    const std::string before = odbcIni();
    ScriptedMessages headless(false);
    auto request = world->request(std::string(automation::trimBlanks(other)), script, "ordune_headless");
    EXPECT_FALSE(run(headless, request));
    EXPECT_EQ(headless.texts(), std::vector<std::string>{"Database Creation Failed Database '" + request.databaseName +
                                                         "' already exists on Server '" + request.serverName + "'" +
                                                         kNeverFilled});
    EXPECT_EQ(odbcIni(), before);
}

struct FailureCase {
    const char* name;
    std::string script;          // the script's text; empty: no script file at all
    bool emptyPath = false;      // PATH without the engine's tool
    bool wrongPassword = false;  // PostgreSQL only
    bool fifo = false;           // the script is a named pipe
    std::string message;         // what the message starts with; "<tool>" stands for the tool's name
    std::string detail;          // and what it holds further on
    // A database PostgreSQL made before the script failed stays; SQLite keeps none.
    bool postgresKeepsDatabase = false;
    bool sqliteOnly = false;
};

// A failure ends the run at once: the message names what failed, no summary
// follows, and no DSN is written.
TEST_P(DbCreateRun, FailuresAreReportedAndLeaveNoDsn) {
    const bool sqlite = GetParam() == TestEngine::SQLite;
    const std::string createdButFailed = sqlite ? "Database Creation Failed " : "Databse Created, but Table insertion failed ";
    const std::vector<FailureCase> cases = {
        {"failing script", "CREATE TABLE a (id INTEGER);\nCREATE TABLE a (id INTEGER);\nCREATE TABLE b (id INTEGER);\n",
         false, false, false, createdButFailed, "already exists", true},
        {"missing tool", "CREATE TABLE a (id INTEGER);\n", true, false, false,
         createdButFailed + "Could not locate the tool '<tool>')", "", true},
        {"missing script", "", false, false, false, "Database Creation Failed The script file '", "cannot be read"},
        {"named pipe as script", "", false, false, true, "Database Creation Failed The script file '",
         "is not a regular file"},
        {"wrong password", "CREATE TABLE a (id INTEGER);\n", false, true, false, "Database Creation Failed ", "password"},
        // The tool ends without an error before the script's end.
        {".quit before the end", "CREATE TABLE a (id INTEGER);\n.quit\nCREATE TABLE b (id INTEGER);\n", false, false,
         false, "Database Creation Failed The script file '", "was not run to its end", false, true},
        {"unclosed comment", "CREATE TABLE a (id INTEGER);\n/* the rest\nCREATE TABLE b (id INTEGER);\n", false, false,
         false, "Database Creation Failed The script file '", "was not run to its end", false, true},
        {"transaction left open", "BEGIN TRANSACTION;\nCREATE TABLE a (id INTEGER);\nINSERT INTO a VALUES (1);\n", false,
         false, false, "Database Creation Failed The script leaves a transaction open at its end", "", false, true},
        {"VACUUM", "CREATE TABLE a (id INTEGER);\nVACUUM;\n", false, false, false,
         "Database Creation Failed line 2: VACUUM cannot run in a script", "", false, true},
    };
    const std::string path = std::getenv("PATH");
    for (const FailureCase& c : cases) {
        if ((c.wrongPassword && sqlite) || (c.sqliteOnly && !sqlite))
            continue;  // a SQLite file has no login; psql has no dot commands
        SCOPED_TRACE(c.name);
        dbcreatetest::resetOdbcIni();
        const std::string before = odbcIni();
        const std::string name = world->uniqueName("Failing");
        std::string script = c.script.empty() ? world->dir().file(name + ".sql").string()
                                              : world->writeScript(name + ".sql", c.script);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(script.c_str(), 0600), 0);
        }
        const std::set<std::string> files = filesIn(world->dir().path());
        // "untouched" is in odbc.ini already: a failed run must not replace it.
        auto request = world->request(name, script, "untouched");
        if (c.wrongPassword)
            request.passWord = "not the password";
        if (c.emptyPath)
            ::setenv("PATH", world->dir().path().c_str(), 1);
        ScriptedMessages messages;
        const bool done = run(messages, request);
        ::setenv("PATH", path.c_str(), 1);

        EXPECT_FALSE(done);
        ASSERT_EQ(messages.shown.size(), 1u) << ::testing::PrintToString(messages.texts());
        std::string expected = c.message;
        if (const auto at = expected.find("<tool>"); at != std::string::npos)
            expected.replace(at, 6, tool());
        EXPECT_EQ(messages.shown[0].text.substr(0, expected.size()), expected) << messages.shown[0].text;
        EXPECT_NE(messages.shown[0].text.find(c.detail, expected.size()), std::string::npos) << messages.shown[0].text;
        EXPECT_EQ(messages.shown[0].title, "Database Creation Utility");
        EXPECT_EQ(odbcIni(), before);
        EXPECT_EQ(world->databasesNamed(name).size(), c.postgresKeepsDatabase && !sqlite ? 1u : 0u);
        if (sqlite) {
            EXPECT_EQ(filesIn(world->dir().path()), files) << "nothing is left behind in the folder";
        }
    }
}

// A script that fails in an existing database leaves it as it was; after a
// failed new SQLite database a second try starts afresh.
TEST_P(DbCreateRun, FailingScriptLeavesAnExistingDatabaseAsItWasAndASecondTryStartsAfresh) {
    const std::string name = world->uniqueName("Kept");
    const std::string failing =
        world->writeScript("failing.sql", "CREATE TABLE b (id INTEGER);\nINSERT INTO nowhere VALUES (1);\n");
    const std::string good = world->writeScript("good.sql", "CREATE TABLE a (id INTEGER);\n");
    const std::string tables = GetParam() == TestEngine::SQLite
                                   ? "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('a', 'b', 'c')"
                                   : "SELECT count(*) FROM pg_tables WHERE tablename IN ('a', 'b', 'c')";

    const bool sqlite = GetParam() == TestEngine::SQLite;
    ScriptedMessages failed;
    EXPECT_FALSE(run(failed, world->request(name, failing, "")));
    EXPECT_EQ(world->databasesNamed(name).size(), sqlite ? 0u : 1u);

    // Again with a good script: SQLite makes the database anew without asking.
    ScriptedMessages made;
    made.answers = {true};
    ASSERT_TRUE(run(made, world->request(name, good, "ordune_kept"))) << ::testing::PrintToString(made.texts());
    EXPECT_EQ(made.shown.front().question, !sqlite);

    // A script that fails, ends early, or ends its transactions its own way in
    // the existing database (answer Yes) leaves it as it was, on SQLite the
    // same file byte for byte; an error names the script's own line and holds
    // no text of the run's own.
    const std::filesystem::path file = world->dir().file(name + ".db");
    const struct {
        const char* what;
        std::string script;
        std::string detail;
        std::optional<TestEngine> only;
    } scripts[] = {
        {"failing statement", failing, sqlite ? "near line 2:" : ":2: ERROR:", std::nullopt},
        {".quit before the end",
         world->writeScript("quit.sql", "CREATE TABLE b (id INTEGER);\n.quit\nCREATE TABLE c (id INTEGER);\n"),
         "was not run to its end", TestEngine::SQLite},
        {"unclosed comment", world->writeScript("comment.sql", "CREATE TABLE b (id INTEGER);\n/* and the rest\n"),
         "was not run to its end", TestEngine::SQLite},
        {"unclosed quote", world->writeScript("quote.sql", "CREATE TABLE b (id INTEGER);\nSELECT 'and the rest;\n"),
         "unrecognized token", TestEngine::SQLite},
        {".bail off and an error",
         world->writeScript("bail.sql", "CREATE TABLE b (id INTEGER);\n.bail off\nCREATE TABLE a (id INTEGER);\n"
                                        "CREATE TABLE c (id INTEGER);\n"),
         "near line 3: table a already exists", TestEngine::SQLite},
        {"COMMIT in the middle",
         world->writeScript("commit.sql", "CREATE TABLE b (id INTEGER);\nCOMMIT;\nCREATE TABLE c (id INTEGER);\n"),
         "near line 2: cannot commit", TestEngine::SQLite},
        {"ROLLBACK in the middle",
         world->writeScript("rollback.sql", "CREATE TABLE b (id INTEGER);\nROLLBACK;\nCREATE TABLE c (id INTEGER);\n"),
         "near line 2: cannot rollback", TestEngine::SQLite},
        {"own transaction committed, then an error",
         world->writeScript("own.sql", "BEGIN;\nCREATE TABLE b (id INTEGER);\nCOMMIT;\nINSERT INTO nowhere VALUES (1);\n"),
         "near line 4:", TestEngine::SQLite},
        {"own transaction rolled back, then an error",
         world->writeScript("undone.sql", "BEGIN;\nCREATE TABLE b (id INTEGER);\nROLLBACK;\n"
                                          "CREATE TABLE c (id INTEGER);\nINSERT INTO nowhere VALUES (1);\n"),
         "near line 5:", TestEngine::SQLite},
        {"transaction left open (a dump cut short before its COMMIT)",
         world->writeScript("cut.sql", "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\nCREATE TABLE b (id INTEGER);\n"
                                       "INSERT INTO b VALUES (1);"),
         "The script leaves a transaction open at its end", TestEngine::SQLite},
        {"savepoint left open",
         world->writeScript("savepoint.sql", "SAVEPOINT s;\nCREATE TABLE b (id INTEGER);\n"),
         "The script leaves a transaction open at its end", TestEngine::SQLite},
        {"VACUUM", world->writeScript("vacuum.sql", "CREATE TABLE b (id INTEGER);\n\n  vacuum ;\n"),
         "line 3: VACUUM cannot run in a script", TestEngine::SQLite},
        {"ATTACH", world->writeScript("attach.sql", "CREATE TABLE b (id INTEGER);\nATTACH 'vacuum.db' AS vacuum;\n"),
         "line 2: cannot run ATTACH in safe mode", TestEngine::SQLite},
        {"\\q before the end", world->writeScript("q.sql", "CREATE TABLE b (id INTEGER);\n\\q\n"),
         "was not run to its end", TestEngine::PostgreSQL},
    };
    for (const auto& s : scripts) {
        if (s.only && *s.only != GetParam())
            continue;
        SCOPED_TRACE(s.what);
        // Taken anew each time: the test's own reading switches the file to WAL.
        const std::string bytes = sqlite ? dbcreatetest::readFile(file) : "";
        const ino_t inode = sqlite ? inodeOf(file) : 0;
        const std::set<std::string> files = filesIn(world->dir().path());
        ScriptedMessages again;
        again.answers = {true};
        EXPECT_FALSE(run(again, world->request(name, s.script, "")));
        ASSERT_EQ(again.shown.size(), 2u) << ::testing::PrintToString(again.texts());
        EXPECT_EQ(again.shown[1].text.rfind("Database Creation Failed ", 0), 0u) << again.shown[1].text;
        EXPECT_NE(again.shown[1].text.find(s.detail), std::string::npos) << again.shown[1].text;
        EXPECT_EQ(again.shown[1].text.find("ordune"), std::string::npos) << again.shown[1].text;
        if (sqlite) {
            EXPECT_TRUE(dbcreatetest::readFile(file) == bytes) << "the file is unchanged byte for byte";
            EXPECT_EQ(inodeOf(file), inode);
            EXPECT_EQ(filesIn(world->dir().path()), files) << "no copy is left";
        }
        EXPECT_EQ(world->count(world->dsnConnectionString("ordune_kept"), tables), 1)
            << "only a, made by the good script";
    }
}

// A script that succeeds in an existing SQLite database changes the file in
// place: it keeps its inode, mode and hard links.
TEST(DbCreateRunSqlite, ScriptInAnExistingDatabaseKeepsTheFileItsModeAndItsLinks) {
    dbcreatetest::resetOdbcIni();
    EngineWorld world(TestEngine::SQLite);
    const std::filesystem::path file = existingSqliteDatabase(world, "Linked");
    ASSERT_FALSE(file.empty());
    const std::filesystem::path link = world.dir().file("link.db");
    std::filesystem::create_hard_link(file, link);
    std::filesystem::permissions(file, std::filesystem::perms(0640));
    const ino_t inode = inodeOf(file);

    ScriptedMessages again;
    again.answers = {true};
    ASSERT_TRUE(clsDbCreate(again).OrduneAndDSN(world.request(
        "Linked", world.writeScript("b.sql", "BEGIN;\nCREATE TABLE b (id INTEGER);\nCOMMIT;\n"), "ordune_linked")))
        << ::testing::PrintToString(again.texts());
    EXPECT_EQ(inodeOf(file), inode);
    EXPECT_EQ(std::filesystem::hard_link_count(file), 2u);
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(world.count(world.dsnConnectionString("ordune_linked"),
                          "SELECT count(*) FROM sqlite_master WHERE name IN ('a', 'b')"),
              2);
}

// A database the run made whose DSN could not be registered afterwards (here
// odbc.ini turned read-only while the script ran) stays, and the failure
// says so and what to do with it.
TEST(DbCreateRunSqlite, DatabaseWhoseDsnCouldNotBeRegisteredIsNamedWithWhatToDo) {
    dbcreatetest::resetOdbcIni();
    const std::filesystem::path ini = dbcreatetest::odbcIniPath();
    EngineWorld world(TestEngine::SQLite);
    ScriptedMessages messages;
    messages.onWait = [&](dbcreate::Waiting kind) {
        if (kind == dbcreate::Waiting::ForTool)
            std::filesystem::permissions(ini, std::filesystem::perms(0444));
        return true;
    };
    const auto request =
        world.request("Stays", world.writeScript("a.sql", "CREATE TABLE a (id INTEGER);\n"), "ordune_stays");
    EXPECT_FALSE(clsDbCreate(messages).OrduneAndDSN(request));
    std::filesystem::permissions(ini, std::filesystem::perms(0644));
    EXPECT_EQ(messages.texts(),
              (std::vector<std::string>{
                  "System DSN Creation Failed. The DSN file cannot be written: '" + ini.string() +
                      "' may not be written by this user\n\nThe database 'Stays' stays on the Server '" +
                      request.serverName + "' without this DSN: register the DSN from the dialog with only \"Create "
                      "DSN\" checked, or remove the database.",
                  "Database 'Stays' created on the Server '" + request.serverName +
                      "'\n\nTables inserted into the database 'Stays'\n\n"}));
    EXPECT_TRUE(std::filesystem::exists(world.dir().file("Stays.db")));
    EXPECT_EQ(dbcreatetest::readFile(ini).find("ordune_stays"), std::string::npos);
}

// Another program that opens odbc.ini for writing just after the run wrote
// its DSN, and holds it, keeps the run from checking the DSN: the failure
// says the DSN was written and could not be confirmed, not that nothing was
// written or that the database is left without it.
TEST(DbCreateRunSqlite, FileHeldOpenAfterTheDsnWasWrittenIsReportedAsUnconfirmed) {
    dbcreatetest::resetOdbcIni();
    const std::filesystem::path ini = dbcreatetest::odbcIniPath();
    {
        const int fd = ::open(ini.c_str(), O_RDONLY | O_CLOEXEC);
        const bool granted = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
        ::close(fd);
        if (!granted)
            GTEST_SKIP() << "no read lease on " << ini << ": a held file is not seen there";
    }
    EngineWorld world(TestEngine::SQLite);
    dbcreatetest::WriterHoldingOdbcIni writer("ordune_heldafter");
    ScriptedMessages messages;
    const auto request =
        world.request("HeldAfter", world.writeScript("a.sql", "CREATE TABLE a (id INTEGER);\n"), "ordune_heldafter");
    EXPECT_FALSE(clsDbCreate(messages).OrduneAndDSN(request));
    ASSERT_TRUE(writer.waitHeld());
    const std::vector<std::string> texts = messages.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(),
              "System DSN Creation Failed. 'ordune_heldafter' was written into the DSN file '" + ini.string() +
                  "', but could not be confirmed there afterwards: The DSN file '" + ini.string() +
                  "' was held open for writing by another program for 30 seconds. Look for the section "
                  "[ordune_heldafter] in the file: when another program's write dropped it, register the DSN again.");
    EXPECT_NE(dbcreatetest::readFile(ini).find("[ordune_heldafter]\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(world.dir().file("HeldAfter.db")));
}

// What another program commits to an existing database while the script
// runs on its copy is not overwritten by the copy: the run is refused and
// the database keeps that change and nothing of the script.
TEST(DbCreateRunSqlite, AChangeAnotherProgramCommitsWhileTheScriptRunsIsKept) {
    dbcreatetest::resetOdbcIni();
    EngineWorld world(TestEngine::SQLite);
    const std::filesystem::path file = existingSqliteDatabase(world, "Shared");
    ASSERT_FALSE(file.empty());
    const std::string local = testsupport::sqliteConnectionString(file);
    const std::string script =
        world.writeScript("b.sql", "CREATE TABLE b (id INTEGER);\nCREATE TABLE c (id INTEGER);\n");

    ScriptedMessages again;
    again.answers = {true};
    // The tool runs on the copy by now: another program commits to the database.
    bool changed = false;
    again.onWait = [&](dbcreate::Waiting kind) {
        if (kind == dbcreate::Waiting::ForTool && !changed) {
            db::Connection other;
            other.Open(local);
            other.Execute("INSERT INTO a VALUES (7)");
            changed = true;
        }
        return true;
    };
    EXPECT_FALSE(clsDbCreate(again).OrduneAndDSN(world.request("Shared", script, "ordune_shared")));
    const std::vector<std::string> texts = again.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find("another program changed it while the script ran on its copy"), std::string::npos)
        << texts.back();
    ASSERT_TRUE(changed);
    EXPECT_EQ(world.count(local, "SELECT count(*) FROM a WHERE id = 7"), 1);
    EXPECT_EQ(world.count(local, "SELECT count(*) FROM sqlite_master WHERE name IN ('b', 'c')"), 0);
}

// The run takes an existing database's write lock before it compares the
// version and holds it to the end of the write-back: a transaction another
// program began while the script ran and commits while the run waits for the
// lock is never overwritten. A reader of a rollback-journal database holds
// the run back, which says so and waits until it ends or the operator
// cancels.
TEST(DbCreateRunSqlite, AnotherProgramsTransactionBegunDuringTheScriptIsNeverLost) {
    const struct {
        const char* what;
        std::string begin;  // what the other program does while the script runs
        bool cancel;        // the operator cancels the wait for the lock
        bool done;
        std::string message;
    } cases[] = {
        {"writer commits while the run waits", "BEGIN IMMEDIATE; INSERT INTO a VALUES (7);", false, false,
         "another program changed it while the script ran on its copy"},
        {"reader of a rollback journal, cancelled", "PRAGMA journal_mode=DELETE; BEGIN; SELECT count(*) FROM a;", true,
         false, "The run was cancelled while waiting for another program to finish with the database file"},
        {"reader of a rollback journal ends", "PRAGMA journal_mode=DELETE; BEGIN; SELECT count(*) FROM a;", false, true,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dbcreatetest::resetOdbcIni();
        EngineWorld world(TestEngine::SQLite);
        const std::filesystem::path file = existingSqliteDatabase(world, "Shared");
        ASSERT_FALSE(file.empty());
        const std::string local = testsupport::sqliteConnectionString(file);
        const std::string script =
            world.writeScript("b.sql", "CREATE TABLE b (id INTEGER);\nCREATE TABLE c (id INTEGER);\n");
        const std::set<std::string> files = filesIn(world.dir().path());

        std::unique_ptr<dbcreatetest::OtherProgram> other;
        bool waitedForDatabase = false;
        ScriptedMessages again;
        again.answers = {true};
        again.onWait = [&](dbcreate::Waiting kind) {
            if (kind == dbcreate::Waiting::ForTool && !other) {
                other = std::make_unique<dbcreatetest::OtherProgram>(file);
                EXPECT_TRUE(other->send(c.begin));
            }
            if (kind != dbcreate::Waiting::ForDatabase || waitedForDatabase)
                return true;
            waitedForDatabase = true;
            if (c.cancel)
                return false;
            EXPECT_TRUE(other->send("COMMIT;"));
            return true;
        };
        EXPECT_EQ(clsDbCreate(again).OrduneAndDSN(world.request("Shared", script, "ordune_shared")), c.done);
        other.reset();
        EXPECT_TRUE(waitedForDatabase);
        const std::vector<std::string> texts = again.texts();
        ASSERT_FALSE(texts.empty());
        if (!c.done) {
            EXPECT_NE(texts.back().find(c.message), std::string::npos) << texts.back();
            EXPECT_EQ(world.count(local, "SELECT count(*) FROM sqlite_master WHERE name IN ('b', 'c')"), 0);
        } else {
            EXPECT_NE(texts.back().find("Tables inserted"), std::string::npos) << texts.back();
            EXPECT_EQ(world.count(local, "SELECT count(*) FROM sqlite_master WHERE name IN ('b', 'c')"), 2);
        }
        if (c.begin.find("INSERT") != std::string::npos)
            EXPECT_EQ(world.count(local, "SELECT count(*) FROM a WHERE id = 7"), 1) << "the other program's row";
        EXPECT_NE(std::find(again.waits.begin(), again.waits.end(),
                            "Waiting for another program to finish with the database file '" + file.string() + "'"),
                  again.waits.end());
        EXPECT_EQ(filesIn(world.dir().path()), files) << "no copy is left";
    }
}

// A script on an existing database runs on a copy, written back through a
// journal as large as the database: a folder without room for both refuses
// the run before the copy, naming what is free and what is needed.
TEST(DbCreateRunSqlite, FolderWithoutRoomForTheCopyAndItsJournalIsRefusedBeforeTheCopy) {
    dbcreatetest::resetOdbcIni();
    EngineWorld world(TestEngine::SQLite);
    const std::filesystem::path small = world.dir().file("small");
    std::filesystem::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m") != 0)
        GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(errno);
    struct Unmount {
        std::filesystem::path folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } unmount{small};
    const std::filesystem::path file = small / "Big.db";
    {
        dbcreatetest::OtherProgram maker(file);
        ASSERT_TRUE(maker.send("CREATE TABLE a (x BLOB); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                               "FROM c WHERE i < 800) INSERT INTO a SELECT randomblob(1000) FROM c;"));
    }
    const std::string bytes = dbcreatetest::readFile(file);
    const std::set<std::string> files = filesIn(small);
    dbcreate::DbCreateRequest request =
        world.request("Big", world.writeScript("b.sql", "CREATE TABLE b (id INTEGER);\n"), "");
    request.serverName = small.string();
    ScriptedMessages messages;
    messages.answers = {true};
    EXPECT_FALSE(clsDbCreate(messages).OrduneAndDSN(request));
    const std::vector<std::string> texts = messages.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find("MB free; a script in the existing database needs about 2 MB there"),
              std::string::npos)
        << texts.back();
    EXPECT_EQ(filesIn(small), files) << "no copy was begun";
    EXPECT_TRUE(dbcreatetest::readFile(file) == bytes);
}

const std::string kGuardChanged = "The script may not change the run's guard (a temporary table of the run's own)";

// A statement on the run's guard table (%I), which the script finds through
// the catalog and runs as dynamic SQL.
std::string onTheGuard(const std::string& statement) {
    return "DO $$ BEGIN EXECUTE (SELECT format('" + statement + "', relname) FROM pg_class WHERE relname LIKE "
           "'ordune\\_guard\\_%' AND relkind = 'r' AND pg_table_is_visible(oid)); END $$;\n";
}

// psql runs the script in one transaction that only the run's end commits:
// nothing stays of a script that fails or ends early; the message is the
// script's own. MISSING names a file that is not there.
TEST(DbCreateRunPostgres, ScriptThatFailsOrEndsEarlyLeavesNoTableBehind) {
    SYNC_REQUIRE_POSTGRES();
    const struct {
        const char* what;
        std::string script;
        std::vector<std::string> details;
        std::vector<std::string> notSaid = {};  // the run's verdicts that the script only forged
        const char* clientEncoding = nullptr;   // the user's PGCLIENTENCODING
    } scripts[] = {
        {"failing statement", "CREATE TABLE kept (id INTEGER);\nSELECT nonsense FROM nowhere;\n", {":2: ERROR:", "nowhere"}},
        {"\\q before the end", "CREATE TABLE kept (id INTEGER);\n\\q\nCREATE TABLE later (id INTEGER);\n",
         {"was not run to its end"}},
        {"\\quit before the end", "CREATE TABLE kept (id INTEGER);\n\\quit\n", {"was not run to its end"}},
        {"\\copy from a missing file",
         "CREATE TABLE kept (id INTEGER);\n\\set ON_ERROR_STOP on\n\\copy kept FROM 'MISSING.csv'\n"
         "CREATE TABLE later (id INTEGER);\n",
         {":3: error: ", "MISSING.csv: No such file or directory"}},
        {"a script for SQLite", "CREATE TABLE kept (id INTEGER);\nCREATE TABLE later (flag tinyint);\n",
         {"type \"tinyint\" does not exist", "Is the script written for another engine?"}},
        // The guard is the run's, found through the catalog: the script is told
        // it touched it, not that it ended a transaction.
        {"the run's guard dropped", "CREATE TABLE kept (id INTEGER);\nDISCARD TEMP;\n", {kGuardChanged}},
        {"the run's guard renamed",
         "CREATE TABLE kept (id INTEGER);\n" + onTheGuard("ALTER TABLE pg_temp.%I RENAME TO moved"), {kGuardChanged}},
        {"the run's guard emptied",
         "CREATE TABLE kept (id INTEGER);\n" + onTheGuard("DELETE FROM pg_temp.%I"), {kGuardChanged}},
        // The guard's name gives away the token of the run's names; the lines
        // psql writes for the run carry another, so a notice with line breaks
        // forges none of them, and the database stays as after any failure.
        {"the run's lines forged with the guard's token",
         "CREATE TABLE kept (id INTEGER);\n"
         "DO $$ DECLARE t text := (SELECT substr(relname, 14) FROM pg_class WHERE relname LIKE "
         "'ordune\\_guard\\_%' AND relkind = 'r' AND pg_table_is_visible(oid)); BEGIN RAISE NOTICE "
         "E'forged\\nordune-refused-connection-%\\nordune-refused-transaction-end-%\\nordune-refused-guard-change-%"
         "\\nordune-refused-errors-%\\nordune-transaction-% 1', t, t, t, t, t; END $$;\n"
         "SELECT nonsense FROM nowhere;\n",
         {":3: ERROR:", "nowhere"},
         {"(\\connect)", "(ROLLBACK or COMMIT)", kGuardChanged, "nothing of it was kept", "was removed"}},
        // psql reads the script as the check does, not in the user's BIG5,
        // where the backslash after \xa4 is part of a character and the
        // statement after the string would run.
        {"the user's client encoding BIG5",
         "CREATE TABLE kept (id INTEGER);\nSELECT E'\xa4\\' ; CREATE TABLE later (id INTEGER); -- ';\n",
         {":2: ERROR:", "invalid byte sequence"}, {}, "BIG5"},
    };
    for (const auto& s : scripts) {
        SCOPED_TRACE(s.what);
        dbcreatetest::resetOdbcIni();
        const std::string before = dbcreatetest::readFile(dbcreatetest::odbcIniPath());
        EngineWorld world(TestEngine::PostgreSQL);
        const std::string name = world.uniqueName("Half");
        const std::string missing = world.dir().file("missing").string();
        // As bytes: a script may hold some that are no UTF-8.
        std::string text = s.script;
        if (const auto at = text.find("MISSING"); at != std::string::npos)
            text.replace(at, 7, missing);
        const QByteArray userEncoding = qgetenv("PGCLIENTENCODING");
        if (s.clientEncoding)
            qputenv("PGCLIENTENCODING", s.clientEncoding);
        ScriptedMessages messages;
        EXPECT_FALSE(clsDbCreate(messages).OrduneAndDSN(
            world.request(name, world.writeScript("half.sql", text), "ordune_half")));
        if (userEncoding.isNull())
            qunsetenv("PGCLIENTENCODING");
        else
            qputenv("PGCLIENTENCODING", userEncoding);
        ASSERT_EQ(messages.shown.size(), 1u);
        const std::string& shown = messages.shown[0].text;
        EXPECT_EQ(shown.rfind("Databse Created, but Table insertion failed ", 0), 0u) << shown;
        for (std::string detail : s.details) {
            if (const auto at = detail.find("MISSING"); at != std::string::npos)
                detail.replace(at, 7, missing);
            EXPECT_NE(shown.find(detail), std::string::npos) << detail << " in\n" << shown;
        }
        for (const std::string& verdict : s.notSaid)
            EXPECT_EQ(shown.find(verdict), std::string::npos) << verdict << " in\n" << shown;
        if (s.notSaid.empty())
            EXPECT_EQ(shown.find("ordune"), std::string::npos) << "no text of the run's own: " << shown;
        const QStringList lines = QString::fromStdString(shown).split('\n');
        EXPECT_EQ(lines.filter(QRegularExpression("^LINE [0-9]+: ")).size(),
                  lines.filter(QRegularExpression("^ *\\^$")).size())
            << "no caret without the line it points into: " << shown;
        EXPECT_EQ(world.count(testsupport::postgresConnectionString(name),
                              "SELECT count(*) FROM pg_tables WHERE tablename IN ('kept', 'later')"),
                  0)
            << "nothing committed";
        EXPECT_EQ(dbcreatetest::readFile(dbcreatetest::odbcIniPath()), before);
    }
}

// A script runs SQL and the meta-commands SQL needs, in the run's one
// transaction. What would start a program, write a file, change the run's
// safety settings, end its transaction, open a session of its own, or hide
// SQL in a variable is refused before the database is made, naming the line,
// also inside a file the script includes: nothing runs (no MARK file), nothing
// is made. DIR names the script's folder.
TEST(DbCreateRunPostgres, ScriptsThatWouldEscapeTheRunAreRefusedBeforeAnythingRuns) {
    SYNC_REQUIRE_POSTGRES();
    const std::string program = "; a script run here runs SQL and starts no program";
    const std::string ownVariable = ": names without a lower-case letter are psql's own, whose settings the run keeps";
    const std::string mayNotUse = ", which a script run here may not use: it may use \\if, \\elif, \\else, \\endif, "
                                  "\\echo, \\qecho, \\warn, \\set, \\unset, \\copy, \\i, \\ir, \\g, \\gx and \\q";
    const struct {
        const char* what;
        std::string line2;  // after "CREATE TABLE kept (id INTEGER);"
        std::string fault;
    } cases[] = {
        {"shell escape", "\\! touch MARK", "starts a program on line 2 (\\!)" + program},
        {"backticks in \\set", "\\set x `touch MARK`", "starts a program on line 2 (a `command` in the arguments of \\set)" + program},
        {"backticks in \\echo", "\\echo a `touch MARK`", "starts a program on line 2 (a `command` in the arguments of \\echo)" + program},
        {"backticks in \\if", "\\if `touch MARK`\n\\endif", "starts a program on line 2 (a `command` in the arguments of \\if)" + program},
        {"\\copy from a program", "\\copy kept from program 'touch MARK'", "starts a program on line 2 (\\copy ... program)" + program},
        {"\\copy to a program", "\\copy (SELECT 1) TO PROGRAM 'touch MARK'", "starts a program on line 2 (\\copy ... program)" + program},
        {"\\copy from a program quoted without a blank", "\\copy kept from program'touch MARK'",
         "starts a program on line 2 (\\copy ... program)" + program},
        // Without standard strings psql reads the query's '\' ) ... ' as one string.
        {"\\copy whose query psql reads otherwise without standard strings",
         "SET standard_conforming_strings = off;\n\\copy (SELECT '\\' ) TO STDOUT x ') FROM PROGRAM 'touch MARK'",
         "uses \\copy on line 3 in a form the run cannot read; nothing of it is known"},
        // Only COPY table FROM STDIN reads data lines: the lines after this one are commands.
        {"COPY of a query from a table named stdin, then a shell escape",
         "CREATE TEMPORARY TABLE stdin (a integer);\nCOPY (SELECT a FROM stdin) TO STDOUT;\n\\! touch MARK",
         "starts a program on line 4 (\\!)" + program},
        // psql sends the procedure whole at END; and runs \o before it: no data follows the COPY.
        {"COPY ... FROM STDIN within a BEGIN ATOMIC body",
         "CREATE PROCEDURE p() LANGUAGE sql BEGIN ATOMIC SELECT 1; COPY kept FROM stdin;\n\\o MARK\nEND;",
         "holds a COPY ... FROM STDIN on line 2 within a BEGIN ... END block (from line 2), whose data lines "
         "cannot be told beforehand"},
        // The data of a COPY joined by \; follows the line on which psql sends it.
        {"COPY joined by \\; to a statement sent later", "COPY kept FROM stdin \\;\n\\o MARK\nSELECT 1;",
         "uses \\o on line 3" + mayNotUse},
        // psql reads 1e as one word, and '\' as a whole string after it.
        {"1e'...' read by psql as 1e and a plain string", "SELECT 1e'\\' \\! touch MARK #';",
         "holds a number followed directly by a letter on line 2 (such as 1e'...'), which psql versions read "
         "differently: put a blank between them"},
        {"COPY ... PROGRAM on the server", "COPY kept FROM\n  PROGRAM 'touch MARK';",
         "starts a program on line 2 (COPY ... PROGRAM, on the server)" + program},
        {"\\g to a pipe", "SELECT 1 \\g |touch MARK", "starts a program on line 2 (\\g |)" + program},
        {"\\o to a pipe", "\\o |touch MARK", "starts a program on line 2 (\\o |)" + program},
        {"\\w to a pipe", "\\w | touch MARK", "starts a program on line 2 (\\w |)" + program},
        {"\\setenv", "\\setenv PAGER 'touch MARK'", "uses \\setenv on line 2" + mayNotUse},
        {"\\o to a file", "\\o MARK", "uses \\o on line 2" + mayNotUse},
        {"\\g to a file", "SELECT 1 \\g MARK", "uses \\g with an argument on line 2 (a file or options), which a script "
                                                "run here may not use"},
        {"\\copy to a file", "\\copy kept to 'MARK'", "writes a file on line 2 (\\copy ... to a file); a script run here writes none"},
        {"\\connect", "\\connect postgres", "uses \\connect on line 2" + mayNotUse},
        {"\\gexec", "SELECT 'COMMIT' \\gexec", "uses \\gexec on line 2" + mayNotUse},
        {"\\gset", "SELECT false AS \"ON_ERROR_STOP\" \\gset", "uses \\gset on line 2" + mayNotUse},
        {"ON_ERROR_STOP off", "\\set ON_ERROR_STOP off",
         "sets ON_ERROR_STOP on line 2 to another value than the run's (on), which the run keeps"},
        {"ON_ERROR_ROLLBACK on", "\\set ON_ERROR_ROLLBACK on",
         "sets ON_ERROR_ROLLBACK on line 2 to another value than the run's (off), which the run keeps"},
        {"AUTOCOMMIT on", "\\set AUTOCOMMIT on",
         "sets AUTOCOMMIT on line 2 to another value than the run's (off), which the run keeps"},
        {"error code reset", "SELECT nonsense FROM nowhere;\n\\set LAST_ERROR_SQLSTATE 00000",
         "sets the variable LAST_ERROR_SQLSTATE on line 3" + ownVariable},
        {"ON_ERROR_STOP unset", "\\unset ON_ERROR_STOP", "unsets the variable ON_ERROR_STOP on line 2" + ownVariable},
        {"client encoding BIG5", "SET client_encoding = 'BIG5';",
         "changes the client encoding on line 2, in which psql would read the rest of the script"},
        {"client encoding in a form other than plain words", "SET NAMES E'UTF8';",
         "changes the client encoding on line 2, in which psql would read the rest of the script"},
        {"COMMIT", "COMMIT;", "ends the transaction it runs in on line 2 (COMMIT), which only the run ends"},
        {"the run's guard marked, then COMMIT", "UPDATE pg_temp.ordune_guard SET reached = true;\nCOMMIT;",
         "ends the transaction it runs in on line 3 (COMMIT), which only the run ends"},
        // psql drops the skipped branch's "SELECT (" and sends the COMMIT.
        {"COMMIT after a statement begun in a skipped branch", "\\if false\nSELECT (\n\\endif\nCOMMIT;",
         "leaves a statement unfinished at \\endif on line 4 (from line 3): end each statement before \\if, "
         "\\elif, \\else and \\endif"},
        {"END after another statement", "SELECT 1 \\;\n  end;", "ends the transaction it runs in on line 3 (END), which only the run ends"},
        // psql sends both at once (its BEGIN ... END of a routine); only BEGIN ATOMIC's END is no COMMIT.
        {"END after a function named begin", "CREATE FUNCTION begin() RETURNS int LANGUAGE sql RETURN 1; END;",
         "ends the transaction it runs in on line 2 (END), which only the run ends"},
        {"ROLLBACK AND CHAIN", "ROLLBACK AND CHAIN;", "ends the transaction it runs in on line 2 (ROLLBACK), which only the run ends"},
        {"PREPARE TRANSACTION", "/* held */ PREPARE TRANSACTION 'held';",
         "ends the transaction it runs in on line 2 (PREPARE TRANSACTION), which only the run ends"},
        {"COMMIT from a variable", "\\set c COMMIT\n:c;",
         "uses the value of the variable c as SQL on line 3 (:c), which psql would read again as script text: "
         "write :'c' for a literal or :\"c\" for a name"},
        {"a meta-command from a variable", "\\set c '\\\\! touch MARK'\nSELECT 1; :c",
         "uses the value of the variable c as SQL on line 3 (:c), which psql would read again as script text: "
         "write :'c' for a literal or :\"c\" for a name"},
        {"a string read otherwise without standard strings", "SET standard_conforming_strings = off;\n"
                                                             "SELECT '\\'' \\! touch MARK ''';",
         "holds a string on line 3 whose end depends on standard_conforming_strings (a backslash before a quote): "
         "write it as E'...' with \\\\ for a backslash"},
        // psql would read the run's closing lines into them and name a line the script does not have.
        {"unclosed quote", "SELECT 'unclosed;", "leaves a quoted string open at its end (from line 2)"},
        {"unclosed quoted name", "SELECT 1 AS \"unclosed;", "leaves a quoted name open at its end (from line 2)"},
        {"unclosed comment", "SELECT 1;\n/* and the rest", "leaves a comment open at its end (from line 3)"},
        {"unclosed dollar quote", "DO $body$ BEGIN", "leaves a dollar-quoted string open at its end (from line 2)"},
        {"unclosed parenthesis", "SELECT (1,\n  2", "leaves a parenthesis open at its end (from line 2)"},
        {"an include that escapes", "\\i inc.sql",
         "includes the file 'DIR/inc.sql' on line 2, which starts a program on line 2 (\\!)" + program},
        // psql takes link/.. out of the name: it reads inc.sql beside the script,
        // not the harmless deep/inc.sql the link's target's parent holds.
        {"an include through a link and ..", "\\i link/../inc.sql",
         "includes the file 'DIR/inc.sql' on line 2, which starts a program on line 2 (\\!)" + program},
        {"an include of a missing file", "\\ir none.sql",
         "includes the file 'DIR/none.sql' on line 2, which cannot be read as a file"},
        {"an include named by a variable", "\\set f inc.sql\n\\i :f",
         "includes a file on line 3 that the run cannot tell beforehand (a variable, ~ or its own input): give its path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dbcreatetest::resetOdbcIni();
        const std::string before = dbcreatetest::readFile(dbcreatetest::odbcIniPath());
        EngineWorld world(TestEngine::PostgreSQL);
        const std::string name = world.uniqueName("Escape");
        const std::string mark = world.dir().file("MARK").string();
        world.writeScript("inc.sql", "SELECT 1;\n\\! touch " + mark + "\n");
        std::filesystem::create_directories(world.dir().file("deep/inner"));
        world.writeScript("deep/inc.sql", "SELECT 1;\n");
        std::filesystem::create_directory_symlink("deep/inner", world.dir().file("link"));
        QString text = QString::fromStdString("CREATE TABLE kept (id INTEGER);\n" + c.line2 + "\n");
        text.replace("MARK", QString::fromStdString(mark));
        const std::string script = world.writeScript("escape.sql", text.toStdString());
        QString fault = QString::fromStdString(c.fault);
        fault.replace("DIR", QString::fromStdString(world.dir().path().string()));
        ScriptedMessages messages;
        EXPECT_FALSE(clsDbCreate(messages).OrduneAndDSN(world.request(name, script, "ordune_escape")));
        EXPECT_EQ(messages.texts(), std::vector<std::string>{"Database Creation Failed The script file '" + script +
                                                             "' " + fault.toStdString() + "; nothing was run"});
        EXPECT_FALSE(std::filesystem::exists(mark)) << "nothing was run";
        EXPECT_TRUE(world.databasesNamed(name).empty()) << "refused before the database was made";
        EXPECT_EQ(dbcreatetest::readFile(dbcreatetest::odbcIniPath()), before);
    }
}

// Once a script switches the client encoding to BIG5, psql reads the
// backslash after a character beyond ASCII into that character: a COMMIT (or
// ROLLBACK) the check takes for a string's text reaches the server, after the
// script let the run's guard pass. The run tells its own transaction from the
// one psql begins after it, or the server tells that the run's transaction
// was committed (when the script stops before the run's closing commands),
// and fails; as part of the script's work may have been committed, a
// database the run made is dropped, while an existing one the operator chose
// to fill stays with what was committed in it. SCRIPT names the script.
TEST(DbCreateRunPostgres, CommitPastTheCheckFailsTheRunAndDropsTheDatabaseItMade) {
    SYNC_REQUIRE_POSTGRES();
    const std::string ended = "The script may not end the transaction it runs in (ROLLBACK or COMMIT)";
    const struct {
        const char* what;
        std::string statement;  // the one psql reads past the check
        std::string after;      // the script's lines after it
        bool existing;          // made by an earlier run, filled from the dialog
        std::string told;       // what the script's failure is
    } cases[] = {
        {"COMMIT in a new database", "COMMIT", "", false, ended},
        {"ROLLBACK in a new database", "ROLLBACK", "", false, ended},
        {"COMMIT, then an error", "COMMIT", "SELECT 1 / 0;\n", false, "psql:<stdin>:5: ERROR:  division by zero"},
        {"COMMIT, then \\q", "COMMIT", "\\q\n", false, "The script file 'SCRIPT' was not run to its end"},
        // The run's transaction undone, the script's own committed: the
        // server tells only the first; the new database tells the second.
        {"ROLLBACK, then a transaction of its own committed, then an error",
         "ROLLBACK; BEGIN READ WRITE; CREATE TABLE later (id INTEGER); COMMIT", "SELECT 1 / 0;\n", false,
         "psql:<stdin>:5: ERROR:  division by zero"},
        // The run's own functions and operators are pg_catalog's, not the
        // script's that the search_path puts first.
        {"COMMIT with the run's transaction number shadowed on the search_path",
         "CREATE TABLE saved AS SELECT pg_catalog.txid_current() AS id; CREATE FUNCTION public.txid_current() "
         "RETURNS bigint LANGUAGE sql AS $f$SELECT id FROM public.saved$f$; SET search_path = public, pg_catalog; "
         "COMMIT",
         "", false, ended},
        // The server drops no template database.
        {"COMMIT of the database made a template",
         "DO $d$ BEGIN EXECUTE format($f$ALTER DATABASE %I IS_TEMPLATE true$f$, current_database()); END $d$; "
         "COMMIT",
         "", false, ended},
        // A prepared transaction (the test servers allow them) holds the
        // database, and anyone could commit it later: it is undone, and the
        // database dropped.
        {"ROLLBACK, then a transaction of its own prepared",
         "ROLLBACK; BEGIN READ WRITE; CREATE TABLE later (id INTEGER); PREPARE TRANSACTION 'ordune_held_1'", "",
         false, ended},
        {"ROLLBACK, then a transaction of its own prepared, then an error",
         "ROLLBACK; BEGIN READ WRITE; CREATE TABLE later (id INTEGER); PREPARE TRANSACTION 'ordune_held_2'",
         "SELECT 1 / 0;\n", false, "psql:<stdin>:5: ERROR:  division by zero"},
        {"COMMIT in an existing database", "COMMIT", "", true, ended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dbcreatetest::resetOdbcIni();
        const std::string before = dbcreatetest::readFile(dbcreatetest::odbcIniPath());
        EngineWorld world(TestEngine::PostgreSQL);
        const std::string name = world.uniqueName("Past");
        const std::string server = world.request(name, "", "").serverName;
        if (c.existing) {
            ScriptedMessages made;
            ASSERT_TRUE(clsDbCreate(made).OrduneAndDSN(world.request(name, "", ""))) << ::testing::PrintToString(made.texts());
            dbcreatetest::resetOdbcIni();
        }
        const std::string text =
            "CREATE TABLE kept (id INTEGER);\n" + onTheGuard("UPDATE pg_temp.%I SET reached = true") +
            "SELECT set_config('client_encoding', 'BIG5', false);\n"
            "SELECT E'\xa4\\' ; " + c.statement + "; -- ';\n" + c.after;
        ASSERT_EQ(dbcreate::psqlScriptFault(text, world.dir().path().string()), "") << "the check reads no " << c.statement;
        const std::string script = world.writeScript("past.sql", text);
        QString told = QString::fromStdString(c.told);
        told.replace("SCRIPT", QString::fromStdString(script));
        ScriptedMessages messages;
        messages.answers = {true};
        EXPECT_FALSE(clsDbCreate(messages).OrduneAndDSN(world.request(name, script, "ordune_past")));
        ASSERT_FALSE(messages.shown.empty());
        const std::string& failure = messages.shown.back().text;
        if (c.existing) {
            EXPECT_EQ(failure, "Database Creation Failed " + told.toStdString() + "\nAs the script ended the run's "
                               "transaction, what it did before may have been committed: it stays in the database '" +
                                   name + "'.");
            EXPECT_EQ(world.databasesNamed(name), std::vector<std::string>{name});
            EXPECT_EQ(world.count(testsupport::postgresConnectionString(name),
                                  "SELECT count(*) FROM pg_tables WHERE tablename = 'kept'"),
                      1)
                << "committed by the script, as the message says";
        } else {
            EXPECT_EQ(failure, "Database Creation Failed " + told.toStdString() + "\nThe database '" + name +
                                   "' that this run made on the Server '" + server +
                                   "' was removed, because the script ended the run's transaction: what it did "
                                   "before may have been committed there.");
            EXPECT_TRUE(world.databasesNamed(name).empty()) << "dropped with what the script committed";
        }
        EXPECT_EQ(dbcreatetest::readFile(dbcreatetest::odbcIniPath()), before);
    }
}

// psql runs unable to start any process, whatever reaches it past the
// check: a shell that has to start a program for its first command fails to,
// and starts it when allowed.
TEST(DbCreateRunPostgres, ToolKeptFromStartingProcessesStartsNone) {
    const struct {
        bool noNewProcesses;
        bool started;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.noNewProcesses);
        testsupport::TempDir dir;
        const std::string mark = dir.file("MARK").string();
        dbcreate::ToolCommand command;
        command.tool = "sh";
        command.arguments = {"-c", "touch \"$0\"; exit 0", mark};
        command.noNewProcesses = c.noNewProcesses;
        dbcreate::ToolRunner::run(command);
        EXPECT_EQ(std::filesystem::exists(mark), c.started);
    }
}

// psql's exit status tells a failure, whatever the names of the files a
// script includes: an error in a file whose name holds a line break (which
// splits psql's "psql:FILE:LINE: ERROR:" line) fails the run, and nothing of
// the script is committed.
TEST(DbCreateRunPostgres, ErrorInAnIncludedFileWhoseNameHoldsALineBreakFailsTheRun) {
    SYNC_REQUIRE_POSTGRES();
    dbcreatetest::resetOdbcIni();
    EngineWorld world(TestEngine::PostgreSQL);
    const std::string name = world.uniqueName("Break");
    world.writeScript("in\nERROR.sql", "CREATE TABLE later (id INTEGER);\nINSERT INTO nowhere VALUES (1);\n");
    const std::string script =
        world.writeScript("break.sql", "CREATE TABLE kept (id INTEGER);\n\\ir 'in\\nERROR.sql'\nSELECT 1;\n");
    ScriptedMessages messages;
    EXPECT_FALSE(clsDbCreate(messages).OrduneAndDSN(world.request(name, script, "ordune_break")));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text.rfind("Databse Created, but Table insertion failed ", 0), 0u)
        << messages.shown[0].text;
    EXPECT_NE(messages.shown[0].text.find("relation \"nowhere\" does not exist"), std::string::npos)
        << messages.shown[0].text;
    EXPECT_EQ(world.count(testsupport::postgresConnectionString(name),
                          "SELECT count(*) FROM pg_tables WHERE tablename IN ('kept', 'later')"),
              0);
}

// The check's fault for a script whose only fault is in its conditional
// blocks, without the words that say so.
std::string balanceFault(const std::string& script) {
    std::string fault = dbcreate::psqlScriptFault(script, ".");
    const std::string blocks = "does not close its conditional blocks: ";
    return fault.starts_with(blocks) ? fault.substr(blocks.size()) : fault;
}

// Conditional blocks that do not pair up are refused before the database is
// made: psql would otherwise run the run's own closing commands inside the
// open block and commit before it failed. Backslashes in strings, quoted
// names, dollar quotes, comments and COPY data are no meta-commands.
TEST(DbCreateRunPostgres, UnbalancedConditionalsAreRefusedBeforeAnythingRuns) {
    const struct {
        const char* what;
        std::string script;
        std::string fault;  // empty: they pair up
    } cases[] = {
        {"open \\if at the end", "CREATE TABLE kept (id INTEGER);\n\\if true\nCREATE TABLE later (id INTEGER);\n",
         "\\if on line 2 has no \\endif"},
        {"nested, one left open", "\\if true\n\\if false\n\\else\n\\endif\n", "\\if on line 1 has no \\endif"},
        {"\\endif without \\if", "SELECT 1;\n\\endif\n", "\\endif on line 2 has no \\if before it"},
        {"\\else without \\if", "\\else\n", "\\else on line 1 has no \\if before it"},
        {"\\elif after the block", "\\if true\n\\endif\n\\elif false\n", "\\elif on line 3 has no \\if before it"},
        {"paired, nested", "\\if true\n  \\if :{?x}\n  SELECT 1;\n  \\elif false\n  \\else\n  \\endif\n\\endif\n", ""},
        {"in strings and quoted names",
         "SELECT '\\if', E'it\\'s \\if', \"\\if\" FROM t;\nSELECT 'a''\\if';\n", ""},
        {"in dollar quotes", "DO $body$ BEGIN RAISE NOTICE '\\if'; END $body$;\nSELECT $$\\if$$;\n", ""},
        {"in comments", "-- \\if\n/* \\if /* nested \\if */ \\if */\nSELECT 1;\n", ""},
        {"in COPY data", "COPY t (a) FROM stdin;\nO'Brien \\if\n\\.\n\\if true\n\\endif\n", ""},
        {"in \\copy data", "\\copy t (a) from stdin\nit's \\endif\n\\.\nSELECT 1;\n", ""},
        {"quote opened in COPY data is data", "COPY t FROM STDIN;\n'\n\\.\n\\if true\n", "\\if on line 4 has no \\endif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(balanceFault(c.script), c.fault);
    }

    SYNC_REQUIRE_POSTGRES();
    for (const auto& c : cases) {
        if (c.fault.empty())
            continue;
        SCOPED_TRACE(c.what);
        dbcreatetest::resetOdbcIni();
        const std::string before = dbcreatetest::readFile(dbcreatetest::odbcIniPath());
        EngineWorld world(TestEngine::PostgreSQL);
        const std::string name = world.uniqueName("Open");
        const std::string script = world.writeScript("open.sql", c.script);
        ScriptedMessages messages;
        EXPECT_FALSE(clsDbCreate(messages).OrduneAndDSN(world.request(name, script, "ordune_open")));
        EXPECT_EQ(messages.texts(),
                  std::vector<std::string>{"Database Creation Failed The script file '" + script +
                                           "' does not close its conditional blocks: " + c.fault +
                                           "; nothing was run"});
        EXPECT_TRUE(world.databasesNamed(name).empty()) << "refused before the database was made";
        EXPECT_EQ(dbcreatetest::readFile(dbcreatetest::odbcIniPath()), before);
    }
}

// The balance check reads the script as psql does. A COPY that an inactive
// branch skips has no data lines, so a "\." inside a later comment ends
// nothing; psql sees the \if between them and commits the run's work inside
// that open block before it fails at the end. One-line blocks ("\if x \endif",
// with or without "\\") and dollar quotes tagged with letters beyond ASCII
// are valid scripts psql runs whole.
TEST(DbCreateRunPostgres, ConditionalBalanceIsReadAsPsqlReadsIt) {
    const struct {
        const char* what;
        std::string script;
        std::string fault;  // empty: they pair up
    } cases[] = {
        {"COPY in an inactive branch, \\. in a comment",
         "\\if false\nCOPY t FROM stdin;\n\\endif\n\\if true\nCREATE TABLE kept (id INTEGER);\n/*\n\\.\n\\endif\n*/\n",
         "\\if on line 4 has no \\endif"},
        {"one-line block", "\\if true \\echo x \\endif\nSELECT 1;\n", ""},
        {"one-line block with separators", "\\if true \\\\ \\echo x \\\\ \\endif\nSELECT 1;\n", ""},
        {"\\endif and \\if on one line", "\\if true\n\\endif \\if true\n\\endif\n", ""},
        {"dollar tag beyond ASCII", "SELECT $\xc3\xa9$ \\if true $\xc3\xa9$;\n", ""},
        {"COPY of a qualified table with columns reads data", "COPY s.\"t\" (a, \"b\") FROM STDIN;\n\\if\n\\.\n", ""},
        {"\"from stdin\" in COPY (query) TO reads none", "COPY (SELECT 1 FROM stdin) TO STDOUT;\n\\if true\n",
         "\\if on line 2 has no \\endif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(balanceFault(c.script), c.fault);
    }

    SYNC_REQUIRE_POSTGRES();
    dbcreatetest::resetOdbcIni();
    EngineWorld world(TestEngine::PostgreSQL);
    const std::string name = world.uniqueName("Hidden");
    ScriptedMessages messages;
    EXPECT_FALSE(clsDbCreate(messages).OrduneAndDSN(
        world.request(name, world.writeScript("hidden.sql", cases[0].script), "ordune_hidden")));
    for (const std::string& database : world.databasesNamed(name))
        EXPECT_EQ(world.count(testsupport::postgresConnectionString(database),
                              "SELECT count(*) FROM pg_tables WHERE tablename = 'kept'"),
                  0)
            << "nothing committed in a failed run";

    // Whether data follows a COPY in a branch that a variable decides is
    // known only when the script runs: such a script is refused, as its
    // balance cannot be told beforehand.
    const std::string undecided = "CREATE TABLE t (a text);\n\\set go true\n\\if :go\nCOPY t FROM stdin;\nrow\n\\.\n"
                                  "CREATE TABLE kept (id INTEGER);\n";
    EXPECT_EQ(balanceFault(undecided),
              "the COPY on line 4 lies in a \\if block whose condition only the run decides, so whether the lines "
              "after it are data or commands cannot be told beforehand");
    EXPECT_EQ(balanceFault("\\if false\nCOPY t FROM stdin;\n\\endif\n"), "")
        << "no data follows a COPY in a branch known not to run";
}

// What data loads do runs: notices, constraints checked at once, and files
// included from the script's own folder, whatever Ordune's working folder.
TEST(DbCreateRunPostgres, ScriptsOfDataLoadsRunWhole) {
    SYNC_REQUIRE_POSTGRES();
    const struct {
        const char* what;
        std::string script;
        std::string included;  // inc.sql beside the script
    } scripts[] = {
        {"a notice", "DROP TABLE IF EXISTS absent;\nCREATE TABLE kept (id INTEGER);\nCREATE TABLE later (id INTEGER);\n",
         ""},
        {"SET CONSTRAINTS ALL IMMEDIATE",
         "CREATE TABLE kept (id INTEGER PRIMARY KEY);\n"
         "CREATE TABLE later (id INTEGER REFERENCES kept DEFERRABLE INITIALLY DEFERRED);\n"
         "INSERT INTO later VALUES (1);\nINSERT INTO kept VALUES (1);\nSET CONSTRAINTS ALL IMMEDIATE;\n"
         "SET CONSTRAINTS ALL DEFERRED;\nINSERT INTO later VALUES (1);\n",
         ""},
        // The run tells its session and transaction by nothing a script can reset.
        {"session settings reset", "SET search_path = public;\nCREATE TABLE kept (id INTEGER);\nRESET ALL;\n"
                                   "DO $$ BEGIN EXECUTE 'RESET ALL'; END $$;\nCREATE TABLE later (id INTEGER);\n",
         ""},
        // A dump begins so; an encoding whose characters hold no ASCII byte
        // changes nothing of how psql reads the rest.
        {"a dump's settings, with the client encoding UTF8",
         "SET statement_timeout = 0;\nSET client_encoding = 'UTF8';\nSET standard_conforming_strings = on;\n"
         "SELECT pg_catalog.set_config('search_path', '', false);\nSET NAMES 'utf-8';\n"
         "SET SESSION client_encoding TO DEFAULT;\nCREATE TABLE public.kept (id INTEGER);\n"
         "CREATE TABLE public.later (id INTEGER);\n",
         ""},
        {"\\ir beside the script", "CREATE TABLE kept (id INTEGER);\n\\ir inc.sql\n",
         "CREATE TABLE later (id INTEGER);\n"},
        {"backslashes in a function body and E'' strings, numbers with exponents, COPY of a qualified table",
         "CREATE TABLE kept (a text, n numeric);\nCREATE FUNCTION later_text() RETURNS text LANGUAGE plpgsql AS $$\n"
         "BEGIN\n  RETURN E'a\\\\b' || '\\';  -- \\if in a comment\nEND $$;\n"
         "INSERT INTO kept VALUES (E'\\\\', 1.5e3), (later_text(), 1e-2), (U&'d\\0061t', .5);\n"
         "COPY public.\"kept\" (a, n) FROM stdin;\n\\if\t3\n\\.\nCREATE TABLE later (id INTEGER);\n",
         ""},
        {"a BEGIN ATOMIC body, and COPY data after the statement \\; joins it to",
         "CREATE TABLE kept (a text);\nCREATE FUNCTION kept_count() RETURNS bigint LANGUAGE sql\nBEGIN ATOMIC\n"
         "  SELECT count(*) FROM kept;\nEND;\nCOPY kept FROM stdin \\;\nCREATE TABLE later (id INTEGER);\n"
         "\\if\n\\.\n",
         ""},
        // psql reads pstdin's data from the script itself, \if lines included;
        // the run's own settings may be set to the values the run gives them.
        {"\\copy from pstdin with \\if lines in its data, a checked include and quoted variables",
         "\\set ON_ERROR_STOP on\n\\set AUTOCOMMIT off\n\\set VERBOSITY verbose\nCREATE TABLE kept (a text);\n"
         "\\copy kept from pstdin\n\\if true\n\\endif\n\\.\n\\set name later\n\\i inc.sql\n"
         "SELECT :'name' = 'later' AS same \\g\n",
         "\\if :{?name}\nCREATE TABLE :\"name\" (id INTEGER);\n\\endif\n\\echo made :name\n"},
    };
    for (const auto& s : scripts) {
        SCOPED_TRACE(s.what);
        dbcreatetest::resetOdbcIni();
        EngineWorld world(TestEngine::PostgreSQL);
        const std::string name = world.uniqueName("Load");
        if (!s.included.empty())
            world.writeScript("inc.sql", s.included);
        ScriptedMessages messages;
        EXPECT_TRUE(clsDbCreate(messages).OrduneAndDSN(
            world.request(name, world.writeScript("load.sql", s.script), "ordune_load")))
            << ::testing::PrintToString(messages.texts());
        EXPECT_EQ(world.count(testsupport::postgresConnectionString(name),
                              "SELECT count(*) FROM pg_tables WHERE tablename IN ('kept', 'later')"),
                  2);
        if (s.script.find("pstdin") != std::string::npos)
            EXPECT_EQ(world.count(testsupport::postgresConnectionString(name), "SELECT count(*) FROM kept"), 2)
                << "the \\if lines were data";
    }
}

// A live run building its database, in a process of its own, in a
// process-number namespace of its own where asked; it ends when destroyed.
class LiveRun {
public:
    LiveRun(const std::filesystem::path& file, bool otherPidNamespace) {
        const QStringList holder{LIVE_RUN_HOLDER, QString::fromStdString(file.string())};
        if (otherPidNamespace)
            m_process.start("unshare", QStringList{"--pid", "--fork", "--kill-child"} + holder);
        else
            m_process.start(holder.front(), holder.mid(1));
        m_held = m_process.waitForReadyRead(120000) && m_process.readLine() == "held\n";
    }
    ~LiveRun() {
        m_process.closeWriteChannel();
        m_process.waitForFinished(120000);
    }
    bool holds() const { return m_held && m_process.state() == QProcess::Running; }
    std::string error() { return m_process.readAllStandardError().toStdString(); }

private:
    QProcess m_process;
    bool m_held = false;
};

// A run that was killed outright leaves its hidden database; the next run in
// the folder removes what runs that are gone left, and nothing else: only
// files of its own marked name, and of those only the ones no live run holds
// locked, wherever that run's process number is counted.
TEST(DbCreateRunSqlite, LeftoversOfRunsThatAreGoneAreRemovedByTheNextRun) {
    dbcreatetest::resetOdbcIni();
    EngineWorld world(TestEngine::SQLite);
    const std::string database("SQLite format 3\0", 16);
    const std::string token = "0123456789abcdef";
    enum class Holder { None, ThisNamespace, OtherPidNamespace };
    const struct {
        std::string name;
        std::string content;
        bool stays;
        Holder holder = Holder::None;
    } files[] = {
        {".plant.db.ordune-run-" + token, "", false},
        {".plant.db.ordune-run-" + token + "-journal", "journal", false},
        {".Other.db.ordune-run-fedcba9876543210", database + "pages", false},
        {".Other.db.ordune-run-fedcba9876543210-wal", "", false},
        {".gone.db.ordune-run-00000000000000aa-journal", "a journal whose database is gone", false},
        {".live.db.ordune-run-00000000000000bb", database, true, Holder::ThisNamespace},
        {".live.db.ordune-run-00000000000000bb-journal", "journal", true},
        {".unshared.db.ordune-run-00000000000000cc", "", true, Holder::OtherPidNamespace},
        // Files of the user's, however close their names come.
        {".plant.db.2024-06", database + "a backup", true},
        {".plant.db.20240615-1", "", true},
        {".plant.db.99999999-12", "", true},
        {".notes.db.ordune-run-00000000000000dd", "no database", true},
        {"plant.db.ordune-run-" + token, "", true},
        {".plant.db.ordune-run-0123456789ABCDEF", "", true},
        {".plant.db.ordune-run-" + token + "0", "", true},
        {".backup-of-accounts.ordune-run-" + token, database + "accounts", true},
        {".plant.ordune-run-" + token, "", true},
        // A database name too long for the whole work name is cut short to
        // the longest name the folder takes, less the journal's suffix.
        {"." + std::string(218, 'L') + ".ordune-run-" + token, database, false},
        {"." + std::string(200, 'L') + ".ordune-run-" + token, database, true},
    };
    std::vector<std::unique_ptr<LiveRun>> liveRuns;
    for (const auto& f : files) {
        if (f.holder == Holder::None)
            continue;
        liveRuns.push_back(std::make_unique<LiveRun>(world.dir().file(f.name), f.holder == Holder::OtherPidNamespace));
        if (!liveRuns.back()->holds() && f.holder == Holder::OtherPidNamespace)
            GTEST_SKIP() << "no process-number namespace can be made here: " << liveRuns.back()->error();
        ASSERT_TRUE(liveRuns.back()->holds()) << f.name << liveRuns.back()->error();
    }
    // A run that makes its database, one that finds it and is told No, and one
    // refused because nobody can be asked, which changes nothing.
    const struct {
        const char* what;
        bool canAsk;
        bool removes;
    } runs[] = {{"new database", true, true}, {"existing database", true, true}, {"refused", false, false}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        for (const auto& f : files)
            dbcreatetest::writeFile(world.dir().file(f.name), f.content);
        ScriptedMessages messages(run.canAsk);
        clsDbCreate(messages).OrduneAndDSN(world.request("Fresh", "", ""));
        for (const auto& f : files)
            EXPECT_EQ(std::filesystem::exists(world.dir().file(f.name)), f.stays || !run.removes) << f.name;
    }
    for (const auto& live : liveRuns)
        EXPECT_TRUE(live->holds()) << "the live runs were left alone";
}

// A name is one quoted identifier or one file name, never more.
TEST(DbCreateRunPostgres, DatabaseNameWithQuotesAndSqlIsCreatedAsThatOneName) {
    SYNC_REQUIRE_POSTGRES();
    dbcreatetest::resetOdbcIni();
    EngineWorld world(TestEngine::PostgreSQL);
    const std::string name = world.uniqueName("x\"; DROP DATABASE postgres; --");
    ScriptedMessages messages;
    ASSERT_TRUE(clsDbCreate(messages).OrduneAndDSN(world.request(name, "", ""))) << messages.texts()[0];
    EXPECT_EQ(world.databasesNamed(name), std::vector<std::string>{name});
    EXPECT_EQ(world.databasesNamed("postgres"), std::vector<std::string>{"postgres"});
}

// A password is one value of the login, whatever characters it holds.
TEST(DbCreateRunPostgres, PasswordWithSemicolonsAndBracesLogsIn) {
    SYNC_REQUIRE_POSTGRES();
    dbcreatetest::resetOdbcIni();
    const std::string role = "ordune_role_" + std::to_string(::getpid());
    const std::string password = "a;b}c{d=e} ";
    db::Connection admin;
    admin.Open(testsupport::postgresConnectionString("postgres"));
    admin.Execute("CREATE ROLE " + role + " LOGIN CREATEDB PASSWORD '" + password + "'");
    {
        EngineWorld world(TestEngine::PostgreSQL);
        const std::string script = world.writeScript("t.sql", "CREATE TABLE t (id INTEGER);\n");
        auto request = world.request(world.uniqueName("Braces"), script, "");
        request.userName = role;
        request.passWord = password;
        ScriptedMessages messages;
        EXPECT_TRUE(clsDbCreate(messages).OrduneAndDSN(request)) << ::testing::PrintToString(messages.texts());
        request.passWord = "a";
        ScriptedMessages refused;
        EXPECT_FALSE(clsDbCreate(refused).OrduneAndDSN(request));
    }
    admin.Execute("DROP ROLE " + role);
}

// Inputs that cannot name one database, or one DSN, are refused before
// anything is made: no database, odbc.ini as it was.
TEST_P(DbCreateRun, UnusableFieldsAreRefusedBeforeAnythingIsMade) {
    struct Case {
        const char* name;
        std::optional<TestEngine> engine;  // none: both
        std::string server;                // empty: the world's
        std::string database;
        std::string dsn;
        std::string message;
        // What stands under the database's file name already: "pipe" or "folder".
        std::string existing = "";
        bool readOnlyOdbcIni = false;
        // What the ODBC folder holds: "write-only odbc.ini", "lock link" or "lock folder".
        std::string odbcFolder = "";
    };
    const std::filesystem::path lockFile = dbcreatetest::odbcIniPath().parent_path() / ".odbc.ini.lock";
    std::filesystem::create_directories(world->dir().file("inner"));
    const std::string invalidDsn = "' is not a valid DSN name";
    const std::string odbcIniPath = dbcreatetest::odbcIniPath().string();
    const std::string tooLong(245, 'n');
    const std::vector<Case> cases = {
        {"name leading out of the folder", TestEngine::SQLite, world->dir().file("inner").string(), "../outside",
         "untouched", "Database Creation Failed The database name '../outside' cannot hold '/' or a NUL character"},
        {"missing folder", TestEngine::SQLite, world->dir().file("missing").string(), "plant", "untouched",
         "Database Creation Failed The folder '" + world->dir().file("missing").string() + "' does not exist"},
        {"empty name", {}, "", "", "untouched", "Database Creation Failed The database name is empty"},
        {"name PostgreSQL would cut short", TestEngine::PostgreSQL, "", std::string(64, 'n'), "untouched",
         "Database Creation Failed The database name '" + std::string(64, 'n') + "' is longer than 63 bytes"},
        {"port that is no number", TestEngine::PostgreSQL, "127.0.0.1:x5", "plant", "untouched",
         "Database Creation Failed The port 'x5' is not a number"},
        {"line feed in the DSN name", {}, "", "plant", "a\nb", "Database Creation Failed 'a\nb" + invalidDsn},
        {"carriage return in the DSN name", {}, "", "plant", "a\rb", "Database Creation Failed 'a\rb" + invalidDsn},
        {"semicolon in the DSN name", {}, "", "plant", "a;b", "Database Creation Failed 'a;b" + invalidDsn},
        {"bracket in the DSN name", {}, "", "plant", "a]b", "Database Creation Failed 'a]b" + invalidDsn},
        {"the list of data sources", {}, "", "plant", "ODBC Data Sources",
         "Database Creation Failed 'ODBC Data Sources' is reserved and cannot name a DSN"},
        {"line break in the database name", {}, "", "plant\nx", "ordune_break",
         "Database Creation Failed The value of 'Database' holds a line break or a NUL character"},
        // unixODBC trims a section's name: such a section would never be found by its name.
        {"tab after the list of data sources", {}, "", "plant", "ODBC Data Sources\t",
         "Database Creation Failed 'ODBC Data Sources\t" + invalidDsn},
        {"tab before an existing DSN's name", {}, "", "plant", "\tuntouched",
         "Database Creation Failed '\tuntouched" + invalidDsn},
        {"vertical tab in the DSN name", {}, "", "plant", "a\vb", "Database Creation Failed 'a\vb" + invalidDsn},
        {"name too long for the file's journal", TestEngine::SQLite, "", tooLong, "untouched",
         "Database Creation Failed The database name '" + tooLong + "' is longer than 244 bytes"},
        // A pipe would hold the tool, and the dialog with it, for good.
        {"named pipe as the database", TestEngine::SQLite, "", "fifodb", "untouched",
         "Database Creation Failed The database file '" + world->dir().file("fifodb.db").string() +
             "' is not a regular file",
         "pipe"},
        {"folder as the database", TestEngine::SQLite, "", "FolderDb", "untouched",
         "Database Creation Failed The database file '" + world->dir().file("folderdb.db").string() +
             "' is not a regular file",
         "folder"},
        {"DSN file this user may not write", {}, "", "plant", "ordune_readonly",
         "Database Creation Failed The DSN file cannot be written: '" + odbcIniPath +
             "' may not be written by this user",
         "", true},
        // What odbc.ini holds must be read to be kept, and the lock must be a file of its own.
        {"DSN file this user may only write", {}, "", "plant", "ordune_writeonly",
         "Database Creation Failed The DSN file '" + odbcIniPath + "' cannot be read by this user", "", false,
         "write-only odbc.ini"},
        {"lock file that is a link", {}, "", "plant", "ordune_locklink",
         "Database Creation Failed The lock file '" + lockFile.string() + "' is not a regular file", "", false,
         "lock link"},
        {"lock file that is a folder", {}, "", "plant", "ordune_lockfolder",
         "Database Creation Failed The lock file '" + lockFile.string() + "' is not a regular file", "", false,
         "lock folder"},
    };
    for (const Case& c : cases) {
        if (c.engine && *c.engine != GetParam())
            continue;
        SCOPED_TRACE(c.name);
        auto request = world->request(c.database, world->creationScript(), c.dsn);
        if (!c.server.empty())
            request.serverName = c.server;
        if (c.existing == "pipe")
            ASSERT_EQ(::mkfifo(world->dir().file(c.database + ".db").c_str(), 0600), 0);
        if (c.existing == "folder")
            std::filesystem::create_directory(world->dir().file("folderdb.db"));
        if (c.readOnlyOdbcIni)
            std::filesystem::permissions(odbcIniPath, std::filesystem::perms(0444));
        std::filesystem::remove_all(lockFile);
        if (c.odbcFolder == "write-only odbc.ini")
            std::filesystem::permissions(odbcIniPath, std::filesystem::perms(0200));
        if (c.odbcFolder == "lock link")
            std::filesystem::create_symlink(world->dir().file("elsewhere.lock"), lockFile);
        if (c.odbcFolder == "lock folder")
            std::filesystem::create_directory(lockFile);
        const std::string before = odbcIni();
        const std::set<std::string> files = filesIn(world->dir().path());
        const std::set<std::string> odbcFiles = filesIn(dbcreatetest::odbcIniPath().parent_path());
        ScriptedMessages messages;
        messages.answers = {true};  // Yes, should it ask about an existing database
        EXPECT_FALSE(run(messages, request));
        EXPECT_EQ(messages.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(odbcIni(), before);
        EXPECT_EQ(filesIn(world->dir().path()), files);
        EXPECT_EQ(filesIn(dbcreatetest::odbcIniPath().parent_path()), odbcFiles);
        if (!c.database.empty() && c.existing.empty()) {
            EXPECT_TRUE(world->databasesNamed(c.database).empty());
        }
        std::filesystem::permissions(odbcIniPath, std::filesystem::perms(0644));
        std::filesystem::remove_all(lockFile);
    }
}

// Without the engine's ODBC driver nothing can be reached or registered, and
// the ODBC folder stays as it was, even without a drivers' file at all.
TEST_P(DbCreateRun, MissingDriverIsReportedAndRegistersNothing) {
    // The refusal names the drivers' file it read, the ODBCSYSINI folder's own one here.
    static constexpr char kOwnDriversFile[] =
        "; a folder named by ODBCSYSINI needs its own odbcinst.ini, e.g. a copy of /etc/odbcinst.ini)";
    const std::filesystem::path drivers = dbcreatetest::odbcIniPath().parent_path() / "odbcinst.ini";
    const std::string installed = dbcreatetest::readFile(drivers);
    const std::string driver = GetParam() == TestEngine::SQLite ? "[SQLite3]" : "[PostgreSQL Unicode]";
    std::string without = installed;
    without.replace(without.find(driver), driver.size(), "[Renamed driver]");
    const std::string before = odbcIni();

    // SQLite needs its driver only for the DSN: alone, or checked before the database is made.
    const bool sqlite = GetParam() == TestEngine::SQLite;
    for (const bool createDb : sqlite ? std::vector<bool>{false, true} : std::vector<bool>{true}) {
        for (const bool driversFile : {true, false}) {
            SCOPED_TRACE(createDb ? "with the database step" : "DSN only");
            SCOPED_TRACE(driversFile ? "driver not in odbcinst.ini" : "no odbcinst.ini");
            ScriptedMessages messages;
            const std::string name = world->uniqueName("nodriver");
            auto request = world->request(name, "", "ordune_nodriver");
            request.createDb = createDb;
            if (driversFile)
                dbcreatetest::writeFile(drivers, without);
            else
                std::filesystem::remove(drivers);
            const std::set<std::string> odbcFiles = filesIn(drivers.parent_path());
            EXPECT_FALSE(run(messages, request));
            EXPECT_EQ(filesIn(drivers.parent_path()), odbcFiles);
            dbcreatetest::writeFile(drivers, installed);

            ASSERT_EQ(messages.shown.size(), 1u) << ::testing::PrintToString(messages.texts());
            if (!sqlite) {
                EXPECT_EQ(messages.shown[0].text,
                          "Database Creation Failed : SQL Server components do not exists on this computer\n"
                          "The ODBC driver 'PostgreSQL Unicode' is not installed (no section [PostgreSQL Unicode] in " +
                              drivers.string() + kOwnDriversFile);
                EXPECT_EQ(messages.shown[0].icon, MessageIcon::Information);
                EXPECT_EQ(messages.shown[0].title, "Create Database");
            } else {
                EXPECT_EQ(messages.shown[0].text, std::string(createDb ? "Database Creation Failed " : "System DSN Creation Failed. ") +
                                                      "The ODBC driver 'SQLite3' is not installed (no section [SQLite3] in " +
                                                      drivers.string() + kOwnDriversFile);
            }
            EXPECT_EQ(odbcIni(), before);
            EXPECT_TRUE(world->databasesNamed(name).empty());
        }
    }
}

// Cancelled while another program holds the turn at odbc.ini, the run
// removes the database it made, on PostgreSQL too, and registers nothing.
TEST_P(DbCreateRun, CancelWhileWaitingForTheTurnRemovesTheNewDatabase) {
    const std::filesystem::path lockFile = dbcreatetest::odbcIniPath().parent_path() / ".odbc.ini.lock";
    const int lock = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const std::string before = odbcIni();
    const std::string script = world->writeScript("ok.sql", "CREATE TABLE t (id INTEGER);\n");
    const std::set<std::string> files = filesIn(world->dir().path());
    const std::string name = world->uniqueName("Cancelled");
    ScriptedMessages messages;
    messages.onWait = [](dbcreate::Waiting kind) { return kind != dbcreate::Waiting::ForTurn; };
    EXPECT_FALSE(run(messages, world->request(name, script, "ordune_cancelled")));
    ::close(lock);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Database Creation Failed. The run was cancelled while "
                                                         "waiting for another program to finish with the DSN file"});
    ASSERT_FALSE(messages.waits.empty());
    EXPECT_EQ(messages.waits.back().rfind("Waiting for another program to finish with the DSN file '" +
                                              dbcreatetest::odbcIniPath().string() + "'",
                                          0),
              0u);
    EXPECT_TRUE(world->databasesNamed(name).empty());
    EXPECT_EQ(filesIn(world->dir().path()), files);
    EXPECT_EQ(odbcIni(), before);
}

// Cancelled while its tool runs the script, the run stops the tool (psql
// cancels its statement on the server) and removes the database it made.
TEST_P(DbCreateRun, CancelWhileTheScriptRunsStopsTheToolAndRemovesTheNewDatabase) {
    const bool sqlite = GetParam() == TestEngine::SQLite;
    const std::string before = odbcIni();
    const std::string script = world->writeScript(
        "endless.sql", sqlite ? "CREATE TABLE t (id INTEGER);\n"
                                "SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                "SELECT x FROM c);\n"
                              : "CREATE TABLE t (id INTEGER);\nSELECT pg_sleep(3600);\n");
    const std::set<std::string> files = filesIn(world->dir().path());
    const std::string name = world->uniqueName("Endless");
    const auto statementRuns = [&] {
        return world->count(testsupport::postgresConnectionString("postgres"),
                            "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND datname = '" + name +
                                "' AND query LIKE '%pg_sleep%'") > 0;
    };
    ScriptedMessages messages;
    // Cancelled once the statement runs (on SQLite at once).
    messages.onWait = [&](dbcreate::Waiting) { return !sqlite && !statementRuns(); };
    EXPECT_FALSE(run(messages, world->request(name, script, "ordune_endless")));
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"Database Creation Failed. The run was cancelled while the "
                                                         "tool '" + tool() + "' ran the script"});
    EXPECT_TRUE(world->databasesNamed(name).empty());
    EXPECT_EQ(filesIn(world->dir().path()), files);
    EXPECT_EQ(odbcIni(), before);
}

SYNC_INSTANTIATE_ENGINES(DbCreateRun);

}  // namespace
