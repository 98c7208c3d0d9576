/*
 * Runs Ordune end to end on each test engine, then checks that the database and DSN it made serve
 * two other programs. Ordune creates the database and registers the DSN. A simulator then creates
 * the store file that ERP_BRIDGE_STORE names. The copy server fills the new database through that
 * DSN, and a row count confirms the copy. Last, a console configuration naming the DSN is saved,
 * the console is started, and the test polls until it owns a session-bus name.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/config/ConfigFile.h"
#include "tests/db_create/DbCreateTestSupport.h"
#include "tests/support/EngineTest.h"

namespace {

using dbcreatetest::EngineWorld;
using dbcreatetest::runProgram;
using testsupport::TestEngine;

constexpr const char* kBusComponent = "cn=ordune, o=quarnet";
constexpr const char* kBusNamePrefix = "org.halvik.InstanceHandle.Instance";

// Returns true when any session-bus service whose name starts with kBusNamePrefix belongs to
// process pid; the console's start is judged by this alone.
bool ownsAnInstanceName(qint64 pid) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    for (const QString& name : bus->registeredServiceNames().value()) {
        if (name.startsWith(kBusNamePrefix) && bus->servicePid(name).value() == pid)
            return true;
    }
    return false;
}

// What Ordune makes is what the other programs use: the copy server copies
// into the new database through the new DSN, and the console logs in on it.
class OrduneEndToEnd : public ::testing::TestWithParam<TestEngine> {
protected:
    // The environment built here is shared by every program the test starts, so each one sees the
    // same store path the simulator is told to create.
    void SetUp() override {
        SYNC_REQUIRE_ENGINE(GetParam());
        dbcreatetest::resetOdbcIni();
        world = std::make_unique<EngineWorld>(GetParam());
        environment = world->environment();
        environment.insert("ERP_BRIDGE_STORE", QString::fromStdString(world->dir().file("erp.store").string()));
    }

    // Only the credentials are taken from this request; the empty database, script and DSN
    // arguments are not used.
    std::string user() const { return world->request("", "", "").userName; }
    std::string password() const { return world->request("", "", "").passWord; }

    std::unique_ptr<EngineWorld> world;
    QProcessEnvironment environment;
};

TEST_P(OrduneEndToEnd, DatabaseAndDsnMadeByOrduneServeTheCopyServerAndTheConsole) {
    const std::string database = world->uniqueName("e2e");
    // The process id keeps the DSN name apart from runs of other test processes.
    const std::string dsn = "ordune_e2e_" + std::to_string(::getpid());
    auto request = world->request(database, world->creationScript(), dsn);
    const std::string engine = GetParam() == TestEngine::SQLite ? "sqlite" : "postgresql";
    // One comma-separated argument with seven fields; the password field is left empty.
    const auto made = runProgram(ORDUNE_PROGRAM,
                                 {QString::fromStdString(request.serverName + "," + request.userName + ",," + database +
                                                         "," + request.sqlScript + "," + dsn + "," + engine)},
                                 environment);
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // The store must exist before the copy server runs, and it uses the same bus component the
    // copy job and the console are given.
    const auto store = runProgram(ERPSIM_PROGRAM,
                                  {"create", QString::fromStdString(world->dir().file("erp.store").string()),
                                   "--bus-component", kBusComponent, "--company", "100", "--rows", "20", "--seed", "1"},
                                  environment);
    ASSERT_EQ(store.exitCode, 0) << store.err;

    // A full copy of table 1 (service types), unattended; the password comes
    // from OSTREL_DB_PASSWORD.
    const std::string logs = world->dir().file("logs").string();
    std::filesystem::create_directories(logs);
    // User comes from the request; the remaining fields are joined by "{}", with the log directory
    // and bus component among them.
    const std::string job = "DSN=" + dsn + ";UID=" + user() + ";{}{}1{}1{}" + logs + "{}" + kBusComponent +
                            "{}-1{}{}1{}0{}U";
    const auto copied = runProgram(FENDROW_PROGRAM, {QString::fromStdString(job)}, environment);
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    // A non-zero count shows that rows reached the new database through the DSN.
    EXPECT_GT(world->count(world->dsnConnectionString(dsn), "SELECT count(*) FROM tsmdm030"), 0);

    // The console logs in at start with the DSN and registers its main window.
    const std::string libFolder = std::filesystem::path(OSTREL_PROGRAM).parent_path().string() + "/lib";
    std::filesystem::create_directories(libFolder);
    const std::string name = "ordune-" + std::to_string(::getpid());
    config::ConfigData data;
    data.SetDefaultConfig();
    data.dsn = dsn;
    data.user = user();
    data.password = password();
    data.savepass = "1";
    data.autologin = "1";
    data.huxbuscomponent = kBusComponent;
    data.logdirectory = logs;
    // The file name matches the name passed to the console with /F.
    ASSERT_TRUE(config::SaveConfiguration(libFolder + "/" + name + ".vux", data, config::SaveTarget::NewOrReplace));
    QProcess ostrel;
    ostrel.setProcessEnvironment(environment);
    ostrel.start(OSTREL_PROGRAM, {"/F", QString::fromStdString(name)});
    ASSERT_TRUE(ostrel.waitForStarted());
    bool registered = false;
    QElapsedTimer waited;
    waited.start();
    // A generous ceiling: a sanitized console on a busy machine takes its time to start.
    while (!registered && waited.elapsed() < 300000 && ostrel.state() == QProcess::Running) {
        // A 100 ms wait that doubles as the poll interval; a finished console stops the loop with
        // registered still false.
        if (ostrel.waitForFinished(100))
            break;
        registered = ownsAnInstanceName(ostrel.processId());
    }
    // Read before kill so the failure message can tell a console still starting from one that had
    // ended.
    const bool stillRunning = ostrel.state() == QProcess::Running;
    ostrel.kill();
    ostrel.waitForFinished();
    EXPECT_TRUE(registered) << (stillRunning ? "still starting after " + std::to_string(waited.elapsed()) + " ms"
                                             : "ended with " + std::to_string(ostrel.exitCode()))
                            << "\n" << ostrel.readAllStandardOutput().toStdString()
                            << ostrel.readAllStandardError().toStdString() << "\nerror log:\n"
                            << [&] {
                                   // The console's log, read from the log directory set in its
                                   // configuration, is appended to the failure message.
                                   std::ifstream log(logs + "/Ostrela.log");
                                   return std::string(std::istreambuf_iterator<char>(log), {});
                               }();
    std::filesystem::remove(libFolder + "/" + name + ".vux");
}

// Runs the test once for each engine the build supports.
SYNC_INSTANTIATE_ENGINES(OrduneEndToEnd);

}  // namespace
