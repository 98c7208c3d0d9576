// Each test process runs its own session bus daemon, so that consoles started
// by other tests running at the same time cannot take the instance numbers
// these tests expect.
#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

bool startPrivateBus(QProcess& daemon) {
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    if (!daemon.waitForStarted(30000))
        return false;
    while (!daemon.canReadLine())
        if (!daemon.waitForReadyRead(30000))
            return false;
    qputenv("DBUS_SESSION_BUS_ADDRESS", daemon.readLine().trimmed());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    QProcess daemon;
    const bool listing = testing::GTEST_FLAG(list_tests);
    if (!listing && !startPrivateBus(daemon)) {
        fprintf(stderr, "Could not start a private dbus-daemon\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    daemon.kill();
    daemon.waitForFinished();
    return result;
}
