#include <gtest/gtest.h>

#include <QFileInfo>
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
    bool logBesideProgram;
    std::string error;
};

TEST(FendrowStart, ArgumentErrorsEndInTheStartupFailureLogWithTheirTexts) {
    const std::vector<ArgumentCase> cases{
        {"empty line", {""}, true,
         "9999: Invalid Number of Arguments, Expected 7 or More. \n Application cannot Start"},
        {"four items", {"DSN=x;", "", "1", "1"}, true,
         "9999: Invalid Number of Arguments, Expected 7 or More. \n Application cannot Start"},
        {"six items", {"DSN=x;", "", "1", "1", "{log}", "bc"}, false,
         "9999: Invalid Number of Arguments, Expected 7 or More. \n Application cannot Start"},
        {"method 3", {"DSN=x;", "", "1", "3", "{log}", "bc", "-1", "", "1", "1"}, false,
         "2021003: Invalid value 3for argument four\n Application cannot Start"},
        {"method a word", {"DSN=x;", "", "1", "full", "{log}", "bc", "-1", "", "1", "1"}, false,
         "2021003: Invalid value fullfor argument four\n Application cannot Start"},
        {"request a word", {"DSN=x;", "", "1", "2", "{log}", "bc", "abc", "", "1", "1"}, false,
         "2021004: Invalid value abcfor argument seven\nApplication cannot start"},
        {"platform 0", {"DSN=x;", "", "1", "2", "{log}", "bc", "-1", "", "0", "1"}, false,
         "2021005: Invalid value 0for argument DatabasePlatform\n Application cannot Start"},
        {"eight items", {"DSN=x;", "", "1", "2", "{log}", "bc", "-1", ""}, false, "9: Subscript out of range"},
    };
    testsupport::TempDir dir;
    const std::filesystem::path besideProgram =
        std::filesystem::path(FENDROW_PROGRAM).parent_path() / "log" / "Fendrow.log";
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line;
        for (std::size_t i = 0; i < c.items.size(); ++i)
            line += (i ? "{}" : "") + (c.items[i] == "{log}" ? dir.path().string() : c.items[i]);
        const std::filesystem::path log = c.logBesideProgram ? besideProgram : dir.file("Fendrow.log");
        const std::uintmax_t before = sizeOf(log);
        EXPECT_EQ(runFendrow(FENDROW_PROGRAM, line), 1);
        expectOneFailureRecord(appendedSince(log, before), c.error);
    }
}

TEST(FendrowStart, AMissingLogFolderEndsTheJobWithoutHanging) {
    testsupport::TempDir dir;
    const std::string missing = (dir.path() / "no" / "such" / "folder").string();
    EXPECT_EQ(runFendrow(FENDROW_PROGRAM, "DSN=x;{}{}1{}7{}" + missing + "{}bc{}-1{}{}1{}1"), 1);
    EXPECT_FALSE(std::filesystem::exists(missing));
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
        {"table id above 128", "", {.tableId = 130, .unattended = true}, false, "9: Subscript out of range", {}},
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
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PasswordSource,
                         testing::Values(testsupport::TestEngine::SQLite, testsupport::TestEngine::PostgreSQL),
                         engineCaseName);

}  // namespace
