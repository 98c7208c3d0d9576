/*
 * Tests the login procedure without the form. LoginWithFormValues takes a LoginFormValues built by
 * the fixture, DoAutoLogin reads globals().Config, and ValidateLoginSettings checks one
 * LoginSettings. Each test starts from a reset console whose configuration is saved fresh under
 * lib/plant.vux, plus a loader that counts main windows. A login's outcome is then read from its
 * return value, mainWindowsOpened, the recorded boxes, the tsparameters rows and the configuration
 * file read back. Most tests use the world's SQLite database; the PostgreSQL ones run only when
 * SYNC_TEST_PG_DSN and its user and password variables are set.
 */
#include <gtest/gtest.h>

#include <link.h>
#include <odbcinst.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/config/ConfigFile.h"
#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/ParametersRow.h"
#include "common/db/SqlScript.h"
#include "console/ConsoleGlobals.h"
#include "console/DatabaseWork.h"
#include "console/LoginProcedure.h"
#include "console/modStart.h"
#include "tests/console/ConsoleTestSupport.h"
#include "tests/support/OfferedStatements.h"
#include "tests/support/SqliteShellLock.h"
#include "tests/support/TestDatabases.h"

namespace {

using console::Answer;
using console::globals;
using consoletest::ConsoleWorld;
using consoletest::ScriptedBoxes;

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        consoletest::resetConsole(world.dir());
        globals().ConfigPath = world.dir().file("lib/plant.vux").string();
        std::filesystem::create_directories(world.dir().file("lib"));
        // Creates the configuration file after its lib folder exists, so every login has a file to
        // read and rewrite.
        ASSERT_TRUE(config::SaveConfiguration(globals().ConfigPath, globals().Config,
                                              config::SaveTarget::NewOrReplace));
    }

    // Values as the form would hand them over. The password holds a quote and an SQL comment, and
    // the web directory holds an apostrophe, so the tests also check that both reach the file and
    // the table literally.
    config::LoginFormValues form(const std::string& busComponent) const {
        config::LoginFormValues v;
        v.platformText = "Microsoft SQL Server";
        v.dsn = world.dsnText();
        v.user = "operator";
        v.password = "s3cret'; --";
        v.savePassword = true;
        v.busComponent = busComponent;
        v.logDirectory = world.logDirectory().string();
        v.webDirectory = "/srv/web/it's";
        v.masterDataDirectory = "master";
        return v;
    }
    // The configuration of an auto-login of the plant's operator through `dsn`.
    config::ConfigData& autoLoginConfig(const std::string& dsn) const {
        // Edits globals().Config in place, which is what DoAutoLogin reads, and returns it so a
        // caller can change more fields.
        config::ConfigData& data = globals().Config;
        data.dsn = dsn;
        data.user = "operator";
        data.savepass = "1";
        data.autologin = "1";
        data.huxbuscomponent = ConsoleWorld::kPlant1;
        data.logdirectory = world.logDirectory().string();
        return data;
    }
    // A new database of the PostgreSQL test server holding the system's
    // tables; its connection string.
    static std::string createdPostgresSite(const char* name) {
        const std::string connectionString = testsupport::createPostgresDatabase(name);
        db::Connection connection;
        connection.Open(connectionString);
        // Builds the system's tables from the source tree's PostgreSQL script, so a login finds
        // tsparameters there.
        db::runSqlScript(connection, std::string(SYNC_SOURCE_DIR) + "/sql/create_postgresql.sql");
        return connectionString;
    }
    // The same on the PostgreSQL test server's database of `connectionString`.
    config::LoginFormValues postgresForm(const std::string& connectionString) const {
        config::LoginFormValues v = form(ConsoleWorld::kPlant1);
        // Points the test server's DSN at the created database, using the Database key taken from
        // its connection string.
        v.dsn = std::string(std::getenv("SYNC_TEST_PG_DSN")) + ";Database=" +
                *db::ConnectionString::value(connectionString, "Database");
        // The test server's own credentials from the environment, replacing the fixture's user and
        // password.
        v.user = std::getenv("SYNC_TEST_PG_USER");
        v.password = std::getenv("SYNC_TEST_PG_PASSWORD");
        return v;
    }

    console::MainWindowLoader loader() {
        // Counts each main window the login asks for and reports success, so the login itself
        // decides the outcome.
        return [this](std::string&) {
            ++mainWindowsOpened;
            return true;
        };
    }

    ConsoleWorld world;
    ScriptedBoxes boxes;
    int mainWindowsOpened = 0;
};

