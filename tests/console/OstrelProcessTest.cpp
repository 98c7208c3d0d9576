#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QStandardPaths>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/config/ConfigFile.h"
#include "common/registry/RegistryNames.h"
#include "console/StopSignalWatch.h"
#include "tests/console/ConsoleTestSupport.h"
#include "tests/support/WaitFor.h"

namespace {

// The instance names on `bus` that the process `pid` owns.
QStringList instanceNamesOf(qint64 pid, const QDBusConnection& bus = QDBusConnection::sessionBus()) {
    QStringList owned;
    QDBusConnectionInterface* names = bus.interface();
    if (names == nullptr)
        return owned;
    for (const QString& name : names->registeredServiceNames().value()) {
        if (name.startsWith(QString(registry::kBusNamePrefix) + ".Instance") && names->servicePid(name).value() == pid)
            owned << name;
    }
    return owned;
}

TEST(OstrelProcessTest, ProgramStartedWithAnAutoLoginConfigurationRegistersItsMainWindowOnTheBus) {
    consoletest::ConsoleWorld world;
    const std::string libFolder = std::filesystem::path(OSTREL_PROGRAM).parent_path().string() + "/lib";
    std::filesystem::create_directories(libFolder);
    const std::string name = "process-" + std::to_string(::getpid());
    const config::ConfigData data = world.autoLoginConfig();
    ASSERT_TRUE(config::SaveConfiguration(libFolder + "/" + name + ".vux", data, config::SaveTarget::NewOrReplace));

    QProcess ostrel;
    ostrel.start(OSTREL_PROGRAM, {"/F", QString::fromStdString(name)});
    ASSERT_TRUE(ostrel.waitForStarted());
    QStringList names;
    QElapsedTimer waited;
    waited.start();
    while (names.isEmpty() && waited.elapsed() < 60000 && ostrel.state() == QProcess::Running) {
        QThread::msleep(100);
        names = instanceNamesOf(ostrel.processId());
    }
    EXPECT_EQ(names.size(), 1) << ostrel.readAllStandardError().toStdString();
    ostrel.kill();
    ostrel.waitForFinished();
    std::filesystem::remove(libFolder + "/" + name + ".vux");
}

// The reply of a call to the console's object `path` on the bus at `address`
// (empty: the session bus), as gdbus prints it.
QString busCall(const QString& address, const QString& instance, const char* path, const char* interface,
                const char* method, const QStringList& arguments) {
    QProcess gdbus;
    const QStringList bus = address.isEmpty() ? QStringList{"--session"} : QStringList{"--address", address};
    gdbus.start("gdbus", QStringList{"call"} + bus +
                             QStringList{"--dest", instance, "--object-path", path, "--method",
                                         QString(interface) + "." + method} +
                             arguments);
    gdbus.waitForFinished();
    return QString::fromUtf8(gdbus.readAllStandardOutput() + gdbus.readAllStandardError()).trimmed();
}

// The copy jobs' temporary folders under `folder`.
int jobFoldersIn(const std::filesystem::path& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += entry.path().filename().string().rfind("Ostrel-jobs-", 0) == 0 ? 1 : 0;
    return count;
}

// How a stop reaches the console.
enum class StopRoute {
    ToTheConsole,  // the signal to the console alone
    // The service script's recipe, the signal to its whole process group as
    // Ctrl+C in a terminal sends it: the console gets it twice (from the
    // group and passed on by the script), the display must outlive its save.
    ToTheServiceScriptsGroup,
};

// A console started with a configuration file of the lib folder beside the
// program, its temporary folder its own: by itself, or through the service
// script on a display and a session bus of the script's own.
class OstrelRun {
public:
    OstrelRun(const std::string& configName, const std::filesystem::path& temporaryFolder,
              StopRoute route = StopRoute::ToTheConsole)
        : m_route(route) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", QString::fromStdString(temporaryFolder.string()));
        const QStringList arguments{"/F", QString::fromStdString(configName)};
        if (route == StopRoute::ToTheConsole) {
            m_process.setProcessEnvironment(environment);
            m_process.start(OSTREL_PROGRAM, arguments);
            return;
        }
        environment.insert("OSTREL_BIN", QString::fromStdString(std::filesystem::path(OSTREL_PROGRAM).parent_path()));
        environment.remove("DISPLAY");
        m_process.setProcessEnvironment(environment);
        // A process group of its own, as a terminal gives the command it runs.
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start("bash", QStringList{SYNC_SOURCE_DIR "/scripts/ostrel-service.sh"} + arguments);
    }
    ~OstrelRun() {
        if (m_process.state() != QProcess::NotRunning) {
            if (m_route == StopRoute::ToTheServiceScriptsGroup)
                ::kill(-static_cast<pid_t>(m_process.processId()), SIGKILL);
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Its main window registered on its bus: the auto-login has loaded it.
    QString instanceName() {
        QStringList names;
        testsupport::waitFor([&] {
            if (findConsole())
                names = instanceNamesOf(m_console, bus());
            return !names.isEmpty() || m_process.state() == QProcess::NotRunning;
        });
        return names.isEmpty() ? QString() : names.front();
    }
    // The console's bus: empty for the session bus.
    const QString& busAddress() const { return m_busAddress; }
    bool signalAndWait(int signal) {
        const pid_t pid = static_cast<pid_t>(m_process.processId());
        ::kill(m_route == StopRoute::ToTheServiceScriptsGroup ? -pid : pid, signal);
        return testsupport::waitFor([&] { return m_process.state() == QProcess::NotRunning; });
    }
    // What a stop left: the console ended by its signal, or the script ended
    // well with the console it ran (and its display) gone.
    void expectEndedAsAStop() const {
        if (m_route == StopRoute::ToTheConsole) {
            EXPECT_EQ(m_process.exitStatus(), QProcess::CrashExit) << "ended by the signal";
            return;
        }
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0);
        EXPECT_NE(::kill(static_cast<pid_t>(m_console), 0), 0) << "the console outlived its script";
    }
    std::string errors() { return m_process.readAllStandardError().toStdString(); }
    qint64 consolePid() const { return m_console; }

private:
    // The console: the process itself, or the script's child, with the bus
    // the script gave it.
    bool findConsole() {
        if (m_console > 0)
            return true;
        if (m_route == StopRoute::ToTheConsole) {
            m_console = m_process.processId();
            return m_console > 0;
        }
        const std::string pid = std::to_string(m_process.processId());
        std::istringstream children(consoletest::readFile("/proc/" + pid + "/task/" + pid + "/children"));
        for (qint64 child = 0; children >> child;) {
            const std::string proc = "/proc/" + std::to_string(child);
            if (consoletest::readFile(proc + "/comm").rfind("Ostrel", 0) != 0)
                continue;
            std::istringstream environment(consoletest::readFile(proc + "/environ"));
            for (std::string variable; std::getline(environment, variable, '\0');) {
                if (variable.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0)
                    m_busAddress = QString::fromStdString(variable.substr(variable.find('=') + 1));
            }
            if (m_busAddress.isEmpty())
                return false;
            m_console = child;
            return true;
        }
        return false;
    }
    QDBusConnection bus() const {
        if (m_busAddress.isEmpty())
            return QDBusConnection::sessionBus();
        return QDBusConnection::connectToBus(m_busAddress, "ostrel-run-" + m_busAddress);
    }

    StopRoute m_route;
    QProcess m_process;
    qint64 m_console = 0;
    QString m_busAddress;
};

struct StopCase {
    const char* name;
    int signal;
    StopRoute route;
};

void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.name; }

