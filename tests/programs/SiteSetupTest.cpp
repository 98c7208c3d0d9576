#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/programs/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

const std::filesystem::path kSourceDir = SYNC_SOURCE_DIR;

// The commands of a README block: the indented lines between
// "<!-- NAME -->" and the next "<!-- end -->", without their indentation.
std::string readmeBlock(const std::string& readme, const std::string& name) {
    const std::string begin = "<!-- " + name + " -->\n";
    const std::size_t start = readme.find(begin);
    if (start == std::string::npos)
        return {};
    const std::size_t end = readme.find("<!-- end -->", start);
    std::istringstream lines(readme.substr(start + begin.size(), end - start - begin.size()));
    std::string commands;
    for (std::string line; std::getline(lines, line);)
        commands += (line.rfind("    ", 0) == 0 ? line.substr(4) : line) + "\n";
    return commands;
}

// The block's own assignment of a variable replaced by the test's value.
std::string withValue(std::string commands, const std::string& variable, const std::string& value) {
    const std::size_t at = commands.find("\n" + variable + "=") != std::string::npos
                               ? commands.find("\n" + variable + "=") + 1
                               : (commands.rfind(variable + "=", 0) == 0 ? 0 : std::string::npos);
    if (at == std::string::npos)
        return commands;
    const std::size_t lineEnd = commands.find('\n', at);
    return commands.replace(at, lineEnd - at, variable + "='" + value + "'");
}

// A private ODBC system folder with the test's drivers, so that the DSN the
// README's Ordune line registers is this test's alone.
std::filesystem::path odbcFolderIn(const std::filesystem::path& home) {
    const std::filesystem::path folder = home / "odbc";
    std::filesystem::create_directories(folder);
    const char* shared = std::getenv("ODBCSYSINI");
    const std::filesystem::path drivers = shared && *shared ? std::filesystem::path(shared) / "odbcinst.ini"
                                                            : std::filesystem::path("/etc/odbcinst.ini");
    std::filesystem::copy_file(drivers, folder / "odbcinst.ini");
    return folder;
}

// The README's SQLite site, run as written from an empty folder: Ordune makes
// the database and DSN, the configuration and the export folders are set,
// the full copies run, the ERP changes and the changed-only copies write the
// Qel export file. Then the README's copy from a new shell runs with nothing
// of the setup's environment: only what the blocks left on disk, and the
// private ODBC folder that stands for the machine's own.
TEST(SiteSetup, TheReadmesSqlitePathLeadsFromAnEmptyFolderToAnExportFile) {
    const std::string readme = programtest::readFile(kSourceDir / "README.md");
    const std::string setup = readmeBlock(readme, "site-setup-sqlite");
    const std::string copies = readmeBlock(readme, "site-copies-sqlite");
    const std::string later = readmeBlock(readme, "site-later-sqlite");
    ASSERT_NE(setup.find("Ordune"), std::string::npos) << "README block site-setup-sqlite not found";
    ASSERT_NE(copies.find("Fendrow"), std::string::npos) << "README block site-copies-sqlite not found";
    ASSERT_NE(later.find("Fendrow"), std::string::npos) << "README block site-later-sqlite not found";

    testsupport::TempDir home;
    const std::filesystem::path site = home.path() / "site";
    const std::filesystem::path bin = home.path() / "bin";
    std::filesystem::create_directories(bin);
    for (const char* program : {FENDROW_PROGRAM, ORDUNE_PROGRAM, ERPSIM_PROGRAM})
        programtest::placeProgram(program, bin);
    std::string script = "set -euo pipefail\n" + setup + copies;
    script = withValue(script, "SITE", site.string());
    script = withValue(script, "BIN", bin.string());
    std::ofstream(home.file("site.sh")) << script;
    const std::string odbcFolder = odbcFolderIn(home.path()).string();

    // The README waits out the audit margin between the ERP's change and the
    // changed-only copy; a margin of 0 lets the test go on at once.
    const programtest::ProgramRun run =
        programtest::runProgram("/bin/bash", {home.file("site.sh").string()}, kSourceDir, {"ERP_BRIDGE_STORE"},
                                {{"ODBCSYSINI", odbcFolder},
                                 {"OSTREL_AUDIT_MARGIN_SECONDS", "0"}});
    ASSERT_EQ(run.status, 0) << script << "\n--- out:\n" << run.out << "\n--- err:\n" << run.err;

    EXPECT_TRUE(std::filesystem::exists(site / "plant.db"));
    EXPECT_TRUE(std::filesystem::exists(bin / "lib" / "plant.vux"));
    int exportFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(site / "export" / "qel" / "100")) {
        if (entry.path().extension() != ".xml")
            continue;
        ++exportFiles;
        const std::string text = programtest::readFile(entry.path());
        EXPECT_NE(text.find("<VOMasterData COMP=\"100\""), std::string::npos) << text.substr(0, 200);
        EXPECT_NE(text.find("STATUS=\""), std::string::npos) << text.substr(0, 200);
    }
    EXPECT_EQ(exportFiles, 1) << run.out;
    // No copy of the path met an unset or missing export folder.
    for (const auto& entry : std::filesystem::directory_iterator(site / "log")) {
        const std::string log = programtest::readFile(entry.path());
        EXPECT_EQ(log.find("tsparameters"), std::string::npos) << entry.path();
        EXPECT_EQ(log.find("Could not initialize XML"), std::string::npos) << entry.path();
    }

    // A new shell: no ERP_BRIDGE_STORE, no audit margin, nothing the setup
    // exported; the sanitizers' settings are the test run's, not the site's.
    const std::string laterScript =
        withValue(withValue("set -euo pipefail\n" + later, "SITE", site.string()), "BIN", bin.string());
    std::ofstream(home.file("later.sh")) << laterScript;
    std::vector<std::string> freshEnvironment = {"-i", "PATH=/usr/bin:/bin", "HOME=" + home.path().string(),
                                                 "ODBCSYSINI=" + odbcFolder};
    for (const char* sanitizer : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(sanitizer))
            freshEnvironment.push_back(std::string(sanitizer) + "=" + value);
    freshEnvironment.insert(freshEnvironment.end(), {"/bin/bash", home.file("later.sh").string()});
    const programtest::ProgramRun laterRun = programtest::runProgram("/usr/bin/env", freshEnvironment, home.path());
    EXPECT_EQ(laterRun.status, 0) << laterScript << "\n--- out:\n" << laterRun.out << "\n--- err:\n" << laterRun.err;
    EXPECT_EQ(laterRun.err, "");
}

}  // namespace
