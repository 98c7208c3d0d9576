#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>

#include "common/db/Connection.h"
#include "db_create/DbCreationCommandLine.h"
#include "db_create/OdbcIniText.h"
#include "db_create/PostgresEngine.h"
#include "common/db/Recordset.h"
#include "tests/db_create/DbCreateTestSupport.h"
#include "tests/support/EngineTest.h"
#include "tests/support/TestDatabases.h"

namespace {

using dbcreate::DbCreationCommandLine;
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
         "Database Creation Failed Database 'Plant' already exists on Server '" + request.serverName +
             "'\nThe command line never fills an existing database: drop it or choose another name, or fill it "
             "from the dialog, which asks first\n"},
        // A line that cannot be read is followed by the usage.
        {"ten fields", {"a,b,c,d,e,f,sqlite,h,i,j"},
         "The command line holds 10 fields; at most 9 are allowed\n" + std::string(DbCreationCommandLine::usage())},
        {"unknown engine", {"a,b,c,d,e,f,oracle"},
         "Unknown database engine 'oracle' (sqlite or postgresql)\n" + std::string(DbCreationCommandLine::usage())},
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

// A writer opening a leased file makes the kernel send the lease holder
// SIGIO, which ends a process that does not ignore it; the lease is given
// back by the reader at once, so the signal is of no use here.
void ignoreLeaseBreaks() {
    static const bool ignored = [] { return ::signal(SIGIO, SIG_IGN) != SIG_ERR; }();
    (void)ignored;
}

// The kernel grants this process a read lease on the file: no other program
// has it open for writing, and Ordune, reading as the same user, gets one too.
bool leaseGranted(const std::filesystem::path& file) {
    ignoreLeaseBreaks();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool granted = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (granted)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    return granted;
}

// Starts the ODBC installer adding a DSN o0, o1, … in a loop until `stop`
// exists (each run reads odbc.ini and writes its own version back, as an
// installer does); true once it has added the first.
bool startedInstallerLoop(QProcess& installer, const QProcessEnvironment& environment, const std::string& stop,
                          const std::string& templateFile) {
    installer.setProcessEnvironment(environment);
    installer.start("/bin/sh", {"-c", QString::fromStdString(
                                          "i=0; while [ ! -e '" + stop + "' ]; do "
                                          "printf '[o%s]\\nDriver=SQLite3\\nDatabase=/nowhere/o%s.db\\n' $i $i > '" +
                                          templateFile + "'; odbcinst -i -s -l -f '" + templateFile +
                                          "' >/dev/null 2>&1 && echo o$i; i=$((i+1)); done")});
    return installer.waitForReadyRead(120000);
}