// A first login on an empty tsparameters inserts one row: company 100 for kPlant1, ldbp 1 from the
// platform text, and the form's directories. The apostrophe is doubled in the literal below. The
// form is then saved to the configuration file, password included, since savePassword is true.
TEST_F(LoginTest, FirstLoginRecordsCompanyAndDirectoriesThenOpensMainWindow) {
    ASSERT_TRUE(console::LoginWithFormValues(form(ConsoleWorld::kPlant1), loader())) << ::testing::PrintToString(boxes.texts());
    EXPECT_EQ(mainWindowsOpened, 1);
    EXPECT_EQ(globals().ErpCompanyNumber, 100);
    EXPECT_EQ(world.count("SELECT count(*) FROM tsparameters WHERE comp = 100 AND ldbp = 1 AND "
                          "webdirectory = '/srv/web/it''s' AND masterdatadirectory = 'master'"),
              1);

    config::ConfigData saved;
    ASSERT_TRUE(config::ReadConfigFile(globals().ConfigPath, saved));
    EXPECT_EQ(saved.huxbuscomponent, ConsoleWorld::kPlant1);
    EXPECT_EQ(saved.password, "s3cret'; --");
    EXPECT_EQ(saved.ldbp, "1");
}

// The second login finds the row and updates it instead of inserting, so the count stays 1.
// Although a new log directory is given, logdirectory keeps the first login's value; only the web
// directory changes.
TEST_F(LoginTest, LaterLoginOnlyUpdatesTheExportDirectories) {
    ASSERT_TRUE(console::LoginWithFormValues(form(ConsoleWorld::kPlant1), loader()));
    auto second = form(ConsoleWorld::kPlant1);
    second.webDirectory = "/srv/web2";
    second.logDirectory = world.dir().path().string();
    ASSERT_TRUE(console::LoginWithFormValues(second, loader()));
    EXPECT_EQ(world.count("SELECT count(*) FROM tsparameters"), 1);
    EXPECT_EQ(world.count("SELECT count(*) FROM tsparameters WHERE webdirectory = '/srv/web2' AND logdirectory = '" +
                          world.logDirectory().string() + "'"),
              1);
}

