#include <gtest/gtest.h>

#include <unistd.h>

#include <QFileInfo>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FendrowProcess.h"
#include "JobFixture.h"
#include "StandInConsole.h"
#include "tests/support/TempDir.h"

namespace {

using automation::Variant;

// The text appended to a file since `offset`.
std::string appendedSince(const std::filesystem::path& file, std::uintmax_t offset) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::uintmax_t sizeOf(const std::filesystem::path& file) {
    std::error_code ignored;
    const std::uintmax_t size = std::filesystem::file_size(file, ignored);
    return ignored ? 0 : size;
}

// "Date-Time :<date> : <time>\nData Copy Failed:\nError is - <error>\n"
void expectOneFailureRecord(const std::string& appended, const std::string& error) {
    const std::size_t firstLineEnd = appended.find('\n');
    ASSERT_NE(firstLineEnd, std::string::npos) << appended;
    EXPECT_EQ(appended.rfind("Date-Time :", 0), 0u) << appended;
    EXPECT_EQ(appended.substr(firstLineEnd + 1), "Data Copy Failed:\nError is - " + error + "\n");
}

struct ArgumentCase {
    const char* name;
    std::vector<std::string> items;  // "{log}" stands for the test's log folder
    bool logged;  // false: a line without a log folder, answered on standard error only
    std::string error;
};

struct ProgramRun {
    int status = -1;
    std::string err;
};

// Runs the copy server with the job line as its one argument, standard error
// kept; with an account, as that account through runuser.
ProgramRun runCapturingErrors(const std::string& line, const char* account = nullptr,
                              const std::string& program = FENDROW_PROGRAM) {
    QProcess process;
    if (account) {
        process.setProgram("runuser");
        process.setArguments({"-u", account, "--", QString::fromStdString(program), QString::fromStdString(line)});
    } else {
        process.setProgram(QString::fromStdString(program));
        process.setArguments({QString::fromStdString(line)});
    }
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    ProgramRun run;
    if (!process.waitForFinished(90000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = process.readAllStandardError().toStdString();
    return run;
}

TEST(FendrowStart, ArgumentErrorsEndInTheStartupFailureLogWithTheirTexts) {
    const std::vector<ArgumentCase> cases{
        {"empty line", {""}, false,
         "9999: Invalid Number of Arguments, Expected 7 or More. \n Application cannot Start"},
        {"four items", {"DSN=x;", "", "1", "1"}, false,
         "9999: Invalid Number of Arguments, Expected 7 or More. \n Application cannot Start"},
        {"six items", {"DSN=x;", "", "1", "1", "{log}", "bc"}, true,
         "9999: Invalid Number of Arguments, Expected 7 or More. \n Application cannot Start"},
        {"method 3", {"DSN=x;", "", "1", "3", "{log}", "bc", "-1", "", "1", "1"}, true,
         "2021003: Invalid value 3for argument four\n Application cannot Start"},
        {"method a word", {"DSN=x;", "", "1", "full", "{log}", "bc", "-1", "", "1", "1"}, true,
         "2021003: Invalid value fullfor argument four\n Application cannot Start"},
        {"request a word", {"DSN=x;", "", "1", "2", "{log}", "bc", "abc", "", "1", "1"}, true,
         "2021004: Invalid value abcfor argument seven\nApplication cannot start"},
        {"platform 0", {"DSN=x;", "", "1", "2", "{log}", "bc", "-1", "", "0", "1"}, true,
         "2021005: Invalid value 0for argument DatabasePlatform\n Application cannot Start"},
        {"eight items", {"DSN=x;", "", "1", "2", "{log}", "bc", "-1", ""}, true,
         "9: Subscript out of range: field 9 (DatabasePlatform) is missing; the job has 8 fields, 10 are needed (11 "
         "unattended)"},
    };
    testsupport::TempDir dir;
    const std::filesystem::path besideProgram =
        std::filesystem::path(FENDROW_PROGRAM).parent_path() / "log" / "Fendrow.log";
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line;
        for (std::size_t i = 0; i < c.items.size(); ++i)
            line += (i ? "{}" : "") + (c.items[i] == "{log}" ? dir.path().string() : c.items[i]);
        const std::uintmax_t besideBefore = sizeOf(besideProgram);
        const std::uintmax_t before = sizeOf(dir.file("Fendrow.log"));
        const ProgramRun run = runCapturingErrors(line);
        EXPECT_EQ(run.status, 1);
        // Whoever typed the line reads the reason, and the usage where the line was no job.
        const std::string firstLine = c.error.substr(0, c.error.find('\n'));
        EXPECT_NE(run.err.find(firstLine.substr(firstLine.find(' ') + 1)), std::string::npos) << run.err;
        const bool usageShown = run.err.find("usage: Fendrow") != std::string::npos;
        EXPECT_EQ(usageShown, c.items.size() < 7) << run.err;
        EXPECT_EQ(sizeOf(besideProgram), besideBefore);
        if (c.logged)
            expectOneFailureRecord(appendedSince(dir.file("Fendrow.log"), before), c.error);
        else
            EXPECT_EQ(sizeOf(dir.file("Fendrow.log")), before);
    }
}

TEST(FendrowStart, AMissingLogFolderIsMadeAndHoldsTheFailure) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        std::string items;  // after the log folder
        std::string error;
    } cases[] = {
        {"item four refused", "DSN=x;{}{}1{}7{}", "2021003: Invalid value 7for argument four\n Application cannot Start"},
        {"no such data source", "DSN=no_such_dsn_46;{}{}1{}1{}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path missing = dir.path() / c.name / "no" / "such" / "folder";
        EXPECT_EQ(runCapturingErrors(c.items + missing.string() + "{}bc{}-1{}{}1{}0{}U").status, 1);
        ASSERT_TRUE(std::filesystem::is_directory(missing));
        const std::string logged = appendedSince(missing / "Fendrow.log", 0);
        if (!c.error.empty())
            expectOneFailureRecord(logged, c.error);
        else
            EXPECT_NE(logged.find("Data Copy Failed:"), std::string::npos) << logged;
    }
}

// A log folder the job cannot write ends it before anything is copied, says
// so on standard error and in the exit status, and points at no log file.
TEST(FendrowStart, ALogFolderThatCannotBeWrittenEndsTheJobAndSaysSo) {
    testsupport::TempDir dir;
    const std::filesystem::path taken = dir.file("taken");
    std::ofstream(taken) << "a file where the log folder should be\n";
    struct Case {
        const char* name;
        std::filesystem::path folder;
        const char* reason;
        const char* account;
    };
    std::vector<Case> cases{{"a file in its place", taken, "cannot be made", nullptr},
                            {"a folder below a file", taken / "log", "cannot be made", nullptr}};
    // Root writes into any folder: a read-only one is met by another account
    // (which runs a copy of the program from the test's folder, which it can reach).
    namespace fs = std::filesystem;
    const fs::path readOnly = dir.path() / "read-only";
    fs::create_directory(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const bool asRoot = ::geteuid() == 0;
    const fs::path program = dir.file("Fendrow");
    fs::copy_file(FENDROW_PROGRAM, program);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    cases.push_back({"a read-only folder", readOnly, "cannot be written", asRoot ? "nobody" : nullptr});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run =
            runCapturingErrors("DSN=x;{}{}1{}1{}" + c.folder.string() + "{}bc{}-1{}{}1{}0{}U", c.account, program);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("the log folder '" + c.folder.string() + "' " + c.reason), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing is copied"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("see logfile"), std::string::npos) << run.err;
        // The line whoever started the job (the console) knows an end at start-up by.
        EXPECT_NE(run.err.find("Fendrow: the job ended at start-up (not logged, the log folder cannot be used): "
                               "Error is - "),
                  std::string::npos)
            << run.err;
    }
    EXPECT_EQ(appendedSince(taken, 0), "a file where the log folder should be\n");
    EXPECT_TRUE(fs::is_empty(readOnly));
}

class StartupFailure : public JobFixture {};

struct JobFailureCase {
    const char* name;
    const char* prepare;  // SQL run before the job, or ""
    JobOptions options;
    bool withConsole;
    std::string error;
    std::vector<std::string> console;
};

TEST_P(StartupFailure, EndsInTheStartupFailureLogAndTouchesNoTable) {
    // The cases that empty the table list come last.
    const std::vector<JobFailureCase> cases{
        {"no console under the number", "", {.instance = 99}, false,
         "100: Could not get Message handler of an executing Service Synchronization Server", {}},
        {"table id above 128", "", {.tableId = 130, .unattended = true}, false,
         "9: Subscript out of range: table id 130 (field 3, TableID) is not from 0 to 128", {}},
        {"empty table list", "DELETE FROM tstables", {}, true,
         "2021002: tstables or tstreenodes table is empty .. Cannot Proceed\n Application cannot Start",
         {"WriteToAlertBox|tstables or tstreenodes table is empty .. Cannot Proceed"}},
        {"empty table list unattended", "DELETE FROM tstables", {.unattended = true}, false,
         "2021002: tstables or tstreenodes table is empty .. Cannot Proceed\n Application cannot Start", {}},
    };
    for (const JobFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.prepare)
            database().Execute(c.prepare);
        std::optional<StandInConsole> console;
        JobOptions options = c.options;
        if (c.withConsole) {
            console.emplace();
            options.instance = console->number();
        }
        const std::filesystem::path log = logPath("Fendrow.log");
        const std::uintmax_t before = sizeOf(log);
        EXPECT_EQ(run(options), 1);
        expectOneFailureRecord(appendedSince(log, before), c.error);
        if (console)
            EXPECT_EQ(console->calls(), c.console);
        EXPECT_EQ(testRows(), std::vector<int>{42});
        if (!*c.prepare) {
            EXPECT_EQ(lutm("testcopy"), "NULL");
            EXPECT_EQ(inUse("testcopy"), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, StartupFailure,
                         testing::Values(testsupport::TestEngine::SQLite, testsupport::TestEngine::PostgreSQL),
                         engineCaseName);

class PasswordSource : public JobFixture {};

// The console keeps the password off the command line; a line that still
// carries one works as before, and a missing password fails at the connection.
TEST_P(PasswordSource, ComesFromTheEnvironmentOrTheCommandLine) {
    if (GetParam() != testsupport::TestEngine::PostgreSQL)
        GTEST_SKIP() << "the SQLite test database has no password";
    const struct {
        const char* name;
        bool onCommandLine;
        bool inEnvironment;
        int exitCode;
    } cases[] = {
        {"environment only", false, true, 0},
        {"command line only", true, false, 0},
        {"neither", false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        QProcessEnvironment env = environment();
        if (!c.inEnvironment)
            env.remove(jobs::kPasswordVariable);
        const std::string line = commandLine({.unattended = true, .passwordOnCommandLine = c.onCommandLine});
        EXPECT_EQ(runFendrow(FENDROW_TEST_BUILD, line, env), c.exitCode);
        const std::vector<int> expectedRows = c.exitCode == 0 ? std::vector<int>{1, 2, 3} : std::vector<int>{42};
        EXPECT_EQ(testRows(), expectedRows);
        if (c.exitCode != 0) {
            // The database's words, then where a copy's password comes from.
            const std::string log = appendedSince(logPath("Fendrow.log"), 0);
            EXPECT_NE(log.find("no password supplied"), std::string::npos) << log;
            EXPECT_NE(log.find("a copy run by hand takes it from the environment variable OSTREL_DB_PASSWORD"),
                      std::string::npos)
                << log;
        }
    }
}

// A schema without the system's tables: the job ends at start-up with the
// database's words and a line naming the schema and the items that chose it.
TEST_P(PasswordSource, ASchemaWithoutTheTablesIsNamedWithThePlatformItem) {
    if (GetParam() != testsupport::TestEngine::PostgreSQL)
        GTEST_SKIP() << "SQLite has no schemas";
    resetState();
    EXPECT_EQ(run({.unattended = true, .database = "elsewhere", .platform = 2}), 1);
    EXPECT_EQ(testRows(), std::vector<int>{42});
    const std::string log = appendedSince(logPath("Fendrow.log"), 0);
    EXPECT_NE(log.find("relation \"tstables\" does not exist"), std::string::npos) << log;
    EXPECT_NE(log.find("The table tstables is not in the schema elsewhere: the job's items 9 PLATFORM and 2 DATABASE"),
              std::string::npos)
        << log;
}

INSTANTIATE_TEST_SUITE_P(Engines, PasswordSource,
                         testing::Values(testsupport::TestEngine::SQLite, testsupport::TestEngine::PostgreSQL),
                         engineCaseName);

}  // namespace