// unixODBC's own installer takes no lock and rewrites odbc.ini in place
// (emptied, then written in pieces: the file here is long enough for many).
// With it installing DSNs in a loop meanwhile, however long it stops between
// emptying and writing, a registration never puts in place a file that lacks
// what was there: the entries no tool rewrites all stay. Ordune's own DSN may
// still be dropped by an installer that read the file before Ordune renamed
// it and writes after Ordune's last look; that is counted, not asserted.
TEST(OrduneProcess, RegistrationsBesideTheInstallerInALoopLoseNothingTheyFound) {
    dbcreatetest::resetOdbcIni();
    const std::filesystem::path ini = dbcreatetest::odbcIniPath();
    std::string filler = dbcreatetest::readFile(ini);
    for (int i = 0; i < 800; ++i)
        filler += "[filler" + std::to_string(i) + "]\nDriver=SQLite3\nDatabase=/nowhere/filler.db\n\n";
    dbcreatetest::writeFile(ini, filler);
    const std::vector<std::string> kept = sectionsOf(ini);
    if (!leaseGranted(ini))
        GTEST_SKIP() << "no read lease on " << ini << ": what a registration reads depends on timing there";
    EngineWorld world(TestEngine::SQLite);
    const QProcessEnvironment environment = headless(world.environment());
    const std::string script = world.writeScript("ok.sql", "CREATE TABLE t (id INTEGER);\n");
    const std::string stop = world.dir().file("stop").string();
    const std::string templateFile = world.dir().file("template.ini").string();
    QProcess installer;
    ASSERT_TRUE(startedInstallerLoop(installer, environment, stop, templateFile))
        << "the installer runs before the registrations begin";

    std::vector<std::string> added;
    // A loaded machine can let the installer win every round of a few: the
    // rounds go on until one registration held, so the case never passes empty.
    constexpr int kRounds = 8;
    constexpr int kMostRounds = 40;
    for (int round = 0; round < kRounds || (added.empty() && round < kMostRounds); ++round) {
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
    const auto inFile = [&](const std::string& name) {
        return std::find(sections.begin(), sections.end(), name) != sections.end();
    };
    // Lost once, they would never come back: nothing writes them again.
    for (const std::string& name : kept)
        ASSERT_TRUE(inFile(name)) << name << " is gone:\n" << dbcreatetest::readFile(ini).substr(0, 2000);
    EXPECT_FALSE(byInstaller.empty());
    EXPECT_FALSE(added.empty());
    ::testing::Test::RecordProperty(
        "ordunesDsnsKept", std::to_string(std::count_if(added.begin(), added.end(), inFile)) + " of " +
                               std::to_string(added.size()));
    ::testing::Test::RecordProperty(
        "installerDsnsKept", std::to_string(std::count_if(byInstaller.begin(), byInstaller.end(), inFile)) + " of " +
                                 std::to_string(byInstaller.size()));
}

// A whole version of the file, read under a lease as Ordune reads it: never
// a writer's half.
std::string readWhole(const std::filesystem::path& file) {
    std::string text;
    ignoreLeaseBreaks();
    eventually([&] {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool leased = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
        if (leased) {
            text.clear();
            char buffer[1 << 16];
            for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
                text.append(buffer, static_cast<std::size_t>(got));
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        }
        ::close(fd);
        return leased;
    });
    return text;
}

// Beside the installer adding DSNs in a loop (which reads the file, then
// writes its own version back, and may so drop an entry written between), a
// registration reported as done has its section in the file when it is
// reported: Ordune looked again after a settle and wrote it again if dropped.
TEST(OrduneProcess, RegistrationBesideTheInstallerIsReportedOnlyWhileTheFileHoldsIt) {
    dbcreatetest::resetOdbcIni();
    const std::filesystem::path ini = dbcreatetest::odbcIniPath();
    if (!leaseGranted(ini))
        GTEST_SKIP() << "no read lease on " << ini;
    EngineWorld world(TestEngine::SQLite);
    const QProcessEnvironment environment = headless(world.environment());
    const std::string stop = world.dir().file("stop").string();
    const std::string templateFile = world.dir().file("template.ini").string();
    QProcess installer;
    ASSERT_TRUE(startedInstallerLoop(installer, environment, stop, templateFile))
        << "the installer runs before the registrations begin";
    int reported = 0;
    // As above: on a loaded machine more rounds, until one was reported.
    constexpr int kRounds = 6;
    constexpr int kMostRounds = 40;
    for (int round = 0; round < kRounds || (reported == 0 && round < kMostRounds); ++round) {
        const std::string dsn = "dsn_beside" + std::to_string(round);
        SCOPED_TRACE(dsn);
        QProcess run;
        run.setProcessEnvironment(environment);
        run.start(ORDUNE_PROGRAM, {QString::fromStdString(world.dir().path().string() + ",,,beside" +
                                                          std::to_string(round) + ",," + dsn)});
        // The summary is the report: the file is read as soon as it is there.
        std::string out;
        ASSERT_TRUE(eventually([&] {
            run.waitForReadyRead(10);
            out += run.readAllStandardOutput().toStdString();
            return out.find("System DSN list") != std::string::npos || run.state() == QProcess::NotRunning;
        }));
        const std::vector<std::string> sections = dbcreate::OdbcIniText(readWhole(ini)).sectionNames();
        // A run seen ended above counts as finished: waitForFinished is false for it.
        ASSERT_TRUE(run.state() == QProcess::NotRunning || run.waitForFinished(300000));
        const std::string err = run.readAllStandardError().toStdString();
        if (run.exitCode() == 0) {
            ++reported;
            EXPECT_NE(out.find("'" + dsn + "' added to the System DSN list"), std::string::npos) << out;
            EXPECT_NE(std::find(sections.begin(), sections.end(), dsn), sections.end())
                << "reported, but not in the file";
        } else {
            EXPECT_NE(err.find("'" + dsn + "' is not in the DSN file"), std::string::npos) << err;
        }
    }
    dbcreatetest::writeFile(stop, "");
    ASSERT_TRUE(installer.waitForFinished(300000));
    EXPECT_GT(reported, 0);
    ::testing::Test::RecordProperty("reportedOf6", std::to_string(reported));
}

// A writer that takes no lock empties odbc.ini and stops (as the installer
// does on a loaded machine) before it writes the file again: a registration
// meanwhile reads only the whole text the writer leaves, and keeps every
// section of it beside its own.
TEST(OrduneProcess, RegistrationWhileAWriterHoldsOdbcIniEmptiedWaitsForItsWholeText) {
    dbcreatetest::resetOdbcIni();
    const std::filesystem::path ini = dbcreatetest::odbcIniPath();
    std::string text = dbcreatetest::readFile(ini);
    for (int i = 0; i < 20; ++i)
        text += "[filler" + std::to_string(i) + "]\nDriver=SQLite3\nDatabase=/nowhere/filler.db\n\n";
    dbcreatetest::writeFile(ini, text);
    if (!leaseGranted(ini))
        GTEST_SKIP() << "no read lease on " << ini;
    EngineWorld world(TestEngine::SQLite);
    const std::string saved = world.dir().file("saved.ini").string();
    dbcreatetest::writeFile(saved, text);
    QProcess writer;
    writer.start("/bin/sh", {"-c", QString::fromStdString("exec 3>'" + ini.string() + "'; echo emptied; sleep 2; cat '" +
                                                          saved + "' >&3")});
    ASSERT_TRUE(writer.waitForReadyRead(120000));
    ASSERT_EQ(std::filesystem::file_size(ini), 0u);

    QProcess run;
    run.setProcessEnvironment(headless(world.environment()));
    run.start(ORDUNE_PROGRAM, {QString::fromStdString(world.dir().path().string() + ",,,slow,,dsn_slow")});
    ASSERT_TRUE(run.waitForFinished(300000));
    ASSERT_TRUE(writer.waitForFinished(300000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const std::vector<std::string> sections = sectionsOf(ini);
    for (const std::string& name : dbcreate::OdbcIniText(text).sectionNames())
        EXPECT_NE(std::find(sections.begin(), sections.end(), name), sections.end()) << name;
    EXPECT_NE(std::find(sections.begin(), sections.end(), "dsn_slow"), sections.end());
}

// Collects what the program wrote to standard error until it says `text` or ends.
bool says(QProcess& process, std::string& told, const std::string& text) {
    process.waitForReadyRead(0);
    told += process.readAllStandardError().toStdString();
    return told.find(text) != std::string::npos || process.state() == QProcess::NotRunning;
}

int holdTurnAtOdbcIni() {
    const int lock = ::open((dbcreatetest::odbcIniPath().parent_path() / ".odbc.ini.lock").c_str(),
                            O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0 && ::flock(lock, LOCK_EX) != 0) {
        ::close(lock);
        return -1;
    }
    return lock;
}

constexpr const char* kWaitingForTurn = "Waiting for another program to finish with the DSN file '";

// A second registration waits, and says so, until the first has ended before
// it reads odbc.ini.
TEST(OrduneProcess, RegistrationWaitsWhileAnotherHoldsTheTurn) {
    dbcreatetest::resetOdbcIni();
    EngineWorld world(TestEngine::SQLite);
    const std::filesystem::path ini = dbcreatetest::odbcIniPath();
    const int lock = holdTurnAtOdbcIni();
    ASSERT_GE(lock, 0);
    const std::string before = dbcreatetest::readFile(ini);
    QProcess ordune;
    ordune.setProcessEnvironment(headless(world.environment()));
    ordune.setReadChannel(QProcess::StandardError);
    ordune.start(ORDUNE_PROGRAM, {QString::fromStdString(world.dir().path().string() + ",,,waiting,,ordune_waiting")});
    ASSERT_TRUE(ordune.waitForStarted());
    std::string told;
    EXPECT_TRUE(eventually([&] { return says(ordune, told, kWaitingForTurn); }));
    EXPECT_EQ(ordune.state(), QProcess::Running) << told;
    EXPECT_NE(told.find(ini.string() + "' (it holds '" + ini.parent_path().string() + "/.odbc.ini.lock')"),
              std::string::npos)
        << told;
    EXPECT_EQ(dbcreatetest::readFile(ini), before);
    ::close(lock);
    ASSERT_TRUE(ordune.waitForFinished(300000));
    EXPECT_EQ(ordune.exitCode(), 0) << told << ordune.readAllStandardError().toStdString();
    EXPECT_EQ(sectionsOf(ini), (std::vector<std::string>{"untouched", "ordune_waiting"}));
}

// Runs racing for one database name: the one that finds the name taken when
// it puts its database in place says so for the database, leaves the other's
// file alone and registers nothing.
TEST(OrduneProcess, DatabaseNameTakenMeanwhileIsReportedForTheDatabase) {
    dbcreatetest::resetOdbcIni();
    EngineWorld world(TestEngine::SQLite);
    const std::string script = world.writeScript("ok.sql", "CREATE TABLE t (id INTEGER);\n");
    const std::set<std::string> files = dbcreatetest::filesIn(world.dir().path());
    const std::string before = dbcreatetest::readFile(dbcreatetest::odbcIniPath());
    const int lock = holdTurnAtOdbcIni();
    ASSERT_GE(lock, 0);
    QProcess ordune;
    ordune.setProcessEnvironment(headless(world.environment()));
    ordune.setReadChannel(QProcess::StandardError);
    ordune.start(ORDUNE_PROGRAM,
                 {QString::fromStdString(world.dir().path().string() + ",,,raced," + script + ",ordune_raced")});
    ASSERT_TRUE(ordune.waitForStarted());
    std::string told;
    ASSERT_TRUE(eventually([&] { return says(ordune, told, kWaitingForTurn); }));
    dbcreatetest::writeFile(world.dir().file("raced.db"), "");
    ::close(lock);

    ASSERT_TRUE(ordune.waitForFinished(300000));
    told += ordune.readAllStandardError().toStdString();
    EXPECT_EQ(ordune.exitCode(), 1);
    EXPECT_NE(told.find("Database Creation Failed The database 'raced' was created on the Server '" +
                        world.dir().path().string() + "' by another program meanwhile\n"),
              std::string::npos)
        << told;
    EXPECT_EQ(dbcreatetest::readFile(world.dir().file("raced.db")), "") << "the other's database stays as it is";
    std::set<std::string> expected = files;
    expected.insert("raced.db");
    EXPECT_EQ(dbcreatetest::filesIn(world.dir().path()), expected);
    EXPECT_EQ(dbcreatetest::readFile(dbcreatetest::odbcIniPath()), before);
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

// A stop signal during a long script stops the tool Ordune started, cancels
// its statement on the server and removes the database it was building; the
// program then ends by the signal. Killed outright, Ordune takes its tool
// with it all the same.
class OrduneStop : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override {
        SYNC_REQUIRE_ENGINE(GetParam());
        sqlite = GetParam() == TestEngine::SQLite;
    }

    // Runs until stopped, writing nothing more once its transaction is open.
    std::string longScript(const EngineWorld& world) const {
        return world.writeScript(
            "long.sql", sqlite ? "BEGIN;\nCREATE TABLE t (id INTEGER);\nINSERT INTO t VALUES (1);\n"
                                 "SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                 "SELECT x FROM c);\n"
                               : "CREATE TABLE t (id INTEGER);\nSELECT pg_sleep(3600);\n");
    }
    std::string toolArgument(const EngineWorld& world) const {
        return sqlite ? world.dir().path().string() + "/." : "--file=-";
    }
    // The tool, once it runs the script: on SQLite once its transaction has
    // begun, on PostgreSQL once the server runs the statement.
    std::optional<pid_t> runningTool(QProcess& ordune, const EngineWorld& world, const std::string& database) const {
        std::optional<pid_t> tool;
        const auto scriptRuns = [&] {
            if (!sqlite)
                return statementRuns(world, database);
            for (const std::string& file : dbcreatetest::filesIn(world.dir().path())) {
                if (file.ends_with("-journal"))
                    return true;
            }
            return false;
        };
        eventually([&] {
            tool = childWithArgument(ordune.processId(), sqlite ? "sqlite3" : "psql", toolArgument(world));
            return (tool && scriptRuns()) || ordune.waitForFinished(0);
        });
        return tool;
    }
    // Ordune started from the command line for `request`; its tool once that
    // runs the script, none when Ordune did not start or ended before.
    std::optional<pid_t> startedUntilTheToolRuns(QProcess& ordune, const EngineWorld& world,
                                                 const dbcreate::DbCreateRequest& request) const {
        ordune.setProcessEnvironment(headless(world.environment()));
        ordune.start(ORDUNE_PROGRAM, {fields(request, sqlite ? "sqlite" : "postgresql")});
        if (!ordune.waitForStarted())
            return std::nullopt;
        return runningTool(ordune, world, request.databaseName);
    }
    static bool statementRuns(const EngineWorld& world, const std::string& database) {
        return world.count(testsupport::postgresConnectionString("postgres"),
                           "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND datname = '" + database +
                               "' AND query LIKE '%pg_sleep%'") > 0;
    }

    bool sqlite = true;
};

TEST_P(OrduneStop, SignalDuringALongScriptStopsTheToolAndLeavesNoTemporaryFile) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        dbcreatetest::resetOdbcIni();
        EngineWorld world(GetParam());
        const std::string script = longScript(world);
        const std::set<std::string> files = dbcreatetest::filesIn(world.dir().path());
        const std::string before = dbcreatetest::readFile(dbcreatetest::odbcIniPath());
        auto request = world.request(world.uniqueName("stopped"), script, "ordune_stopped");
        QProcess ordune;
        const std::optional<pid_t> tool = startedUntilTheToolRuns(ordune, world, request);
        ASSERT_TRUE(tool) << ordune.readAllStandardError().toStdString();
        ASSERT_EQ(::kill(static_cast<pid_t>(ordune.processId()), signal), 0);

        ASSERT_TRUE(ordune.waitForFinished(120000));
        EXPECT_EQ(ordune.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(ordune.exitCode(), signal);
        EXPECT_FALSE(stillRuns(*tool, toolArgument(world))) << "the tool was stopped with Ordune";
        EXPECT_EQ(dbcreatetest::readFile(dbcreatetest::odbcIniPath()), before);
        if (sqlite) {
            EXPECT_EQ(dbcreatetest::filesIn(world.dir().path()), files) << "no temporary database is left";
        } else {
            EXPECT_FALSE(statementRuns(world, request.databaseName)) << "the statement was cancelled on the server";
        }
        EXPECT_TRUE(world.databasesNamed(request.databaseName).empty()) << "the new database is gone";
    }
}

TEST_P(OrduneStop, KilledOrduneTakesItsToolWithItAndNothingIsCommitted) {
    dbcreatetest::resetOdbcIni();
    EngineWorld world(GetParam());
    const std::string before = dbcreatetest::readFile(dbcreatetest::odbcIniPath());
    auto request = world.request(world.uniqueName("killed"), longScript(world), "ordune_killed");
    QProcess ordune;
    const std::optional<pid_t> tool = startedUntilTheToolRuns(ordune, world, request);
    ASSERT_TRUE(tool) << ordune.readAllStandardError().toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(ordune.processId()), SIGKILL), 0);
    ASSERT_TRUE(ordune.waitForFinished(120000));
    EXPECT_TRUE(eventually([&] { return !stillRuns(*tool, toolArgument(world)); })) << "the tool ended with Ordune";
    EXPECT_EQ(dbcreatetest::readFile(dbcreatetest::odbcIniPath()), before);
    if (sqlite) {
        EXPECT_FALSE(std::filesystem::exists(world.dir().file(request.databaseName + ".db")));
    } else {
        EXPECT_TRUE(eventually([&] { return !statementRuns(world, request.databaseName); }))
            << "the statement was cancelled on the server";
        EXPECT_EQ(world.count(testsupport::postgresConnectionString(request.databaseName),
                              "SELECT count(*) FROM pg_tables WHERE tablename = 't'"),
                  0);
    }
}