// A form whose Others tab is empty (a configuration made new) over a site
// whose export folders are set: the database's folders are kept, said, and
// written into the configuration; a folder the form gives is stored.
TEST_F(LoginTest, EmptyExportFoldersOfTheFormNeverBlankTheDatabases) {
    struct Case {
        const char* form;
        const char* web;
        const char* masterData;
        const char* storedWeb;
        const char* storedMasterData;
        std::vector<std::string> kept;  // lines of the box; none: no box
    };
    // A web directory of two spaces counts as empty and is kept from the database. A given master
    // directory replaces the database's one.
    const Case cases[] = {
        {"both empty", "", "", "/srv/web", "/srv/master", {"Web Directory: /srv/web", "Master Data Directory: /srv/master"}},
        {"blank web directory", "  ", "/new/master", "/srv/web", "/new/master", {"Web Directory: /srv/web"}},
        {"both given", "/new/web", "/new/master", "/new/web", "/new/master", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        // The row is rebuilt for each case, so folders stored by the previous case do not carry
        // over.
        world.execute("DELETE FROM tsparameters");
        world.execute("INSERT INTO tsparameters (comp, ldbp, webdirectory, masterdatadirectory, logdirectory) "
                      "VALUES (100, 1, '/srv/web', '/srv/master', '/srv/log')");
        boxes.shown.clear();
        auto values = form(ConsoleWorld::kPlant1);
        values.webDirectory = c.web;
        values.masterDataDirectory = c.masterData;
        ASSERT_TRUE(console::LoginWithFormValues(values, loader())) << ::testing::PrintToString(boxes.texts());
        EXPECT_EQ(world.count(std::string("SELECT count(*) FROM tsparameters WHERE webdirectory = '") + c.storedWeb +
                              "' AND masterdatadirectory = '" + c.storedMasterData + "'"),
                  1);
        config::ConfigData saved;
        ASSERT_TRUE(config::ReadConfigFile(globals().ConfigPath, saved));
        EXPECT_EQ(saved.webdirectory, c.storedWeb) << "the configuration shows what is kept";
        EXPECT_EQ(saved.masterdatadirectory, c.storedMasterData);
        if (c.kept.empty()) {
            EXPECT_TRUE(boxes.shown.empty()) << ::testing::PrintToString(boxes.texts());
            continue;
        }
        ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
        for (const std::string& line : c.kept)
            EXPECT_NE(boxes.shown.front().text.find("\n" + line + "\n"), std::string::npos) << boxes.shown.front().text;
    }
}

// A server that does not answer (nothing listens where the entries point) is
// told as such, not only as entries to verify, and the reason reaches the
// site's log folder as well as the console's own log.
TEST_F(LoginTest, AServerThatDoesNotAnswerIsToldAsSuchAndLoggedInTheSitesFolder) {
    if (!std::getenv("SYNC_TEST_PG_DSN"))
        GTEST_SKIP() << "needs the PostgreSQL test server's DSN";
    auto values = form(ConsoleWorld::kPlant1);
    // The test server's own credentials are used, so only the port setting makes the connection
    // fail.
    values.dsn = std::string(std::getenv("SYNC_TEST_PG_DSN")) + ";Port=1";
    values.user = std::getenv("SYNC_TEST_PG_USER");
    values.password = std::getenv("SYNC_TEST_PG_PASSWORD");
    EXPECT_FALSE(console::LoginWithFormValues(values, loader()));
    ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
    const std::string& box = boxes.shown.front().text;
    // The box opens with the usual verify line, followed at once by the line saying the database
    // did not answer.
    EXPECT_EQ(box.rfind("Please verify the DSN, Username and Password Entries.\nThe database did not answer. ", 0), 0u)
        << box;
    EXPECT_NE(box.find("\nThe entries may be right: press OK again when the server answers."), std::string::npos) << box;
    EXPECT_EQ(boxes.shown.front().icon, console::Icon::Critical);
    // The driver's word "refused" is looked for in the console's trace log and in the log file
    // under the form's log directory.
    for (const std::filesystem::path& log : {std::filesystem::path(globals().TraceLogFile), world.logDirectory() / "Ostrela.log"})
        EXPECT_NE(consoletest::readFile(log).find("refused"), std::string::npos) << log;
}

// kPlant2 belongs to company 200 while the stored row says 100, so the login is refused with the
// exact conflict text (note the two spaces before 200). The row keeps its webdirectory, and the
// configuration's huxbuscomponent stays empty as reset.
TEST_F(LoginTest, BusComponentOfAnotherCompanyIsRefusedAndNothingIsWritten) {
    world.execute("INSERT INTO tsparameters (comp, ldbp, webdirectory) VALUES (100, 1, 'kept')");
    EXPECT_FALSE(console::LoginWithFormValues(form(ConsoleWorld::kPlant2), loader()));
    EXPECT_EQ(mainWindowsOpened, 0);
    ASSERT_FALSE(boxes.shown.empty());
    const auto& conflict = boxes.shown.back();
    EXPECT_EQ(conflict.icon, console::Icon::Critical);
    EXPECT_EQ(conflict.text, "Data Synch Conflict: \nThe Korimo Vantra Component is configured to read data from "
                             "company  200 , \nwhereas the database '" +
                                 globals().DBName + "' contains data updated from a different company ");
    EXPECT_EQ(world.count("SELECT count(*) FROM tsparameters WHERE webdirectory = 'kept'"), 1);
    config::ConfigData saved;
    ASSERT_TRUE(config::ReadConfigFile(globals().ConfigPath, saved));
    EXPECT_EQ(saved.huxbuscomponent, "");
}

// The tsparameters rows of the database as values, every column.
std::vector<std::string> parametersOf(db::Connection& database) {
    std::vector<std::string> rows;
    // sqlLiteral renders each column as SQL text, so two reads can be compared row by row in the
    // order readParametersRows returns them.
    for (const db::ParametersRow& row : db::readParametersRows(database))
        rows.push_back(db::sqlLiteral(row.comp) + ", " + db::sqlLiteral(row.ldbp) + ", " +
                       db::sqlLiteral(row.webdirectory) + ", " + db::sqlLiteral(row.masterdatadirectory) + ", " +
                       db::sqlLiteral(row.logdirectory));
    return rows;
}

// The site's tsparameters row and a stray one added later: which one the
// company check read was the engine's choice. Every login is refused with a
// box that names the rows and offers the statements that keep the site's
// row (the bus component's company, the site's log folder) with every
// column, nothing is written; run as printed, they let the login through.
TEST_F(LoginTest, ParametersWithTwoRowsAreRefusedOfferingToKeepTheSitesRow) {
    // One stray row belongs to another company, and one to the same company with other folders.
    // Either way the table ends up with two rows.
    const char* const strays[] = {
        "INSERT INTO tsparameters (comp, ldbp, webdirectory, masterdatadirectory) VALUES (200, 1, '/srv/other', "
        "'/qel')",
        "INSERT INTO tsparameters (comp, ldbp, webdirectory, masterdatadirectory) VALUES (100, 1, '/srv/stray', "
        "'/qel')",
    };
    const bool postgres = std::getenv("SYNC_TEST_PG_DSN") != nullptr;
    // Runs on SQLite always, and again on PostgreSQL when its DSN is set.
    for (const bool onPostgres : {false, true}) {
        if (onPostgres && !postgres)
            continue;
        SCOPED_TRACE(onPostgres ? "PostgreSQL" : "SQLite");
        db::Connection database;
        config::LoginFormValues values = form(ConsoleWorld::kPlant1);
        if (onPostgres) {
            const std::string site = createdPostgresSite("twoparameterrows");
            database.Open(site);
            values = postgresForm(site);
        } else {
            database.Open(world.connectionString());
        }
        for (const char* stray : strays) {
            SCOPED_TRACE(stray);
            boxes.shown.clear();
            database.Execute("DELETE FROM tsparameters");
            // The site's row takes the log folder as a bound parameter, and 'it''s qel' stores an
            // apostrophe, so the offered statements must reproduce both.
            database.Execute("INSERT INTO tsparameters (comp, ldbp, webdirectory, masterdatadirectory, logdirectory) "
                             "VALUES (100, 1, '/srv/export', 'it''s qel', ?)",
                             {automation::Variant(world.logDirectory().string())});
            // Taken before the stray is added: the site's row alone, to compare once the offered
            // statements have run.
            const std::vector<std::string> site = parametersOf(database);
            database.Execute(stray);
            // The auto-login is tried only on SQLite, where the configuration's DSN is the
            // world's. That is why two boxes are expected there and one on PostgreSQL.
            if (!onPostgres) {
                autoLoginConfig(world.dsnText());
                EXPECT_EQ(console::DoAutoLogin(loader()), console::AutoLoginResult::NotLoggedIn);
            }
            EXPECT_FALSE(console::LoginWithFormValues(values, loader()));
            EXPECT_EQ(mainWindowsOpened, 0);
            ASSERT_EQ(boxes.shown.size(), onPostgres ? 1u : 2u) << ::testing::PrintToString(boxes.texts());
            for (const auto& box : boxes.shown) {
                EXPECT_EQ(box.text.rfind("tsparameters holds 2 rows where the system keeps one", 0), 0u) << box.text;
                EXPECT_NE(box.text.find("\nrow 1 is the site's"), std::string::npos) << box.text;
                // Each statement on a line of its own, to be selected by its line.
                EXPECT_NE(box.text.find(":\nDELETE FROM tsparameters;\nINSERT INTO tsparameters"), std::string::npos)
                    << box.text;
            }
            // The refusal writes nothing: both rows remain.
            EXPECT_EQ(parametersOf(database).size(), 2u);

            // Takes the two statements the last box lists after that sentence, in the order they
            // are printed.
            const std::vector<std::string> fix = testsupport::offeredStatements(
                boxes.shown.back().text, "keep it with SQL, these two statements in this order:", 2);
            ASSERT_EQ(fix.size(), 2u) << boxes.shown.back().text;
            for (const std::string& statement : fix)
                database.Execute(statement);
            // Running them as printed leaves exactly the site's row, every column equal.
            EXPECT_EQ(parametersOf(database), site);
            boxes.shown.clear();
            EXPECT_TRUE(console::LoginWithFormValues(values, loader())) << ::testing::PrintToString(boxes.texts());
            EXPECT_EQ(parametersOf(database).size(), 1u);
            // Reset, because the next stray's refusal expects no main window.
            mainWindowsOpened = 0;
        }
    }
}

// A bus component the directory service does not know gives an information box rather than a
// critical one, and no row is inserted.
TEST_F(LoginTest, UnknownBusComponentShowsTheDirectoryServiceErrorAndStaysOnTheForm) {
    EXPECT_FALSE(console::LoginWithFormValues(form("cn=nowhere, o=quarnet"), loader()));
    EXPECT_EQ(mainWindowsOpened, 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].icon, console::Icon::Information);
    EXPECT_EQ(world.count("SELECT count(*) FROM tsparameters"), 0);
}