// A shutdown, a logout or a service stop sends SIGTERM; Ctrl+C SIGINT; a
// closed terminal SIGHUP. Each ends the console as a close does, without its
// questions, and the next start finds the switches as the session left them.
class OstrelStopSignalTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(OstrelStopSignalTest, EndsAsACloseDoesAndTheNextStartHasAutoSyncOnAgain) {
    const StopCase& stop = GetParam();
    if (stop.route == StopRoute::ToTheServiceScriptsGroup && QStandardPaths::findExecutable("Xvfb").isEmpty())
        GTEST_SKIP() << "the service script needs Xvfb";
    consoletest::ConsoleWorld world;
    const std::string libFolder = std::filesystem::path(OSTREL_PROGRAM).parent_path().string() + "/lib";
    std::filesystem::create_directories(libFolder);
    const std::string name = "stop-" + std::to_string(::getpid()) + "-" + stop.name;
    const std::string path = libFolder + "/" + name + ".vux";
    config::ConfigData data = world.autoLoginConfig();
    data.timer = "1";
    ASSERT_TRUE(config::SaveConfiguration(path, data, config::SaveTarget::NewOrReplace));
    const std::filesystem::path temporary = world.dir().file("tmp");
    std::filesystem::create_directories(temporary);
    const std::filesystem::path messageLog = world.logDirectory() / "MessageBoxLog.txt";
    const std::string otherProgramsFolder = world.dir().file("export-of-another-program").string();

