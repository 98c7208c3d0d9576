#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <filesystem>

#include "common/config/ConfigFile.h"
#include "common/registry/RegistryNames.h"
#include "tests/console/ConsoleTestSupport.h"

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

}  // namespace
