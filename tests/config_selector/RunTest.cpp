/*
 * Checks that running a configuration from the selector starts the console program in the program
 * folder, and that a configuration written by the editor lets the real console log in. The fixture
 * makes a program folder whose path holds a blank, and it points STANDIN_RECORD at a file. The
 * program that installStandIn copies in writes its working directory and its arguments to that
 * file, and `eventually` polls until the file appears. The last test instead starts the console
 * built as OSTREL_PROGRAM and waits for that process to own an instance name on the D-Bus session
 * bus.
 */
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QCheckBox>
#include <QComboBox>
#include <QThread>
#include <QTreeWidget>
#include <csignal>
#include <fstream>

#include "common/registry/RegistryNames.h"
#include "config_selector/ConfigFolder.h"
#include "config_selector/frmConfigurationSelector.h"
#include "config_selector/frmEditConfiguration.h"
#include "tests/config_selector/SelectorFixture.h"
#include "tests/console/ConsoleTestSupport.h"

namespace selectortest {
namespace {

using selector::frmConfigurationSelector;

// Waits, up to a minute, for `holds` to turn true.
template <class Condition>
bool eventually(Condition holds) {
    // It polls every 50 ms and checks `holds` once more after 60000 ms, so a condition that turns
    // true at the last moment still counts. Sleeping handles no Qt events, so the condition must
    // be made true outside this thread's event loop, for example by a file that another process
    // writes.
    QElapsedTimer waited;
    waited.start();
    while (!holds() && waited.elapsed() < 60000)
        QThread::msleep(50);
    return holds();
}

// If the file cannot be opened, the first getline fails and the result is an empty vector.
std::vector<std::string> linesOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The program folder is nested one level below the temporary folder, and the record file sits
// beside it. That keeps the record file out of the folder the selector lists.
class RunTest : public SelectorTest {
protected:
    // A program folder with blanks in its path, holding a stand-in console
    // that records how it was started.
    RunTest() {
        // The blank in "program folder" checks that the full path reaches the console as one
        // argument. The lib folder is created so that tests can write configuration files into it.
        folders = selector::SelectorFolders::besideProgram((m_dir.path() / "program folder").string());
        std::filesystem::create_directories(folders.lib);
        ::setenv("STANDIN_RECORD", record.c_str(), 1);
    }
    // Unsets the variable so that later tests in the same process do not inherit a record path
    // into a removed temporary folder.
    ~RunTest() override { ::unsetenv("STANDIN_RECORD"); }

    void installStandIn() const {
        // The copy is named Ostrel because that is the name ConsoleThatCannotStartIsReported
        // expects the selector to look for. copy_file throws if the target already exists, so each
        // test may call this only once.
        std::filesystem::copy_file(STANDIN_CONSOLE, folders.program + "/Ostrel");
    }
    std::filesystem::path libPath(const std::string& name) const { return std::filesystem::path(folders.lib) / name; }

    // This is declared after the base class's m_dir, so it is ready before the constructor body
    // passes it to setenv.
    const std::filesystem::path record = m_dir.path() / "started.txt";
};

// The path goes as one argument, unquoted, as the bytes the folder gives.
TEST_F(RunTest, RunStartsTheConsoleBesideTheSelectorWithTheFullPath) {
    installStandIn();
    // One name holds a blank, and the other holds a byte that is not valid UTF-8. Both must reach
    // the console exactly as the folder gives them.
    for (const std::string name : {"my plant.vux", "caf\xE9.vux"}) {
        SCOPED_TRACE(name);
        // Removes the previous record and rebuilds lib, so each pass waits for its own start and
        // lists only its own file as item 0.
        std::filesystem::remove(record);
        std::filesystem::remove_all(folders.lib);
        std::filesystem::create_directories(folders.lib);
        std::ofstream(libPath(name)) << "dsn=x\r\n";
        frmConfigurationSelector window(folders);
        window.show();
        auto* list = child<QTreeWidget>(&window, "LVConfig");
        // A double-click on the first row runs that configuration, just as the Run command does.
        emit list->itemDoubleClicked(list->topLevelItem(0), 0);
        // The recording program writes "<record>.part" and renames it when done, so once this file
        // exists it is complete.
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(record); })) << "the console was not started";
        // The expected working directory is the test's own, not the program folder. The arguments
        // are "/F" and then the full path as one line.
        EXPECT_EQ(linesOf(record),
                  (std::vector<std::string>{QDir::currentPath().toStdString(), "/F", libPath(name).string()}));
        EXPECT_TRUE(boxes.shown.empty());
    }
}