// The line a DSN unixODBC does not find adds: the lists unixODBC read (the
// test run's private ODBCSYSINI and ODBCINI) and how to see the DSNs this
// environment has.
std::string unknownDsnLine(const std::string& dsn) {
    // Both variables are read on every call, so the expected text follows the paths of the current
    // run, including an ODBCINI changed by a test.
    const std::string folder = std::getenv("ODBCSYSINI");
    return "The DSN \"" + dsn + "\" is in neither list of data sources unixODBC read: the system list " + folder +
           "/odbc.ini (the command odbcinst -j shows it) and the user list " + std::getenv("ODBCINI") +
           ". The system list is the one in the folder ODBCSYSINI names (" + folder +
           "): a DSN registered without ODBCSYSINI, or with another folder, is not there; give every start "
           "ODBCSYSINI as it was when the DSN was registered (in ~/.profile and in the crontab). The command "
           "odbcinst -q -s lists the DSNs this environment sees.";
}

// The user is left empty too, yet the only box is the DSN one: an unknown DSN is reported before
// any other setting is checked.
TEST_F(LoginTest, UnknownDsnAsksToVerifyTheConnectionEntriesBeforeAnyValidation) {
    auto values = form(ConsoleWorld::kPlant1);
    values.dsn = "no_such_dsn_here";
    values.user = "";
    EXPECT_FALSE(console::LoginWithFormValues(values, loader()));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Please verify the DSN, Username and Password Entries.\n" +
                                                      unknownDsnLine("no_such_dsn_here")});
}

