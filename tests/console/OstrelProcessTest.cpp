#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <filesystem>
#include <string>

#include "common/config/ConfigFile.h"
#include "common/registry/RegistryNames.h"
#include "console/StopSignalWatch.h"
#include "tests/console/ConsoleTestSupport.h"
#include "tests/support/WaitFor.h"

namespace {

// The instance names on the session bus that the process `pid` owns.
QStringList instanceNamesOf(qint64 pid) {
    QStringList owned;
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    for (const QString& name : bus->registeredServiceNames().value()) {
        if (name.startsWith(QString(registry::kBusNamePrefix) + ".Instance") && bus->servicePid(name).value() == pid)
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

// The reply of a call to the console's object `path`, as gdbus prints it.
QString busCall(const QString& instance, const char* path, const char* interface, const char* method,
                const QStringList& arguments) {
    QProcess gdbus;
    gdbus.start("gdbus", QStringList{"call", "--session", "--dest", instance, "--object-path", path, "--method",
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

// A console started with a configuration file of the lib folder beside the
// program, its temporary folder its own.
class OstrelRun {
public:
    OstrelRun(const std::string& configName, const std::filesystem::path& temporaryFolder) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", QString::fromStdString(temporaryFolder.string()));
        m_process.setProcessEnvironment(environment);
        m_process.start(OSTREL_PROGRAM, {"/F", QString::fromStdString(configName)});
    }
    ~OstrelRun() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Its main window registered on the bus: the auto-login has loaded it.
    QString instanceName() {
        QStringList names;
        testsupport::waitFor([&] {
            names = instanceNamesOf(m_process.processId());
            return !names.isEmpty() || m_process.state() == QProcess::NotRunning;
        });
        return names.isEmpty() ? QString() : names.front();
    }
    bool signalAndWait(int signal) {
        ::kill(static_cast<pid_t>(m_process.processId()), signal);
        return testsupport::waitFor([&] { return m_process.state() == QProcess::NotRunning; });
    }
    std::string errors() { return m_process.readAllStandardError().toStdString(); }
    const QProcess& process() const { return m_process; }

private:
    QProcess m_process;
};

// A shutdown, a logout or a service stop sends SIGTERM; Ctrl+C SIGINT; a
// closed terminal SIGHUP. Each ends the console as a close does, without its
// questions, and the next start finds the switches as the session left them.
class OstrelStopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(OstrelStopSignalTest, EndsAsACloseDoesAndTheNextStartHasAutoSyncOnAgain) {
    const int signal = GetParam();
    consoletest::ConsoleWorld world;
    const std::string libFolder = std::filesystem::path(OSTREL_PROGRAM).parent_path().string() + "/lib";
    std::filesystem::create_directories(libFolder);
    const std::string name = "stop-" + std::to_string(::getpid()) + "-" + std::to_string(signal);
    const std::string path = libFolder + "/" + name + ".vux";
    config::ConfigData data = world.autoLoginConfig();
    data.timer = "1";
    ASSERT_TRUE(config::SaveConfiguration(path, data, config::SaveTarget::NewOrReplace));
    const std::filesystem::path temporary = world.dir().file("tmp");
    std::filesystem::create_directories(temporary);
    const std::filesystem::path messageLog = world.logDirectory() / "MessageBoxLog.txt";

    {
        OstrelRun ostrel(name, temporary);
        const QString instance = ostrel.instanceName();
        ASSERT_FALSE(instance.isEmpty()) << ostrel.errors();
        // The file loses the switch meanwhile: only the session's own state can put it back.
        config::ConfigData blanked = data;
        blanked.timer.clear();
        ASSERT_TRUE(config::SaveConfiguration(path, blanked, config::SaveTarget::ExistingFile));
        // A copy job gives the console its temporary folder. The name is on
        // the bus from the start of the load; requests are taken at its end.
        QString reply;
        ASSERT_TRUE(testsupport::waitFor([&] {
            reply = busCall(instance, registry::kExternRequestsPath, registry::kExternRequestsInterface, "CopyTable",
                            {"2", "1"});
            return !reply.startsWith("(0,");
        })) << reply.toStdString();
        ASSERT_TRUE(reply.startsWith("(")) << reply.toStdString();
        ASSERT_TRUE(testsupport::waitFor([&] { return jobFoldersIn(temporary) == 1; })) << ostrel.errors();
        // The copy has ended (its request is no longer running): no copy
        // server outlives the test.
        const QString request = QString::number(reply.mid(1).section(',', 0, 0).toInt());
        QString status;
        ASSERT_TRUE(testsupport::waitFor([&] {
            status = busCall(instance, registry::kExternRequestsPath, registry::kExternRequestsInterface,
                             "IsCopyTaskComplete", {request});
            return status.startsWith("(") && !status.startsWith("(2,");
        })) << status.toStdString();

        ASSERT_TRUE(ostrel.signalAndWait(signal));
        EXPECT_EQ(ostrel.process().exitStatus(), QProcess::CrashExit) << "ended by the signal";
        EXPECT_EQ(jobFoldersIn(temporary), 0);
        EXPECT_TRUE(instanceNamesOf(ostrel.process().processId()).isEmpty());
        config::ConfigData saved;
        ASSERT_TRUE(config::ReadConfigFile(path, saved));
        EXPECT_EQ(saved.timer, "1");
        EXPECT_EQ(saved.tablequeuetimer, "0");
        EXPECT_FALSE(saved.screen.empty()) << "the window's state";
        EXPECT_EQ(saved.dsn, data.dsn);
        const std::string history = consoletest::readFile(messageLog);
        EXPECT_NE(history.find("Console ended by " + console::StopSignalWatch::nameOf(signal)), std::string::npos)
            << history;
        EXPECT_NE(history.find("Auto Sync is turned ON"), std::string::npos) << history;
    }
    OstrelRun again(name, temporary);
    const QString instance = again.instanceName();
    ASSERT_FALSE(instance.isEmpty()) << again.errors();
    QString messages;
    EXPECT_TRUE(testsupport::waitFor([&] {
        messages = busCall(instance, registry::kMessHandlerPath, registry::kMessHandlerInterface, "readMessageBox", {});
        return messages.contains("Auto Sync is turned ON");
    })) << messages.toStdString();
    EXPECT_TRUE(again.signalAndWait(SIGTERM));
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Signals, OstrelStopSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return console::StopSignalWatch::nameOf(info.param);
                         });

}  // namespace
