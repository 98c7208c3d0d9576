/*
 * Tests the instance registry through the handle object created in SetUp. Consoles register under
 * the lowest free number, and getInstance answers with an object or with Nothing. A registration
 * ends on RemoveInstance, when its console process ends, or is refused outright when no session
 * bus is reachable. Each test starts its own StandInConsole objects and judges registration only
 * through getInstance.
 */
#include <QProcess>
#include <gtest/gtest.h>

#include "RecordingMessHandler.h"
#include "StandInConsole.h"
#include "common/automation/Object.h"
#include "common/registry/InstanceHandle.h"
#include "common/registry/InstanceRegistry.h"

using namespace automation;

namespace {

class InstanceRegistry : public testing::Test {
protected:
    void SetUp() override {
        // This runs before CreateObject in every test, so the class name CreateObject asks for is
        // known.
        registry::registerInstanceHandle();
        m_registry = CreateObject("halvik.instancehandle");
    }

    // getInstance gives Nothing for a number nobody holds, so any other answer counts as
    // registered.
    bool isRegistered(std::int16_t number) { return !m_registry->call("getInstance", number).isNothing(); }

    ObjectPtr m_registry;
};

TEST_F(InstanceRegistry, EachConsoleTakesTheLowestFreeNumber) {
    StandInConsole first, second, third;
    EXPECT_EQ(first.number(), 1);
    EXPECT_EQ(second.number(), 2);
    EXPECT_EQ(third.number(), 3);

    // Removing number 2 leaves a gap between 1 and 3; the next console fills that gap rather than
    // taking 4.
    second.removeInstance();
    EXPECT_FALSE(isRegistered(2));
    EXPECT_TRUE(isRegistered(1));
    EXPECT_TRUE(isRegistered(3));

    StandInConsole fourth;
    EXPECT_EQ(fourth.number(), 2);
}

TEST_F(InstanceRegistry, AnEndedConsoleLeavesTheRegistry) {
    StandInConsole console;
    ASSERT_TRUE(isRegistered(console.number()));
    console.kill();
    // The registration need not vanish at the moment of the kill, so the test waits for it rather
    // than checking once.
    EXPECT_TRUE(eventually([&] { return !isRegistered(console.number()); }));
    StandInConsole next;
    EXPECT_EQ(next.number(), console.number());
}

TEST_F(InstanceRegistry, ARegistrationDroppedDuringACallLetsThatCallFinish) {
    StandInConsole console;
    // In the served console, cleanAlertBox removes the console's own registration while the call
    // is still running, yet the call must return normally.
    const ObjectPtr handler = requireObject(m_registry->call("getInstance", console.number()));
    EXPECT_NO_THROW(handler->call("cleanAlertBox"));
    EXPECT_FALSE(isRegistered(console.number()));
    console.removeInstance();  // the console still answers
    StandInConsole next;
    EXPECT_EQ(next.number(), console.number());
}

TEST_F(InstanceRegistry, NumbersNobodyOwnsGiveNothing) {
    StandInConsole console;
    // Zero, a negative number, an unused number and the largest 16-bit number all give Nothing
    // while only console 1 is registered.
    for (std::int16_t number : {std::int16_t(0), std::int16_t(-1), std::int16_t(2), std::int16_t(32767)})
        EXPECT_FALSE(isRegistered(number)) << number;
    EXPECT_FALSE(registry::getExternRequests(2));
    // Number 1 also has an extern requests object, and asking it about task 7 answers 4.
    EXPECT_EQ(CLng(requireObject(registry::getExternRequests(1))->call("IsCopyTaskComplete", 7)), 4);
}

TEST_F(InstanceRegistry, AProxyStaysWithTheConsoleItWasObtainedFor) {
    auto ended = std::make_unique<StandInConsole>();
    const ObjectPtr handler = requireObject(m_registry->call("getInstance", ended->number()));
    // The console the proxy was obtained for ends before its successor takes the same number 1;
    // the old proxy must raise, and the successor must log no call.
    ended.reset();
    StandInConsole successor;
    ASSERT_EQ(successor.number(), 1);
    EXPECT_THROW(handler->call("readMessageBox"), Error);
    EXPECT_TRUE(successor.calls().empty());
}

TEST_F(InstanceRegistry, TheConsoleItselfGetsItsOwnObjectsBack) {
    auto handler = std::make_shared<RecordingMessHandler>("/dev/null");
    Args args{Variant(handler)};
    const Variant number = m_registry->callWith("AddInstance", args);
    ASSERT_EQ(number.type(), VarType::Integer);
    // Registered from inside this process, getInstance hands back the very object that was added.
    EXPECT_EQ(m_registry->call("getInstance", number).toObject(), handler);

    auto requests = std::make_shared<RecordingMessHandler>("/dev/null");
    registry::exportExternRequests(CInt(number), requests);
    EXPECT_EQ(registry::getExternRequests(CInt(number)), requests);

    // One RemoveInstance drops both the handler and the extern requests exported under the same
    // number.
    m_registry->call("RemoveInstance", number);
    EXPECT_TRUE(m_registry->call("getInstance", number).isNothing());
    EXPECT_FALSE(registry::getExternRequests(CInt(number)));
}

TEST_F(InstanceRegistry, RegisteringNothingIsRefused) {
    // A Nothing argument is refused, and the refusal leaves number 1 unused.
    Args args{Variant::nothing()};
    EXPECT_THROW(m_registry->callWith("AddInstance", args), Error);
    EXPECT_FALSE(isRegistered(1));
}

TEST_F(InstanceRegistry, WithoutASessionBusTheRegistryRaisesAndNothingCrashes) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The helper gets a bus address where nothing listens; both registry calls must then raise
    // 440, and exit code 0 shows that the helper reached its end without crashing.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    process.setProcessEnvironment(environment);
    process.start(REGISTRY_HELPER, {"lookup"});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(output.contains("AddInstance raised 440|Halvik.InstanceHandle|No D-Bus session bus")) << output.toStdString();
    EXPECT_TRUE(output.contains("getInstance raised 440|Halvik.InstanceHandle|No D-Bus session bus")) << output.toStdString();
}

}  // namespace