// The auto-login box starts with the driver manager's own message and ends with the same lists
// line, on a line of its own.
TEST_F(LoginTest, AutoLoginWithAnUnknownDsnShowsTheDriverManagersWordsAndTheListsRead) {
    autoLoginConfig("no_such_dsn_here");
    EXPECT_EQ(console::DoAutoLogin(loader()), console::AutoLoginResult::NotLoggedIn);
    ASSERT_EQ(boxes.texts().size(), 1u);
    const std::string box = boxes.texts()[0];
    EXPECT_NE(box.find("Data source name not found"), std::string::npos) << box;
    const std::string line = "\n" + unknownDsnLine("no_such_dsn_here");
    EXPECT_TRUE(box.size() > line.size() && box.ends_with(line)) << box;
}

// The box keeps its text; the database's own words of the failed connection
// go to the console's error log beside it.
TEST_F(LoginTest, AFailedConnectionLogsTheDatabasesOwnWords) {
    // Each case spoils one value of a good form, then names the driver text the log must hold and
    // how the box must start. boxIsThatLine demands the box be exactly that start.
    struct Case {
        const char* what;
        bool postgres;
        std::function<void(config::LoginFormValues&)> spoil;
        const char* logged;  // part of the driver's text
        const char* boxStart;
        bool boxIsThatLine;  // nothing after it
    };
    const Case cases[] = {
        {"an unknown DSN", false, [](config::LoginFormValues& v) { v.dsn = "no_such_dsn_here"; },
         "Data source name not found",
         "Please verify the DSN, Username and Password Entries.\nThe DSN \"no_such_dsn_here\" is in neither list", false},
        {"a wrong PostgreSQL password", true,
         [](config::LoginFormValues& v) {
             v.dsn = std::getenv("SYNC_TEST_PG_DSN");
             v.user = std::getenv("SYNC_TEST_PG_USER");
             v.password = "not the password";
         },
         "password authentication failed", "Please verify the DSN, Username and Password Entries.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.postgres && !std::getenv("SYNC_TEST_PG_DSN"))
            continue;
        // Removing the trace log first means each case reads only its own lines.
        std::filesystem::remove(globals().TraceLogFile);
        boxes.shown.clear();
        auto values = form(ConsoleWorld::kPlant1);
        c.spoil(values);
        EXPECT_FALSE(console::LoginWithFormValues(values, loader()));
        ASSERT_EQ(boxes.texts().size(), 1u);
        EXPECT_EQ(boxes.texts()[0].rfind(c.boxStart, 0), 0u) << boxes.texts()[0];
        if (c.boxIsThatLine)
            EXPECT_EQ(boxes.texts()[0], c.boxStart);
        const std::string log = consoletest::readFile(globals().TraceLogFile);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        // The wrong password used in the second case must not appear anywhere in the log.
        EXPECT_EQ(log.find("not the password"), std::string::npos) << "no password reaches the log";
    }
}

// A sqlite3 shell holding `file` with `lockStatement`, with the file still
// in rollback-journal mode, as no program of ours has opened it yet; COMMIT
// lets go.
class RollbackModeHolder : public testsupport::SqliteShellLock {
public:
    // The shell waits up to 600000 ms for its own lock, sets the DELETE journal mode, then runs
    // the lock statement.
    RollbackModeHolder(const std::string& file, const std::string& lockStatement)
        : SqliteShellLock(file, ".timeout 600000\nPRAGMA journal_mode=DELETE;\n" + lockStatement) {}
    // Held only when the shell echoed the journal mode delete, showing the file is in rollback
    // mode, and the base class also reports the lock taken.
    bool held() const { return output().contains("delete") && SqliteShellLock::held(); }
};

// The SQLite driver's library as this process loaded it.
std::string loadedSqliteDriver() {
    std::string found;
    // Walks every loaded shared object and keeps the path of the last one whose name contains
    // sqlite3odbc. Returning 0 keeps the walk going, and the result is empty when no such library
    // is loaded.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            // The main program's entry may have no name, so null becomes an empty string.
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("sqlite3odbc") != std::string::npos)
                *static_cast<std::string*>(data) = name;
            return 0;
        },
        &found);
    return found;
}

