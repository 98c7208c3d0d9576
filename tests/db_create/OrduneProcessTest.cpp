#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>

#include "db_create/OdbcIniText.h"
#include "tests/db_create/DbCreateTestSupport.h"
#include "tests/support/EngineTest.h"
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

// Waits, polling, until `done` holds; the ceiling is reached only by a hang.
bool eventually(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 120000)
            return false;
        QThread::msleep(10);
    }
    return true;
}

std::vector<std::string> sectionsOf(const std::filesystem::path& ini) {
    return dbcreate::OdbcIniText(dbcreatetest::readFile(ini)).sectionNames();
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

// White space of every kind around a field goes, as in the dialog: a DSN name
// refused once trimmed changes nothing, and a name that is fine once trimmed
// is that name.
TEST(OrduneProcess, WhiteSpaceAroundTheFieldsIsDroppedAsInTheDialog) {
    dbcreatetest::resetOdbcIni();
    EngineWorld world(TestEngine::SQLite);
    const std::string script = world.writeScript("ok.sql", "CREATE TABLE t (id INTEGER);\n");
    const std::string server = world.dir().path().string();
    const std::string nbsp = "\u00a0";
    const struct {
        const char* what;
        std::string database;  // as typed
        std::string made;      // the database made
        std::string dsn;       // as typed
        std::string err;       // empty: done
        std::vector<std::string> sections;
    } cases[] = {
        {"tab after the list of data sources", "tabA", "", "ODBC Data Sources\t",
         "Database Creation Failed 'ODBC Data Sources' is reserved and cannot name a DSN\n", {"untouched"}},
        {"tab before an existing DSN's name", "\ttabB\t", "tabB", "\tuntouched", "", {"untouched"}},
        {"line breaks and no-break spaces", "\r\ntabC" + nbsp, "tabC", nbsp + "ordune_trimmed\n", "",
         {"untouched", "ordune_trimmed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = dbcreatetest::readFile(dbcreatetest::odbcIniPath());
        const std::set<std::string> files = dbcreatetest::filesIn(world.dir().path());
        const auto done = runProgram(
            ORDUNE_PROGRAM, {QString::fromStdString(server + "\t,,," + c.database + ", " + script + "\t," + c.dsn)},
            headless(world.environment()));
        EXPECT_EQ(done.err, c.err);
        EXPECT_EQ(sectionsOf(dbcreatetest::odbcIniPath()), c.sections);
        if (!c.err.empty()) {
            EXPECT_EQ(done.exitCode, 1);
            EXPECT_EQ(dbcreatetest::readFile(dbcreatetest::odbcIniPath()), before);
            EXPECT_EQ(dbcreatetest::filesIn(world.dir().path()), files);
            continue;
        }
        EXPECT_EQ(done.exitCode, 0);
        const std::string dsn = c.sections.back();
        EXPECT_EQ(done.out, "Database '" + c.made + "' created on the Server '" + server +
                                "'\n\nTables inserted into the database '" + c.made + "'\n\n'" + dsn + "' " +
                                (dsn == "untouched" ? "replaced in" : "added to") + " the System DSN list\n");
        EXPECT_TRUE(std::filesystem::is_regular_file(world.dir().file(c.made + ".db")));
    }
}

// Registrations take turns and put odbc.ini in place whole: two runs at once
// keep every DSN, the list of data sources and each other's entry, and a
// program connecting meanwhile always finds its DSN.
TEST(OrduneProcess, TwoRegistrationsAtOnceKeepEveryDsnAndAReaderAlwaysFindsItsOwn) {
    dbcreatetest::resetOdbcIni();
    EngineWorld world(TestEngine::SQLite);
    const QProcessEnvironment environment = headless(world.environment());
    const std::string script = world.writeScript("ok.sql", "CREATE TABLE t (id INTEGER);\n");
    const auto line = [&](const std::string& database, const std::string& dsn) {
        return QStringList{QString::fromStdString(world.dir().path().string() + ",,," + database + "," + script + "," + dsn)};
    };
    ASSERT_EQ(runProgram(ORDUNE_PROGRAM, line("keep", "keepme"), environment).exitCode, 0);
    const std::filesystem::path ini = dbcreatetest::odbcIniPath();
    dbcreatetest::writeFile(ini, "[ODBC Data Sources]\nkeepme=SQLite3\n\n" + dbcreatetest::readFile(ini));

    // Connects through the DSN again and again (a new process each time, which
    // reads odbc.ini afresh) until told to stop; says when it has tried once,
    // and at the end how often it connected and how often it failed.
    const std::string stop = world.dir().file("stop").string();
    QProcess reader;
    reader.setProcessEnvironment(environment);
    reader.start("/bin/sh", {"-c", QString::fromStdString(
                                       "n=0; f=0; while [ ! -e '" + stop + "' ]; do "
                                       "if isql -b keepme </dev/null >/dev/null 2>&1; then n=$((n+1)); "
                                       "else f=$((f+1)); fi; [ $((n+f)) = 1 ] && echo tried; done; echo $n $f")});
    ASSERT_TRUE(reader.waitForReadyRead(120000)) << "the reader runs before the registrations begin";
    ASSERT_EQ(reader.readLine().toStdString(), "tried\n");

    std::vector<std::string> expected{"ODBC Data Sources", "untouched", "keepme"};
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const std::string a = "a" + std::to_string(round);
        const std::string b = "b" + std::to_string(round);
        QProcess first;
        QProcess second;
        for (auto [process, name] : {std::pair{&first, a}, std::pair{&second, b}}) {
            process->setProcessEnvironment(environment);
            process->start(ORDUNE_PROGRAM, line(name, "dsn_" + name));
        }
        for (auto [process, name] : {std::pair{&first, a}, std::pair{&second, b}}) {
            ASSERT_TRUE(process->waitForFinished(300000));
            EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
            EXPECT_NE(process->readAllStandardOutput().toStdString().find("'dsn_" + name + "' added to"),
                      std::string::npos);
        }
        expected.push_back("dsn_" + a);
        expected.push_back("dsn_" + b);
        std::vector<std::string> sections = sectionsOf(ini);
        std::sort(sections.begin() + 3, sections.end());
        std::sort(expected.begin() + 3, expected.end());
        ASSERT_EQ(sections, expected) << dbcreatetest::readFile(ini);
    }
    dbcreatetest::writeFile(stop, "");
    ASSERT_TRUE(reader.waitForFinished(300000));
    int connected = 0;
    int failed = -1;
    std::istringstream(reader.readAllStandardOutput().toStdString()) >> connected >> failed;
    EXPECT_GT(connected, 0);
    EXPECT_EQ(failed, 0) << "of " << connected + failed << " connections";
}

// unixODBC's own installer takes no lock and rewrites odbc.ini in place: with
// it installing DSNs in a loop meanwhile, a registration still never puts in
// place a file that lacks what it found there (the entry no tool ever
// rewrites stays), and a run that says its DSN was added leaves it in the file.
TEST(OrduneProcess, RegistrationsBesideTheInstallerInALoopLoseNothingTheyFound) {
    dbcreatetest::resetOdbcIni();
    EngineWorld world(TestEngine::SQLite);
    const QProcessEnvironment environment = headless(world.environment());
    const std::filesystem::path ini = dbcreatetest::odbcIniPath();
    const std::string script = world.writeScript("ok.sql", "CREATE TABLE t (id INTEGER);\n");
    const std::string stop = world.dir().file("stop").string();
    const std::string templateFile = world.dir().file("template.ini").string();
    QProcess installer;
    installer.setProcessEnvironment(environment);
    installer.start("/bin/sh", {"-c", QString::fromStdString(
                                          "i=0; while [ ! -e '" + stop + "' ]; do "
                                          "printf '[o%s]\\nDriver=SQLite3\\nDatabase=/nowhere/o%s.db\\n' $i $i > '" +
                                          templateFile + "'; odbcinst -i -s -l -f '" + templateFile +
                                          "' >/dev/null 2>&1 && echo o$i; i=$((i+1)); done")});
    ASSERT_TRUE(installer.waitForReadyRead(120000)) << "the installer runs before the registrations begin";

    std::vector<std::string> added;
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const char* side : {"a", "b"}) {
            const std::string name = side + std::to_string(round);
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->setProcessEnvironment(environment);
            runs.back()->setObjectName(QString::fromStdString("dsn_" + name));
            runs.back()->start(ORDUNE_PROGRAM, {QString::fromStdString(world.dir().path().string() + ",,," + name +
                                                                       "," + script + ",dsn_" + name)});
        }
        for (const auto& run : runs) {
            ASSERT_TRUE(run->waitForFinished(300000));
            const std::string dsn = run->objectName().toStdString();
            const std::string out = run->readAllStandardOutput().toStdString();
            const std::string err = run->readAllStandardError().toStdString();
            if (run->exitCode() == 0) {
                EXPECT_NE(out.find("'" + dsn + "' added to"), std::string::npos) << out;
                added.push_back(dsn);
            } else {
                // Said so when the installer kept taking it out again.
                EXPECT_NE(err.find("'" + dsn + "' is not in the DSN file"), std::string::npos) << err;
            }
        }
    }
    // Read once the installer is done: a read meanwhile may meet its half written file.
    dbcreatetest::writeFile(stop, "");
    ASSERT_TRUE(installer.waitForFinished(300000));
    std::istringstream installed(installer.readAllStandardOutput().toStdString());
    const std::vector<std::string> byInstaller{std::istream_iterator<std::string>(installed), {}};
    const std::vector<std::string> sections = sectionsOf(ini);
    // Lost once, it would never come back: nothing writes it again.
    EXPECT_NE(std::find(sections.begin(), sections.end(), "untouched"), sections.end()) << dbcreatetest::readFile(ini);
    for (const std::string& dsn : added)
        EXPECT_NE(std::find(sections.begin(), sections.end(), dsn), sections.end()) << dsn;
    EXPECT_FALSE(byInstaller.empty());
    EXPECT_FALSE(added.empty());
    ::testing::Test::RecordProperty("installerDsnsKept",
                                    std::to_string(std::count_if(byInstaller.begin(), byInstaller.end(),
                                                                 [&](const std::string& dsn) {
                                                                     return std::find(sections.begin(), sections.end(),
                                                                                      dsn) != sections.end();
                                                                 })) +
                                        " of " + std::to_string(byInstaller.size()));
}