// Stopped while another program holds the turn at odbc.ini, Ordune leaves no
// database behind: a second run makes it afresh.
TEST_P(OrduneStop, SignalDuringTheWaitForTheTurnLeavesNoDatabaseAndARetryMakesIt) {
    dbcreatetest::resetOdbcIni();
    EngineWorld world(GetParam());
    const std::string script = world.writeScript("ok.sql", "CREATE TABLE t (id INTEGER);\n");
    const std::set<std::string> files = dbcreatetest::filesIn(world.dir().path());
    const std::string before = dbcreatetest::readFile(dbcreatetest::odbcIniPath());
    auto request = world.request(world.uniqueName("turn"), script, "ordune_turn");
    const QStringList arguments{fields(request, sqlite ? "sqlite" : "postgresql")};
    const int lock = holdTurnAtOdbcIni();
    ASSERT_GE(lock, 0);
    QProcess ordune;
    ordune.setProcessEnvironment(headless(world.environment()));
    ordune.setReadChannel(QProcess::StandardError);
    ordune.start(ORDUNE_PROGRAM, arguments);
    ASSERT_TRUE(ordune.waitForStarted());
    std::string told;
    ASSERT_TRUE(eventually([&] { return says(ordune, told, kWaitingForTurn); }));
    ASSERT_EQ(ordune.state(), QProcess::Running) << told;

    ASSERT_EQ(::kill(static_cast<pid_t>(ordune.processId()), SIGTERM), 0);
    ASSERT_TRUE(ordune.waitForFinished(120000));
    ::close(lock);
    EXPECT_EQ(ordune.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(ordune.exitCode(), SIGTERM);
    EXPECT_EQ(dbcreatetest::readFile(dbcreatetest::odbcIniPath()), before);
    EXPECT_TRUE(world.databasesNamed(request.databaseName).empty());
    if (sqlite) {
        EXPECT_EQ(dbcreatetest::filesIn(world.dir().path()), files);
    }

    const auto retried = runProgram(ORDUNE_PROGRAM, arguments, headless(world.environment()));
    EXPECT_EQ(retried.exitCode, 0) << retried.err;
    EXPECT_EQ(world.databasesNamed(request.databaseName), std::vector<std::string>{request.databaseName});
    EXPECT_EQ(sectionsOf(dbcreatetest::odbcIniPath()), (std::vector<std::string>{"untouched", "ordune_turn"}));
}

constexpr const char* kWaitingForWriter = "Waiting for another program to close the DSN file '";

// Stopped while another program holds odbc.ini open for writing, Ordune has
// said what it waits for, ends by the signal at once (not when its wait would
// have ended), and leaves no database behind and odbc.ini as it was.
TEST_P(OrduneStop, SignalWhileAnotherProgramHoldsOdbcIniOpenIsAnsweredAtOnce) {
    dbcreatetest::resetOdbcIni();
    if (!leaseGranted(dbcreatetest::odbcIniPath()))
        GTEST_SKIP() << "no read lease on " << dbcreatetest::odbcIniPath() << ": a held file is not seen there";
    EngineWorld world(GetParam());
    const std::string script = world.writeScript("ok.sql", "CREATE TABLE t (id INTEGER);\n");
    const std::set<std::string> files = dbcreatetest::filesIn(world.dir().path());
    const std::string before = dbcreatetest::readFile(dbcreatetest::odbcIniPath());
    const auto request = world.request(world.uniqueName("held"), script, "ordune_held");
    const dbcreatetest::WriterHoldingOdbcIni writer;
    ASSERT_TRUE(writer.held());
    QProcess ordune;
    ordune.setProcessEnvironment(headless(world.environment()));
    ordune.setReadChannel(QProcess::StandardError);
    ordune.start(ORDUNE_PROGRAM, {fields(request, sqlite ? "sqlite" : "postgresql")});
    ASSERT_TRUE(ordune.waitForStarted());
    std::string told;
    ASSERT_TRUE(eventually([&] { return says(ordune, told, "', which it holds open for writing\n"); }));
    ASSERT_EQ(ordune.state(), QProcess::Running) << told;
    EXPECT_NE(told.find(kWaitingForWriter + dbcreatetest::odbcIniPath().string() +
                        "', which it holds open for writing\n"),
              std::string::npos)
        << told;

    QElapsedTimer answered;
    answered.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(ordune.processId()), SIGTERM), 0);
    ASSERT_TRUE(ordune.waitForFinished(120000));
    const qint64 stopMs = answered.elapsed();
    ::testing::Test::RecordProperty("stopAnsweredMs", std::to_string(stopMs));
    // Far below the half minute the wait would last; generous for a loaded machine.
    EXPECT_LT(stopMs, 10000);
    EXPECT_EQ(ordune.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(ordune.exitCode(), SIGTERM);
    EXPECT_EQ(dbcreatetest::readFile(dbcreatetest::odbcIniPath()), before);
    EXPECT_TRUE(world.databasesNamed(request.databaseName).empty());
    if (sqlite) {
        EXPECT_EQ(dbcreatetest::filesIn(world.dir().path()), files);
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
    // It writes the checkpoint it is sent, reads the final text from the pipe
    // it is given, and says the end line in it, as psql would after running
    // the script; with the shell's own commands only, as psql may start no
    // process.
    dbcreatetest::writeFile(bin / "psql", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() +
                                              "'\nprintf 'PGPASSWORD=%s\\n' \"$PGPASSWORD\" > '" + record.string() +
                                              ".env'\nwhile IFS= read -r line; do case \"$line\" in\n"
                                              "'\\warn ordune-checkpoint-'*) printf '%s\\n' \"${line#* }\" >&2;;\n"
                                              "'\\i /'*) while IFS= read -r final; do case \"$final\" in\n"
                                              "'\\echo '*) printf '%s\\n' \"${final#* }\";; esac; done < \"${line#* }\";;\n"
                                              "esac; done\n");
    ::chmod((bin / "psql").c_str(), 0755);

    auto request = world.request(world.uniqueName("standin"), world.creationScript(), "ordune_standin");
    const std::string password = request.passWord;
    request.passWord = "";  // from OSTREL_DB_PASSWORD
    QProcessEnvironment environment = world.environment();
    environment.insert("PATH", QString::fromStdString(bin.string() + ":" + std::getenv("PATH")));
    const auto done = runProgram(ORDUNE_PROGRAM, {fields(request, "postgresql")}, environment);
    EXPECT_EQ(done.exitCode, 0) << done.err;

    const std::string arguments = dbcreatetest::readFile(record);
    // The script comes on standard input, after the commands that begin the run's transaction.
    EXPECT_EQ(arguments.rfind("--no-psqlrc\n--quiet\n--no-password\n--set=ON_ERROR_STOP=1\n--command=", 0), 0u)
        << arguments;
    EXPECT_TRUE(arguments.ends_with("\n--file=-\n")) << arguments;
    EXPECT_EQ(arguments.find(password), std::string::npos);
    EXPECT_EQ(dbcreatetest::readFile(record.string() + ".env"), "PGPASSWORD=" + password + "\n");
    EXPECT_EQ(dbcreatetest::readFile(dbcreatetest::odbcIniPath()).find(password), std::string::npos);
}

// A role that may not create databases is told how to get the right on its
// server, with the role and the port named; the superuser's command runs as
// printed, and the next run creates the database.
TEST(OrduneProcess, RoleWithoutCreatedbIsToldTheCommandThatGrantsItAndThatCommandRunsAsPrinted) {
    SYNC_REQUIRE_POSTGRES();
    dbcreatetest::resetOdbcIni();
    const std::string role = "ordune_nocreate_" + std::to_string(::getpid());
    const std::string password = "pw" + std::to_string(::getpid());
    db::Connection admin;
    admin.Open(testsupport::postgresConnectionString("postgres"));
    admin.Execute("CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'");
    {
        EngineWorld world(TestEngine::PostgreSQL);
        auto request = world.request(world.uniqueName("NoCreatedb"), world.creationScript(), "");
        request.userName = role;
        request.passWord = password;
        const std::string port = std::getenv("SYNC_TEST_PG_PORT");
        const auto refused = runProgram(ORDUNE_PROGRAM, {fields(request, "postgresql")}, headless(world.environment()));
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("permission denied to create database"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("The role '" + role + "' may not create databases on the server 127.0.0.1, port " +
                                   port),
                  std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("    su - postgres -c \"psql -p " + port + " -c 'ALTER ROLE " + role +
                                   " CREATEDB'\"\n"),
                  std::string::npos)
            << refused.err;
        const std::string marker = "\n    psql -h ";
        const std::size_t at = refused.err.find(marker);
        ASSERT_NE(at, std::string::npos) << refused.err;
        const std::string command =
            refused.err.substr(at + 5, refused.err.find('\n', at + 1) - at - 5);
        EXPECT_EQ(command, "psql -h 127.0.0.1 -p " + port + " -d postgres -c 'ALTER ROLE " + role + " CREATEDB'");

        // The test server's superuser runs the line as printed.
        QProcessEnvironment superuser = world.environment();
        superuser.insert("PGUSER", std::getenv("SYNC_TEST_PG_USER"));
        superuser.insert("PGPASSWORD", std::getenv("SYNC_TEST_PG_PASSWORD"));
        const auto granted = runProgram("/bin/sh", {"-c", QString::fromStdString(command)}, superuser);
        ASSERT_EQ(granted.exitCode, 0) << granted.err;

        const auto created = runProgram(ORDUNE_PROGRAM, {fields(request, "postgresql")}, headless(world.environment()));
        EXPECT_EQ(created.exitCode, 0) << created.err;
        EXPECT_EQ(world.databasesNamed(request.databaseName), std::vector<std::string>{request.databaseName});
    }
    admin.Execute("DROP ROLE " + role);
}

// Processes of a server held with SIGSTOP, let go again however the test ends.
class FrozenServer {
public:
    explicit FrozenServer(std::vector<pid_t> pids) : m_pids(std::move(pids)) {
        for (const pid_t pid : m_pids)
            m_frozen = ::kill(pid, SIGSTOP) == 0 && m_frozen;
    }
    ~FrozenServer() {
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGCONT);
    }
    FrozenServer(const FrozenServer&) = delete;
    FrozenServer& operator=(const FrozenServer&) = delete;
    bool frozen() const { return m_frozen && !m_pids.empty(); }

private:
    std::vector<pid_t> m_pids;
    bool m_frozen = true;
};

