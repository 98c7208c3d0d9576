/*
 * Checks each program's answer to --help and to a command line it cannot read. Each case places
 * the program in a fresh bin folder and runs it from an empty run folder, without the display
 * variables. It compares the exit status and looks for each expected text in the chosen stream.
 * Afterwards the bin folder must hold only the program and the run folder must be empty, so any
 * file a program makes beside itself or where it runs fails the case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/programs/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

using programtest::ProgramRun;

// One table row: the trace name, the program's path, its arguments, the exit status expected, and
// which stream carries the usage.
struct UsageCase {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    // In the table: 0 for --help, 1 for an unreadable command line, 2 where a windowed program
    // finds no display.
    int status;
    bool onStandardOutput;  // else on standard error
    std::vector<std::string> texts;  // each in the usage's stream
};

// Walks the folder recursively and names entries relative to it, so a file in a subfolder is
// listed too.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(entry.path(), folder).string());
    return names;
}

// Each program answers --help, and a command line it cannot read, with its
// usage: without a display or platform plugin, and without making a file or
// folder beside itself or where it runs.
TEST(ProgramUsage, EveryProgramAnswersHelpAndAWrongArgumentCountWithoutADisplayOrAFile) {
    // Each text is searched as a substring, so a case passes whatever else the usage holds around
    // it.
    const UsageCase cases[] = {
        {"Fendrow --help", FENDROW_PROGRAM, {"--help"}, 0, true,
         {"usage: Fendrow", "CONNECTION", "LOG", "PLATFORM", "INSTANCE", "Exit status: 0 done", "ERP_BRIDGE_STORE"}},
        {"Fendrow without a job", FENDROW_PROGRAM, {}, 1, false, {"no job given", "usage: Fendrow"}},
        {"Fendrow with three fields", FENDROW_PROGRAM, {"DSN=x;{}{}11"}, 1, false,
         {"Invalid Number of Arguments, Expected 7 or More.", "usage: Fendrow"}},
        {"Ordune --help", ORDUNE_PROGRAM, {"--help"}, 0, true,
         {"usage: Ordune", "SERVER,USER,PASSWORD,DATABASE[,SCRIPT[,DSN[,ENGINE]]]", "Exit status: 0 done"}},
        {"Ordune with two fields", ORDUNE_PROGRAM, {"/tmp,sa"}, 1, false,
         {"holds 2 fields; at least 4 are needed", "usage: Ordune"}},
        {"Ordune with ten fields", ORDUNE_PROGRAM, {"a,b,c,d,e,f,sqlite,h,i,j"}, 1, false,
         {"at most 9 are allowed", "usage: Ordune"}},
        {"Ostrel --help", OSTREL_PROGRAM, {"--help"}, 0, true, {"usage: Ostrel", "/F CONFIGURATION", "/T LEVEL", "ERP_BRIDGE_STORE"}},
        {"Calvent --help", CALVENT_PROGRAM, {"--help"}, 0, true, {"usage: Calvent", "takes no arguments"}},
        // Without a display the windowed programs say so with their usage
        // instead of aborting in the window system, whatever they were given.
        {"Ostrel with a lone /F", OSTREL_PROGRAM, {"/F"}, 2, false, {"Ostrel needs a display", "usage: Ostrel"}},
        {"Ostrel with six words", OSTREL_PROGRAM, {"a", "b", "c", "d", "e", "f"}, 2, false,
         {"Ostrel needs a display", "usage: Ostrel"}},
        {"Calvent with an argument", CALVENT_PROGRAM, {"x"}, 2, false, {"Calvent needs a display", "usage: Calvent"}},
        {"erpsim --help", ERPSIM_PROGRAM, {"--help"}, 0, true, {"usage:", "erpsim create STORE", "erpsim add-company STORE", "erpsim fault", "ERP_BRIDGE_STORE"}},
        {"erpsim without a command", ERPSIM_PROGRAM, {}, 2, false, {"no command given", "erpsim create STORE"}},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new temporary home per case, so files left by one case cannot fail the next.
        testsupport::TempDir home;
        const std::filesystem::path programFolder = home.path() / "bin";
        const std::filesystem::path runFolder = home.path() / "run";
        std::filesystem::create_directories(programFolder);
        std::filesystem::create_directories(runFolder);
        // Running a placed copy rather than the build's file makes a file written beside the
        // program show up in programFolder.
        const std::filesystem::path program = programtest::placeProgram(c.program, programFolder);

        // Removing these variables keeps the test's display and Qt platform choice from reaching
        // the child, so windowed programs must handle the missing display themselves.
        const ProgramRun run = programtest::runProgram(program, c.arguments, runFolder,
                                                       {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
        // Both streams go into the failure message, since an unexpected status is explained by
        // either.
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        const std::string& usage = c.onStandardOutput ? run.out : run.err;
        for (const std::string& text : c.texts)
            EXPECT_NE(usage.find(text), std::string::npos) << text << " not in:\n" << usage;
        // Only a --help answer must leave standard error empty; error cases do not check standard
        // output.
        if (c.onStandardOutput)
            EXPECT_EQ(run.err, "");
        EXPECT_EQ(filesIn(programFolder), std::vector<std::string>{program.filename().string()});
        EXPECT_EQ(filesIn(runFolder), std::vector<std::string>{});
    }
}

}  // namespace