// A user DSN for the world's database whose driver is a link, under a name
// of its own, to the SQLite driver: nothing in the name tells the engine. It
// goes into a user DSN file of the test's own: the installer rewrites a file
// in place, and the one the test run names holds the DSNs every test beside
// this one connects through, which a connect meanwhile would not find.
class DsnOfAnUnnamedDriver {
public:
    // The name carries the process id. ODBCINI is pointed at odbc.ini in the world's directory for
    // the object's lifetime, and the earlier value is kept to be restored.
    explicit DsnOfAnUnnamedDriver(const ConsoleWorld& world)
        : m_name("console_unnamed_driver_" + std::to_string(::getpid())) {
        const char* before = std::getenv("ODBCINI");
        m_userFileBefore = before ? std::optional<std::string>(before) : std::nullopt;
        ::setenv("ODBCINI", world.dir().file("odbc.ini").c_str(), 1);
        const std::filesystem::path link = world.dir().file("libvendordb.so");
        const std::string driver = loadedSqliteDriver();
        // With no SQLite driver loaded, nothing is written and written() stays false, which the
        // test asserts.
        if (driver.empty())
            return;
        std::filesystem::create_symlink(driver, link);
        // Both the Driver entry, which is the link, and the Timeout entry must be written for
        // written() to report true.
        m_written = SQLWritePrivateProfileString(m_name.c_str(), "Driver", link.c_str(), "odbc.ini") &&
                    SQLWritePrivateProfileString(m_name.c_str(), "Timeout", "60000", "odbc.ini");
    }
    // Puts ODBCINI back as it was, unsetting it when it was unset before.
    ~DsnOfAnUnnamedDriver() {
        if (m_userFileBefore)
            ::setenv("ODBCINI", m_userFileBefore->c_str(), 1);
        else
            ::unsetenv("ODBCINI");
    }
    // Not copyable, so the environment is restored exactly once.
    DsnOfAnUnnamedDriver(const DsnOfAnUnnamedDriver&) = delete;
    DsnOfAnUnnamedDriver& operator=(const DsnOfAnUnnamedDriver&) = delete;

    bool written() const { return m_written; }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    std::optional<std::string> m_userFileBefore;
    bool m_written = false;
};