    {
        OstrelRun ostrel(name, temporary, stop.route);
        const QString instance = ostrel.instanceName();
        ASSERT_FALSE(instance.isEmpty()) << ostrel.errors();
        // The file loses the switch meanwhile: only the session's own state
        // can put it back. The configuration selector changes a key the
        // console does not own: that stays.
        config::ConfigData edited = data;
        edited.timer.clear();
        edited.webdirectory = otherProgramsFolder;
        ASSERT_TRUE(config::SaveConfiguration(path, edited, config::SaveTarget::ExistingFile));
        // A copy job gives the console its temporary folder. The name is on
        // the bus from the start of the load; requests are taken at its end.
        QString reply;
        ASSERT_TRUE(testsupport::waitFor([&] {
            reply = busCall(ostrel.busAddress(), instance, registry::kExternRequestsPath,
                            registry::kExternRequestsInterface, "CopyTable", {"2", "1"});
            return !reply.startsWith("(0,");
        })) << reply.toStdString();
        ASSERT_TRUE(reply.startsWith("(")) << reply.toStdString();
        ASSERT_TRUE(testsupport::waitFor([&] { return jobFoldersIn(temporary) == 1; })) << ostrel.errors();
        // The copy has ended (its request is no longer running): no copy
        // server outlives the test.
        const QString request = QString::number(reply.mid(1).section(',', 0, 0).toInt());
        QString status;
        ASSERT_TRUE(testsupport::waitFor([&] {
            status = busCall(ostrel.busAddress(), instance, registry::kExternRequestsPath,
                             registry::kExternRequestsInterface, "IsCopyTaskComplete", {request});
            return status.startsWith("(") && !status.startsWith("(2,");
        })) << status.toStdString();

        ASSERT_TRUE(ostrel.signalAndWait(stop.signal));
        ostrel.expectEndedAsAStop();
        EXPECT_EQ(jobFoldersIn(temporary), 0);
        if (ostrel.busAddress().isEmpty())
            EXPECT_TRUE(instanceNamesOf(ostrel.consolePid()).isEmpty());
        config::ConfigData saved;
        ASSERT_TRUE(config::ReadConfigFile(path, saved));
        EXPECT_EQ(saved.timer, "1");
        EXPECT_EQ(saved.tablequeuetimer, "0");
        EXPECT_FALSE(saved.screen.empty()) << "the window's state";
        EXPECT_EQ(saved.dsn, data.dsn);
        EXPECT_EQ(saved.webdirectory, otherProgramsFolder);
        const std::string history = consoletest::readFile(messageLog);
        EXPECT_NE(history.find("Console ended by " + console::StopSignalWatch::nameOf(stop.signal)),
                  std::string::npos)
            << history;
        EXPECT_NE(history.find("Auto Sync is turned ON"), std::string::npos) << history;
    }
    OstrelRun again(name, temporary);
    const QString instance = again.instanceName();
    ASSERT_FALSE(instance.isEmpty()) << again.errors();
    QString messages;
    EXPECT_TRUE(testsupport::waitFor([&] {
        messages = busCall({}, instance, registry::kMessHandlerPath, registry::kMessHandlerInterface,
                           "readMessageBox", {});
        return messages.contains("Auto Sync is turned ON");
    })) << messages.toStdString();
    EXPECT_TRUE(again.signalAndWait(SIGTERM));
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Signals, OstrelStopSignalTest,
                         ::testing::Values(StopCase{"SIGTERM", SIGTERM, StopRoute::ToTheConsole},
                                           StopCase{"SIGINT", SIGINT, StopRoute::ToTheConsole},
                                           StopCase{"SIGHUP", SIGHUP, StopRoute::ToTheConsole},
                                           StopCase{"SIGINT_to_the_service_scripts_group", SIGINT,
                                                    StopRoute::ToTheServiceScriptsGroup},
                                           StopCase{"SIGTERM_to_the_service_scripts_group", SIGTERM,
                                                    StopRoute::ToTheServiceScriptsGroup}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A stop often comes twice (a process group's signal and a script passing
// it on): the second, while the first waits for the event loop, neither
// ends the program at once nor is answered again.
TEST(StopSignalWatchTest, AStopThatComesTwiceIsAnsweredOnce) {
    std::vector<int> answered;
    {
        const console::StopSignalWatch watch([&](int signal) { answered.push_back(signal); });
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_TRUE(testsupport::waitFor([&] { return !answered.empty(); }));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(answered, std::vector<int>{SIGTERM});
}

}  // namespace