// The blocked waiters of file locks are listed after "->" in /proc/locks.
bool waitsForALock(qint64 pid) {
    std::istringstream locks(dbcreatetest::readFile("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
        if (words.size() > 5 && words[1] == "->" && words[2] == "FLOCK" && words[5] == std::to_string(pid))
            return true;
    }
    return false;
}

// A second registration waits for the first to end before it reads odbc.ini.
TEST(OrduneProcess, RegistrationWaitsWhileAnotherHoldsTheTurn) {
    dbcreatetest::resetOdbcIni();
    EngineWorld world(TestEngine::SQLite);
    const std::filesystem::path ini = dbcreatetest::odbcIniPath();
    const int lock = ::open((ini.parent_path() / ".odbc.ini.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const std::string before = dbcreatetest::readFile(ini);
    QProcess ordune;
    ordune.setProcessEnvironment(headless(world.environment()));
    ordune.start(ORDUNE_PROGRAM, {QString::fromStdString(world.dir().path().string() + ",,,waiting,,ordune_waiting")});
    ASSERT_TRUE(ordune.waitForStarted());
    EXPECT_TRUE(eventually([&] { return waitsForALock(ordune.processId()) || ordune.waitForFinished(0); }));
    EXPECT_EQ(ordune.state(), QProcess::Running);
    EXPECT_EQ(dbcreatetest::readFile(ini), before);
    ::close(lock);
    ASSERT_TRUE(ordune.waitForFinished(300000));
    EXPECT_EQ(ordune.exitCode(), 0) << ordune.readAllStandardError().toStdString();
    EXPECT_EQ(sectionsOf(ini), (std::vector<std::string>{"untouched", "ordune_waiting"}));
}

// The process a program started, found by its parent and an argument.
std::optional<pid_t> childWithArgument(qint64 parent, const std::string& tool, const std::string& argumentStart) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string status = dbcreatetest::readFile(entry.path() / "status");
        if (status.find("\nPPid:\t" + std::to_string(parent) + "\n") == std::string::npos)
            continue;
        std::vector<std::string> arguments;
        std::istringstream cmdline(dbcreatetest::readFile(entry.path() / "cmdline"));
        for (std::string argument; std::getline(cmdline, argument, '\0');)
            arguments.push_back(argument);
        if (arguments.empty() || std::filesystem::path(arguments[0]).filename() != tool)
            continue;
        for (const std::string& argument : arguments) {
            if (argument.rfind(argumentStart, 0) == 0)
                return static_cast<pid_t>(std::stol(name));
        }
    }
    return std::nullopt;
}

// Whether the process still runs the tool with that argument.
bool stillRuns(pid_t pid, const std::string& argumentStart) {
    return dbcreatetest::readFile("/proc/" + std::to_string(pid) + "/cmdline").find(argumentStart) != std::string::npos;
}

// A stop signal during a long script stops the tool Ordune started and
// removes the database it was building; the program then ends by the signal.
class OrduneStop : public ::testing::TestWithParam<TestEngine> {};

TEST_P(OrduneStop, SignalDuringALongScriptStopsTheToolAndLeavesNoTemporaryFile) {
    SYNC_REQUIRE_ENGINE(GetParam());
    const bool sqlite = GetParam() == TestEngine::SQLite;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        dbcreatetest::resetOdbcIni();
        EngineWorld world(GetParam());
        // Runs until stopped, writing nothing more once its transaction is open.
        const std::string script = world.writeScript(
            "long.sql", sqlite ? "BEGIN;\nCREATE TABLE t (id INTEGER);\nINSERT INTO t VALUES (1);\n"
                                 "SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                 "SELECT x FROM c);\n"
                               : "SELECT pg_sleep(3600);\n");
        const std::set<std::string> files = dbcreatetest::filesIn(world.dir().path());
        const std::string before = dbcreatetest::readFile(dbcreatetest::odbcIniPath());
        auto request = world.request(world.uniqueName("stopped"), script, "ordune_stopped");
        QProcess ordune;
        ordune.setProcessEnvironment(headless(world.environment()));
        ordune.start(ORDUNE_PROGRAM, {fields(request, sqlite ? "sqlite" : "postgresql")});
        ASSERT_TRUE(ordune.waitForStarted());

        // The tool runs the script; on SQLite its transaction has begun.
        const std::string argument = sqlite ? world.dir().path().string() + "/." : "--file=" + script;
        std::optional<pid_t> tool;
        const auto journalOpen = [&] {
            for (const std::string& file : dbcreatetest::filesIn(world.dir().path())) {
                if (file.ends_with("-journal"))
                    return true;
            }
            return !sqlite;
        };
        ASSERT_TRUE(eventually([&] {
            tool = childWithArgument(ordune.processId(), sqlite ? "sqlite3" : "psql", argument);
            return (tool && journalOpen()) || ordune.waitForFinished(0);
        }));
        ASSERT_TRUE(tool) << ordune.readAllStandardError().toStdString();
        ASSERT_EQ(::kill(static_cast<pid_t>(ordune.processId()), signal), 0);

        ASSERT_TRUE(ordune.waitForFinished(120000));
        EXPECT_EQ(ordune.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(ordune.exitCode(), signal);
        EXPECT_FALSE(stillRuns(*tool, argument)) << "the tool was stopped with Ordune";
        EXPECT_EQ(dbcreatetest::readFile(dbcreatetest::odbcIniPath()), before);
        if (sqlite) {
            EXPECT_EQ(dbcreatetest::filesIn(world.dir().path()), files) << "no temporary database is left";
        }
    }
}

SYNC_INSTANTIATE_ENGINES(OrduneStop);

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