// A file still in rollback-journal mode that another program holds (no
// program of ours has opened it yet, which would have switched it to WAL)
// refuses the connection itself: the login form's OK and the auto-login at
// start say so, in seconds rather than the minute the DSN gives the copies,
// whatever the DSN's driver is called; once released, they log in.
TEST_F(LoginTest, AFileAnotherProgramHoldsSaysTheDatabaseIsBusy) {
    // The world's database file, which the logins reach through the DSN and the shell holds.
    const std::string file = world.dir().file("local.db").string();
    const DsnOfAnUnnamedDriver unnamedDriver(world);
    ASSERT_TRUE(unnamedDriver.written());
    const std::string busyLine =
        "The database is busy: another program, usually a copy, holds it. Press OK again when it has ended.";
    struct Case {
        const char* what;
        const char* lockStatement;
        bool unnamedDriver;
        bool autoLogin;
    };
    const Case cases[] = {
        {"a writer, the form's OK", "BEGIN IMMEDIATE;\nUPDATE tsparameters SET comp = comp;", false, false},
        {"an exclusive holder, the form's OK", "BEGIN EXCLUSIVE;", false, false},
        {"an exclusive holder, a driver under another name", "BEGIN EXCLUSIVE;", true, false},
        {"an exclusive holder, the auto-login", "BEGIN EXCLUSIVE;", false, true},
        {"an exclusive holder, the auto-login through a driver under another name", "BEGIN EXCLUSIVE;", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh shell takes the lock for each case, and release lets it go again.
        RollbackModeHolder holder(file, c.lockStatement);
        ASSERT_TRUE(holder.held()) << holder.output().toStdString();
        std::filesystem::remove(globals().TraceLogFile);
        boxes.shown.clear();
        mainWindowsOpened = 0;
        auto values = form(ConsoleWorld::kPlant1);
        if (c.unnamedDriver)
            values.dsn = unnamedDriver.name() + ";Database=" + file;
        // The configuration mirrors the form's values, so the auto-login cases connect through the
        // same DSN.
        config::ConfigData& data = globals().Config;
        data.dsn = values.dsn;
        data.user = values.user;
        data.autologin = "1";
        data.huxbuscomponent = values.busComponent;
        data.logdirectory = values.logDirectory;
        const auto logIn = [&] {
            return c.autoLogin ? console::DoAutoLogin(loader()) == console::AutoLoginResult::MainWindowOpen
                               : console::LoginWithFormValues(values, loader());
        };
        QElapsedTimer refusedAfter;
        refusedAfter.start();
        EXPECT_FALSE(logIn());
        // Refused within half of kSQLiteBusyTimeoutMs, so the DSN's longer busy wait is never
        // spent.
        EXPECT_LT(refusedAfter.elapsed(), db::kSQLiteBusyTimeoutMs / 2) << "the DSN's minute was waited";
        ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
        const std::string& box = boxes.shown.front().text;
        // The auto-login shows the driver's text first, the form shows the verify line, and both
        // end with the busy line.
        if (c.autoLogin)
            EXPECT_EQ(box, "[SQLite]database is locked (5)\n" + busyLine);
        else
            EXPECT_EQ(box, "Please verify the DSN, Username and Password Entries.\n" + busyLine);
        EXPECT_EQ(boxes.shown.front().icon, console::Icon::Critical);
        EXPECT_NE(consoletest::readFile(globals().TraceLogFile).find("database is locked"), std::string::npos);

        // Once the holder lets go, the same login succeeds with no box.
        holder.release();
        boxes.shown.clear();
        EXPECT_TRUE(logIn());
        EXPECT_EQ(mainWindowsOpened, 1);
        EXPECT_TRUE(boxes.shown.empty()) << ::testing::PrintToString(boxes.texts());
    }
}

// The company of the database read while maintenance holds tsparameters
// against readers: the login ends within the read's bound and says the
// database is busy, not a bare driver error; once released, OK logs in.
TEST_F(LoginTest, AParameterTableLockedAgainstReadersSaysTheDatabaseIsBusy) {
    SYNC_REQUIRE_POSTGRES();
    const std::string connectionString = createdPostgresSite("console_login_busy");
    db::Connection maintenance;
    maintenance.Open(connectionString);
    auto values = postgresForm(connectionString);
    // The open transaction keeps the ACCESS EXCLUSIVE lock, which blocks even reads of
    // tsparameters, until CommitTrans.
    maintenance.BeginTrans();
    maintenance.Execute("LOCK TABLE tsparameters IN ACCESS EXCLUSIVE MODE");
    EXPECT_FALSE(console::LoginWithFormValues(values, loader()));
    ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
    const std::string& box = boxes.shown.front().text;
    EXPECT_EQ(box.rfind("The database is busy: ", 0), 0u) << box;
    // The box carries the server's lock timeout text, showing the login's read was bounded rather
    // than left waiting.
    EXPECT_NE(box.find("lock timeout"), std::string::npos) << box;
    maintenance.CommitTrans();
    boxes.shown.clear();
    EXPECT_TRUE(console::LoginWithFormValues(values, loader())) << ::testing::PrintToString(boxes.texts());
}

// With this platform the Database field names a schema. A value that is not a plain name is
// refused with a box before reaching the server, so tstables still exists afterwards. A plain name
// then logs in and becomes DBName.
TEST_F(LoginTest, SchemaNameThatIsNoPlainNameNeverReachesTheServerDatabase) {
    SYNC_REQUIRE_POSTGRES();
    const std::string connectionString = createdPostgresSite("console_login");
    auto values = postgresForm(connectionString);
    values.platformText = "Oracle";
    values.database = "public; DROP TABLE tstables";
    EXPECT_FALSE(console::LoginWithFormValues(values, loader()));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Please verify the Database/Schema name. Schema Name : "
                                                      "public; DROP TABLE tstables"});
    db::Connection check;
    check.Open(connectionString);
    EXPECT_NO_THROW(check.Execute("SELECT count(*) FROM tstables"));

    values.database = "public";
    EXPECT_TRUE(console::LoginWithFormValues(values, loader())) << ::testing::PrintToString(boxes.texts());
    EXPECT_EQ(globals().DBName, values.database);
}

// A schema without the system's tables: the database's words, then a line
// that names the schema looked in and the Platform field that decides it.
TEST_F(LoginTest, ASchemaWithoutTheTablesNamesTheSchemaAndThePlatformField) {
    SYNC_REQUIRE_POSTGRES();
    const std::string connectionString = createdPostgresSite("console_login_schema");
    auto values = postgresForm(connectionString);
    // This platform looks for the tables in the schema named by the Database field, here one that
    // holds no tsparameters.
    values.platformText = "Oracle";
    values.database = "elsewhere";
    EXPECT_FALSE(console::LoginWithFormValues(values, loader()));
    ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
    const std::string& box = boxes.shown.front().text;
    EXPECT_NE(box.find("relation \"tsparameters\" does not exist"), std::string::npos) << box;
    EXPECT_NE(box.find("\nThe table tsparameters is not in the schema elsewhere: the Platform field and the "
                       "Database/Schema field on the login form's Database tab"),
              std::string::npos)
        << box;
    // The box also says which platform with an empty database field finds the tables in public.
    EXPECT_NE(box.find("Platform \"Microsoft SQL Server\" (1) with the database empty finds them in the schema public"),
              std::string::npos)
        << box;
}