// Stopped while the server no longer answers (its postmaster and the
// script's session held), Ordune ends within seconds, not after psql's and
// the drop's full waits, and names the database it could not drop with the
// commands that drop it; the database is there once the server answers.
TEST(OrduneStoppedServer, SignalWhileTheServerDoesNotAnswerNamesTheDatabaseLeft) {
    using testsupport::PostgresServer;
    SYNC_REQUIRE_POSTGRES_SERVER(PostgresServer::Stoppable);
    dbcreatetest::resetOdbcIni();
    EngineWorld world(TestEngine::PostgreSQL);
    const std::string name = world.uniqueName("frozen");
    auto request = world.request(name, world.writeScript("sleep.sql", "CREATE TABLE kept (id INTEGER);\n"
                                                                      "SELECT pg_sleep(600);\n"),
                                 "ordune_frozen");
    const std::string port = std::getenv("SYNC_TEST_PG_STOPPABLE_PORT");
    request.serverName = "127.0.0.1:" + port;
    const std::string admin = testsupport::postgresConnectionString("postgres", PostgresServer::Stoppable);
    QProcess ordune;
    ordune.setProcessEnvironment(headless(world.environment()));
    ordune.start(ORDUNE_PROGRAM, {fields(request, "postgresql")});
    ASSERT_TRUE(ordune.waitForStarted());
    const std::string sleeping = "SELECT pid FROM pg_stat_activity WHERE datname = '" + name +
                                 "' AND state = 'active' AND query LIKE '%pg_sleep%'";
    ASSERT_TRUE(eventually([&] { return world.count(admin, "SELECT count(*) FROM (" + sleeping + ") s") > 0; }))
        << ordune.readAllStandardError().toStdString();
    const auto backend = static_cast<pid_t>(world.count(admin, sleeping));
    pid_t postmaster = 0;
    {
        db::Connection connection;
        connection.Open(admin);
        db::Recordset directory(connection);
        directory.Open("SELECT current_setting('data_directory')");
        std::ifstream(directory.Fields(std::size_t{0}).Value().toString() + "/postmaster.pid") >> postmaster;
    }
    ASSERT_GT(postmaster, 1);

    QElapsedTimer answered;
    {
        const FrozenServer frozen({postmaster, backend});
        ASSERT_TRUE(frozen.frozen());
        answered.start();
        ASSERT_EQ(::kill(static_cast<pid_t>(ordune.processId()), SIGTERM), 0);
        ASSERT_TRUE(ordune.waitForFinished(120000));
    }
    const qint64 stopMs = answered.elapsed();
    ::testing::Test::RecordProperty("stopAnsweredMs", std::to_string(stopMs));
    // psql's grace and a short login for the drop; far below the 25 s of
    // psql's former grace and a full login timeout, generous for a loaded machine.
    EXPECT_LT(stopMs, 20000);
    EXPECT_EQ(ordune.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(ordune.exitCode(), SIGTERM);
    const std::string told = ordune.readAllStandardError().toStdString();
    for (const std::string& part :
         {"Database Creation Failed. The run was stopped. The database '" + name + "' that this run made on the Server '" +
              request.serverName + "' could not be dropped: ",
          "dropdb --host='127.0.0.1' --port=" + port + " --username='" + request.userName + "' -- '" + name + "'",
          "DROP DATABASE \"" + name + "\";"})
        EXPECT_NE(told.find(part), std::string::npos) << part << " in\n" << told;

    // Once the server answers, the database said to be left is there, without the script's table.
    db::Connection connection;
    ASSERT_TRUE(eventually([&] {
        try {
            connection.Open(admin);
            return true;
        } catch (...) {
            return false;
        }
    }));
    EXPECT_EQ(world.count(admin, "SELECT count(*) FROM pg_database WHERE datname = '" + name + "'"), 1);
    EXPECT_EQ(world.count(testsupport::postgresConnectionString(name, PostgresServer::Stoppable),
                          "SELECT count(*) FROM pg_tables WHERE tablename = 'kept'"),
              0);
    connection.Execute("DROP DATABASE " + dbcreate::PostgresEngine::quotedIdentifier(name) + " WITH (FORCE)");
}

}  // namespace
