/*
 * Calls a StandInConsole through the objects the registry hands out: the message handler from
 * getInstance and the extern requests from getExternRequests. Tests cover how arguments are
 * converted to the interface's types, how by-reference outputs are copied back into Args, and how
 * errors keep their number, source and description. They also cover calls refused before anything
 * is sent, and objects whose console has ended. The console is a fixture member, so it exists
 * before SetUp asks for its objects.
 */
#include <gtest/gtest.h>

#include "StandInConsole.h"
#include "common/automation/Object.h"
#include "common/registry/InstanceHandle.h"
#include "common/registry/InstanceRegistry.h"

using namespace automation;

namespace {

class RemoteCall : public testing::Test {
protected:
    void SetUp() override {
        registry::registerInstanceHandle();
        m_messHandler = requireObject(CreateObject("Halvik.InstanceHandle")->call("getInstance", m_console.number()));
        m_externRequests = registry::getExternRequests(m_console.number());
        // The assert stops the test in SetUp, before any later call could go to a null extern
        // requests object.
        ASSERT_TRUE(m_externRequests);
    }

    StandInConsole m_console;
    ObjectPtr m_messHandler;
    ObjectPtr m_externRequests;
};

// Builds an array of 32-bit values, the form the tests pass as table ids and methods to
// CopySetOfTables.
Variant::Array longs(std::initializer_list<std::int32_t> values) {
    Variant::Array array;
    for (std::int32_t value : values)
        array.emplace_back(value);
    return array;
}

TEST_F(RemoteCall, MessageBoxLinesReachTheConsoleAndReadBack) {
    const DateTime time = DateTime::fromParts(2026, 12, 14, 10, 30, 0);
    m_messHandler->call("writeToMessageBox", time, "Service types (tsmdm030) : Started");
    // The member name is matched regardless of case, and this line reads back first because the
    // handler prepends.
    m_messHandler->call("WRITETOMESSAGEBOX", "11:02:03", "second");
    EXPECT_EQ(m_messHandler->call("readmessagebox"),
              Variant("(11:02:03) second\r\n(2026-12-14 10:30:00) Service types (tsmdm030) : Started\r\n"));
}

TEST_F(RemoteCall, TheConsoleServesCallsOnItsMainThread) {
    // The console's threadName callback compares the serving thread with its application thread.
    EXPECT_EQ(m_messHandler->call("readAlertBox"), Variant("main thread"));
}

TEST_F(RemoteCall, ArgumentsArriveWithTheTypesOfTheInterface) {
    // Each value is converted to the declared parameter type: 16-bit 128 widens to Long, the text
    // "17" gives 17, 2.5 arrives as 2, and True arrives as -1.
    struct Case {
        Variant tableId, status;
        const char* arrived;
    } const cases[] = {
        {Variant(std::int32_t(5)), Variant(std::int16_t(3)), "UpdateSyncStatus(Long 5, Integer 3)"},
        {Variant(std::int16_t(128)), Variant(std::int32_t(1)), "UpdateSyncStatus(Long 128, Integer 1)"},
        {Variant("17"), Variant(2.5), "UpdateSyncStatus(Long 17, Integer 2)"},
        {Variant(true), Variant("3"), "UpdateSyncStatus(Long -1, Integer 3)"},
    };
    for (const Case& c : cases) {
        m_messHandler->call("UpdateSyncStatus", c.tableId, c.status);
        EXPECT_EQ(m_console.calls().back(), c.arrived);
    }
}

TEST_F(RemoteCall, AnyValueArgumentKeepsTheTypeItCarries) {
    // The first parameter is a variant, so numbers and booleans keep their type, while dates and
    // decimals arrive as text, for example 123456789012345678 units read as 12345678901234.5678.
    struct Case {
        Variant time;
        const char* arrived;
    } const cases[] = {
        {Variant(std::int16_t(7)), "Integer 7"},
        {Variant(std::int32_t(70000)), "Long 70000"},
        {Variant(2.5), "Double 2.5"},
        {Variant(false), "Boolean False"},
        {Variant(DateTime::fromParts(1899, 12, 30, 23, 59, 59)), "String 1899-12-30 23:59:59"},
        {Variant(Decimal::fromUnits(123456789012345678)), "String 12345678901234.5678"},
        {Variant(Variant::Array{Variant(std::int32_t(1)), Variant("x"), Variant(Variant::Array{Variant(true)})}),
         "Array [Long 1, String x, Array [Boolean True]]"},
    };
    for (const Case& c : cases) {
        try {
            m_messHandler->call("writeToMessageBox", c.time, "m");
        } catch (const Error&) {
            // The stand-in cannot print an array; what arrived is what counts.
        }
        EXPECT_EQ(m_console.calls().back(), std::string("writeToMessageBox(") + c.arrived + ", String m)");
    }
}

TEST_F(RemoteCall, ByReferenceOutputsComeBackIntoTheCallersArguments) {
    // The third argument is an output: method 3 is refused with 0, and the slot receives the error
    // text.
    Args refused{Variant(std::int32_t(5)), Variant(std::int32_t(3)), Variant("")};
    EXPECT_EQ(m_externRequests->callWith("CopyTable", refused), Variant(std::int32_t(0)));
    EXPECT_EQ(refused[2], Variant("Invalid value for Synchronization Method "));

    Args accepted{Variant(std::int32_t(5)), Variant(std::int32_t(1)), Variant("left alone")};
    // A lower-case member name still reaches CopyTable.
    EXPECT_EQ(m_externRequests->callWith("copytable", accepted), Variant(std::int32_t(50)));
    EXPECT_EQ(accepted[2], Variant(""));  // an output the callee did not set comes back empty

    Args set{Variant(longs({1, 2, 3})), Variant(longs({1, 2, 1})), Variant("")};
    EXPECT_EQ(m_externRequests->callWith("CopySetOfTables", set), Variant(std::int32_t(6)));
    EXPECT_EQ(set[2], Variant("ids=1,2,3 methods=1,2,1"));
    // The input arrays come back unchanged even though they travel in the same Args as the output.
    EXPECT_EQ(set[0], Variant(longs({1, 2, 3})));
    EXPECT_EQ(m_console.calls().back(),
              "CopySetOfTables(Array [Long 1, Long 2, Long 3], Array [Long 1, Long 2, Long 1], Empty)");

    // For task 0, UpdateStatusByTable returns False and names the task in the output text.
    Args failed{Variant(std::int32_t(0)), Variant(std::int32_t(5)), Variant(std::int32_t(16)), Variant("")};
    EXPECT_EQ(m_externRequests->callWith("UpdateStatusByTable", failed), Variant(false));
    EXPECT_EQ(failed[3], Variant("Failed to update the status of table for task 0"));
}

TEST_F(RemoteCall, TrailingOutputsMayBeLeftOutAndInputsStayUnchanged) {
    // The output can be left off entirely; two inputs are enough for CopyTable.
    EXPECT_EQ(m_externRequests->call("CopyTable", std::int32_t(4), std::int32_t(2)), Variant(std::int32_t(40)));
    Args request{Variant(std::int32_t(7))};
    EXPECT_EQ(m_externRequests->callWith("IsCopyTaskComplete", request), Variant(std::int32_t(4)));
    // An input-only argument is not overwritten by the call.
    EXPECT_EQ(request[0], Variant(std::int32_t(7)));
    // Task 8 answers 999 where task 7 answered 4, so the answer follows the argument.
    EXPECT_EQ(m_externRequests->call("IsCopyTaskComplete", std::int32_t(8)), Variant(std::int32_t(999)));
}

TEST_F(RemoteCall, ErrorsOfTheConsoleArriveWithNumberSourceAndDescription) {
    struct Case {
        // Bars, backslashes, non-ASCII letters, CR/LF, a negative number and empty texts must all
        // survive the bar-joined error form without being split wrongly.
        std::int32_t number;
        std::string source, description;
    } const cases[] = {
        {100, "TriggerDataCopyJob", "Failed"},
        {-2147221504, "Ostrel", "a | inside | the text"},
        {5, "odd|source\\name", "trailing bar|"},
        {13, "Käse", "Zeile 1\r\nZeile 2 €"},
        {440, "", ""},
    };
    for (const Case& c : cases) {
        try {
            m_messHandler->call("WriteToAlertBox", c.number, c.source + "\t" + c.description);
            // Getting here means the call returned, while every case must raise.
            ADD_FAILURE() << "no error for " << c.number;
        } catch (const Error& error) {
            EXPECT_EQ(error.number(), c.number);
            EXPECT_EQ(error.source(), c.source);
            EXPECT_EQ(error.description(), c.description);
        }
    }
}

// Gives 0 when the action does not raise, which no expected error number equals.
int errorNumberOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.number();
    }
    return 0;
}