// Ostrel is never installed here, so the start fails. The test expects one critical box that names
// the full path it tried.
TEST_F(RunTest, ConsoleThatCannotStartIsReported) {
    std::ofstream(libPath("plant.vux")) << "dsn=x\r\n";
    frmConfigurationSelector window(folders);
    window.runCommand("RUN");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Could not run the configuration.\nReason : File not found: " + folders.program +
                                       "/Ostrel");
    EXPECT_EQ(boxes.shown[0].icon, widgets::Icon::Critical);
}

// The instance names on the session bus that the process `pid` owns.
QStringList instanceNamesOf(qint64 pid) {
    QStringList owned;
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // Only names under the registry prefix followed by ".Instance" count, and only if the bus
    // reports `pid` as their owner, so instances from other processes are ignored.
    for (const QString& name : bus->registeredServiceNames().value())
        if (name.startsWith(QString(registry::kBusNamePrefix) + ".Instance") && bus->servicePid(name).value() == pid)
            owned << name;
    return owned;
}

// A configuration made in the editor logs the real console in at its start.
TEST_F(RunTest, ConsoleLogsInWithAFileTheEditorWrote) {
    consoletest::ConsoleWorld world;
    const selector::SelectorFolders consoleFolders =
        selector::SelectorFolders::besideProgram(std::filesystem::path(OSTREL_PROGRAM).parent_path().string());
    std::filesystem::create_directories(consoleFolders.lib);
    // The process id in the name keeps runs in parallel from writing the same file.
    const std::string name = "selector-" + std::to_string(::getpid());
    // Selecting kNewConfigurationName opens the editor in new-configuration mode, so OK asks for a
    // file name.
    selector::Selection selection{selector::kNewConfigurationName, ""};
    selector::frmEditConfiguration editor(selection, consoleFolders);
    editor.show();
    child<QComboBox>(&editor, "ComboPlatform")->setCurrentText("Microsoft SQL Server");
    child<QLineEdit>(&editor, "txtdsn")->setText(QString::fromStdString(world.dsnText()));
    child<QLineEdit>(&editor, "txtUserName")->setText("operator");
    child<QCheckBox>(&editor, "ChkSavePass")->click();
    child<QCheckBox>(&editor, "ChkAutoLogin")->click();
    child<QLineEdit>(&editor, "txtconnection")->setText(consoletest::ConsoleWorld::kPlant1);
    child<QLineEdit>(&editor, "txtlog")->setText(QString::fromStdString(world.logDirectory().string()));
    // This is the scripted answer to the name prompt shown by OK. The assertion below shows that
    // ".vux" is appended to it in lib.
    boxes.inputs = {std::optional<std::string>(name)};
    editor.cmdOK_Click();
    ASSERT_EQ(selection.path, consoleFolders.lib + "/" + name + ".vux");

    // The result carries ok, a reason on failure, and the pid of the started process.
    const selector::RunResult started = selector::startConsole(consoleFolders.program, selection.path);
    ASSERT_TRUE(started.ok) << started.reason;
    QStringList names;
    // Owning an instance name on the bus is taken as proof that the console logged in with the
    // saved user, password and auto-login settings.
    EXPECT_TRUE(eventually([&] {
        names = instanceNamesOf(started.pid);
        return !names.isEmpty();
    })) << "the console did not log in";
    ::kill(static_cast<pid_t>(started.pid), SIGKILL);
    std::filesystem::remove(selection.path);
}

}  // namespace
}  // namespace selectortest