TEST_F(LoginTest, MainWindowThatCannotLoadLeavesTheOperatorOnTheLoginForm) {
    // The loader fails and fills in a reason. The login returns false, and the last box shown is
    // the fixed could-not-load text with a critical icon.
    const console::MainWindowLoader failing = [](std::string& failure) {
        failure = "Initial data Corrupted";
        return false;
    };
    EXPECT_FALSE(console::LoginWithFormValues(form(ConsoleWorld::kPlant1), failing));
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, "Kyx Console could not be loaded");
    EXPECT_EQ(boxes.shown.back().icon, console::Icon::Critical);
}

// A matching auto-login opens the main window without writing a tsparameters row, unlike a first
// login through the form.
TEST_F(LoginTest, AutoLoginWithMatchingCompanyOpensMainWindowAndLeavesParametersEmpty) {
    autoLoginConfig(world.dsnText());
    // No window of the console is up yet: each wait must name itself to be seen.
    std::vector<std::string> waits;
    // Replaces the wait screen with a hook that records what each wait says and returns no object,
    // so nothing is drawn.
    console::setOperatorWaitScreen([&](const console::WaitingFor& waitingFor) {
        waits.push_back(waitingFor.doing);
        return std::unique_ptr<QObject>();
    });
    EXPECT_EQ(console::DoAutoLogin(loader()), console::AutoLoginResult::MainWindowOpen)
        << ::testing::PrintToString(boxes.texts());
    // Clears the hook again, so later tests use no recording wait screen.
    console::setOperatorWaitScreen({});
    EXPECT_EQ(mainWindowsOpened, 1);
    EXPECT_EQ(world.count("SELECT count(*) FROM tsparameters"), 0);
    EXPECT_FALSE(waits.empty());
    for (const std::string& waitingFor : waits)
        EXPECT_FALSE(waitingFor.empty()) << ::testing::PrintToString(waits);
}

TEST_F(LoginTest, AutoLoginWithAnEmptyDsnNamesTheMissingValue) {
    // Only autologin is set; the reset configuration leaves the DSN empty, the first value
    // checked.
    globals().Config.autologin = "1";
    EXPECT_EQ(console::DoAutoLogin(loader()), console::AutoLoginResult::NotLoggedIn);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"DSN should be specified"});
}

// answers are scripted replies to the yes/no boxes, in order, and boxes lists the texts expected.
struct ValidationCase {
    const char* name;
    console::LoginSettings settings;
    std::vector<Answer> answers;
    bool valid;
    std::vector<std::string> boxes;
};

// The settings are positional: the cases show that the second, third, eighth and ninth values
// carry the DSN, the user, the bus component and the log directory. A blank DSN or a component of
// one space counts as missing.
TEST_F(LoginTest, ValidateLoginSettingsNamesTheFirstMissingValue) {
    const std::string log = world.logDirectory().string();
    const std::string missing = world.dir().file("new-logs").string();
    // Neither a nor a/b exists. Answering Yes still fails to create c, so a second box about the
    // pathname follows.
    const std::string unreachable = world.dir().file("a/b/c").string();
    const ValidationCase cases[] = {
        {"complete", {1, "dsn", "user", "", 0, 0, "", "cn=x", log}, {}, true, {}},
        {"blank dsn", {1, "  ", "user", "", 0, 0, "", "cn=x", log}, {}, false, {"DSN should be specified"}},
        {"no user", {1, "dsn", "", "", 0, 0, "", "cn=x", log}, {}, false, {"User name should be specified"}},
        {"no component", {1, "dsn", "u", "", 0, 0, "", " ", log}, {}, false,
         {"Korimo Vantra connection component must be filled"}},
        {"no log directory", {1, "dsn", "u", "", 0, 0, "", "cn=x", ""}, {}, false, {"Log Directory should be specified"}},
        {"missing folder declined", {1, "dsn", "u", "", 0, 0, "", "cn=x", missing}, {Answer::No}, false,
         {"Directory " + missing + " doesn't exist\nCreate directory?"}},
        {"missing folder created", {1, "dsn", "u", "", 0, 0, "", "cn=x", missing}, {Answer::Yes}, true,
         {"Directory " + missing + " doesn't exist\nCreate directory?"}},
        {"folder two levels down", {1, "dsn", "u", "", 0, 0, "", "cn=x", unreachable}, {Answer::Yes}, false,
         {"Directory " + unreachable + " doesn't exist\nCreate directory?",
          "Error in Log Directory Name.\nEnsure that a fully valid pathname is entered"}},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.shown.clear();
        boxes.answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(console::ValidateLoginSettings(c.settings), c.valid);
        EXPECT_EQ(boxes.texts(), c.boxes);
    }
    // The declined case ran first; the folder exists now only because the Yes case created it.
    EXPECT_TRUE(std::filesystem::is_directory(missing));
}

}  // namespace