TEST_F(RemoteCall, CallsThatDoNotFitTheInterfaceAreRefusedBeforeTheyLeave) {
    // Each case breaks the interface on the calling side: an unknown name, one argument too few or
    // too many, assigning to a method, text for a number, 40000 for the 16-bit status, Null for
    // the variant, or an object passed by value.
    struct Case {
        const char* what;
        std::function<void(Object&)> call;
        int number;
    } const cases[] = {
        {"unknown member", [](Object& o) { o.call("FormatDisk"); }, ErrorNumber::MemberNotSupported},
        {"missing input", [](Object& o) { o.call("UpdateSyncStatus", 5); }, ErrorNumber::WrongNumberOfArguments},
        {"extra argument", [](Object& o) { o.call("cleanMessageBox", 1); }, ErrorNumber::WrongNumberOfArguments},
        {"property assignment", [](Object& o) { o.set("readMessageBox", "x"); }, ErrorNumber::MemberNotSupported},
        {"text for a number", [](Object& o) { o.call("UpdateSyncStatus", "five", 1); }, ErrorNumber::TypeMismatch},
        {"16-bit overflow", [](Object& o) { o.call("UpdateSyncStatus", 5, 40000); }, ErrorNumber::Overflow},
        {"Null", [](Object& o) { o.call("writeToMessageBox", Variant::null(), "x"); }, ErrorNumber::InvalidUseOfNull},
        {"object by value", [](Object& o) { o.call("writeToMessageBox", o.shared_from_this(), "x"); },
         ErrorNumber::TypeMismatch},
    };
    // The same call count before and after shows that every refusal happened locally and no call
    // reached the console.
    const std::size_t callsBefore = m_console.calls().size();
    for (const Case& c : cases)
        EXPECT_EQ(errorNumberOf([&] { c.call(*m_messHandler); }), c.number) << c.what;
    EXPECT_EQ(m_console.calls().size(), callsBefore);
}

TEST_F(RemoteCall, ReadingAMethodLikeAPropertyCallsIt) {
    m_messHandler->call("writeToMessageBox", "t", "m");
    // A property read of a method name performs the call and returns its result, here the one line
    // written above.
    EXPECT_EQ(m_messHandler->get("readMessageBox"), Variant("(t) m\r\n"));
}

TEST_F(RemoteCall, AProxyOfAnEndedConsoleRaisesRemoteServerUnavailable) {
    // Once the console is killed, both objects raise 462 instead of reaching anything else.
    m_console.kill();
    EXPECT_EQ(errorNumberOf([&] { m_messHandler->call("readMessageBox"); }), 462);
    EXPECT_EQ(errorNumberOf([&] { m_externRequests->call("IsCopyTaskComplete", 7); }), 462);
}

}  // namespace
