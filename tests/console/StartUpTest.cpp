/*
 * Tests the console's start-up through console::Main and BuildConnectionString, reading results
 * from the console globals, the visible top-level windows and the message-box texts that
 * ScriptedBoxes collects. The fixture resets the globals and writes a default configuration twice:
 * into lib beside the program under a per-process name, reached by a bare name, and into a
 * temporary folder, reached by full path. After each test every top-level window is closed so that
 * the next test's window search starts empty.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <filesystem>

#include "common/config/ConfigFile.h"
#include "console/ConsoleGlobals.h"
#include "console/modStart.h"
#include "console/modStartMain.h"
#include "tests/console/ConsoleTestSupport.h"

namespace {

using console::globals;

// Only a visible form counts, so a login form that was closed but still exists is not taken for an
// open one.
QWidget* openLoginForm() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "frmEditConfiguration" && widget->isVisible())
            return widget;
    return nullptr;
}

void closeAllWindows() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        widget->close();
    // Lets the close events run before the next case looks for windows.
    QApplication::processEvents();
}

class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resets the globals so that values an earlier test's Main call left behind cannot pass as
        // this test's result.
        console::globals() = console::ConsoleGlobals{};
        libFolder = QApplication::applicationDirPath().toStdString() + "/lib";
        std::filesystem::create_directories(libFolder);
        name = "startup-" + std::to_string(::getpid());
        // A bare name on the command line is expected to resolve here: lib beside the program, the
        // name plus ".vux".
        bareFile = libFolder + "/" + name + ".vux";
        fullFile = dir.file("plant.vux").string();
        config::ConfigData data;
        data.SetDefaultConfig();
        for (const std::string& path : {bareFile, fullFile})
            ASSERT_TRUE(config::SaveConfiguration(path, data, config::SaveTarget::NewOrReplace));
    }
    // Only bareFile is removed here, since it lies in the shared lib folder beside the program.
    void TearDown() override {
        closeAllWindows();
        std::filesystem::remove(bareFile);
    }

    testsupport::TempDir dir;
    consoletest::ScriptedBoxes boxes;
    std::string libFolder, name, bareFile, fullFile;
};

TEST_F(StartUpTest, CommandLineNamesTheConfigurationFileAndTraceLevel) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string configPath;
        std::int16_t traceFlag;
    };
    // For example, "/T100" glued to its letter gives a trace level of 100, "/F other /F name" ends
    // on bareFile because the later option wins, and "high" leaves the level at 0.
    const Case cases[] = {
        {"full path as the next argument", {"/F", fullFile, "/T", "100"}, fullFile, 100},
        {"bare name glued to its letter", {"/F" + name}, bareFile, 0},
        {"letters in lower case", {"/f", name + ".vux", "/t", "100"}, bareFile, 100},
        {"trace level first, glued", {"/T100", "/F", name}, bareFile, 100},
        {"other letters are ignored", {"/X", "junk", "/F", name}, bareFile, 0},
        {"text before the first option is ignored", {"stray", "/F", name}, bareFile, 0},
        {"the later option wins", {"/F", "other", "/F", name}, bareFile, 0},
        {"trace level text that is no number", {"/T", "high", "/F", name}, bareFile, 0},
        {"no options", {}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case so that the check for no boxes sees only the boxes this case showed.
        boxes.shown.clear();
        ASSERT_TRUE(console::Main(c.arguments, false));
        EXPECT_EQ(globals().ConfigPath, c.configPath);
        EXPECT_EQ(globals().TraceFlag, c.traceFlag);
        // Without an auto-login configuration, each case ends with the login form open.
        EXPECT_NE(openLoginForm(), nullptr);
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{});
        closeAllWindows();
    }
}

TEST_F(StartUpTest, FoldersLibAndLogAreMadeBesideTheProgram) {
    ASSERT_TRUE(console::Main({}, false));
    const std::string programFolder = QApplication::applicationDirPath().toStdString();
    EXPECT_EQ(globals().LogFolder, programFolder + "/log");
    EXPECT_EQ(globals().LibFolder, programFolder + "/lib");
    EXPECT_EQ(globals().TraceLogFile, programFolder + "/log/Ostrela.log");
    EXPECT_TRUE(std::filesystem::is_directory(globals().LogFolder));
}

TEST_F(StartUpTest, MissingConfigurationFileIsReportedAndTheLoginFormOpensWithoutIt) {
    ASSERT_TRUE(console::Main({"/F", name + "-missing"}, false));
    // The second line names the file looked for: the name made a path in lib beside the program.
    const std::string tried = QApplication::applicationDirPath().toStdString() + "/lib/" + name + "-missing.vux";
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Configuration file could not be located.\nPath tried: " + tried});
    EXPECT_EQ(globals().ConfigPath, "");
    EXPECT_NE(openLoginForm(), nullptr);
}

// 99999 is larger than 32767, the most a 16-bit trace level holds, so Main returns false after the
// "Exiting Application" box and opens no form.
TEST_F(StartUpTest, TraceLevelBeyondSixteenBitsEndsTheStartUp) {
    EXPECT_FALSE(console::Main({"/T", "99999"}, false));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Exiting Application"});
    EXPECT_EQ(openLoginForm(), nullptr);
}

TEST_F(StartUpTest, AutoLoginConfigurationOpensTheMainWindowWithoutTheLoginForm) {
    consoletest::ConsoleWorld world;
    const config::ConfigData data = world.autoLoginConfig();
    ASSERT_TRUE(config::SaveConfiguration(bareFile, data, config::SaveTarget::NewOrReplace));

    ASSERT_TRUE(console::Main({"/F", name}, false)) << ::testing::PrintToString(boxes.texts());
    EXPECT_EQ(openLoginForm(), nullptr);
    QWidget* mainWindow = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "frmConsole" && widget->isVisible())
            mainWindow = widget;
    ASSERT_NE(mainWindow, nullptr);
    EXPECT_EQ(mainWindow->windowTitle().toStdString(),
              "Pellora Service Synchronizer: " + std::to_string(globals().InstanceNo));
    EXPECT_EQ(globals().ErpCompanyNumber, 100);
    // The auto-login path must not write the company into tsparameters, even though the main
    // window shows company 100.
    EXPECT_EQ(world.count("SELECT count(*) FROM tsparameters"), 0) << "only the login form writes the company";
    // Queued as the last step, so the Yes is only there for boxes shown after the test body, when
    // TearDown closes the windows.
    boxes.answers = {console::Answer::Yes};
}

TEST_F(StartUpTest, ConnectionStringKeepsEachUserAndPasswordOneValue) {
    struct Case {
        std::string user, password, connString;
    };
    // A user or password containing ';' is wrapped in braces and any '}' inside it is doubled, so
    // "x}y" becomes "{x}}y}". An empty password stays "PWD=;".
    const Case cases[] = {
        {"op", "pw", "DSN=demo;UID=op;PWD=pw;"},
        {"op", "", "DSN=demo;UID=op;PWD=;"},
        {"op", "a;Database=other", "DSN=demo;UID=op;PWD={a;Database=other};"},
        {"o;p", "x}y", "DSN=demo;UID={o;p};PWD={x}}y};"},
    };
    for (const Case& c : cases) {
        console::BuildConnectionString(2, "demo", c.user, c.password, " db ", "cn=a", "/log");
        EXPECT_EQ(globals().ConnString, c.connString);
        // The database name is kept as given, spaces included.
        EXPECT_EQ(globals().DBName, " db ");
        EXPECT_EQ(globals().DatabasePlatform, 2);
    }
}

}  // namespace
