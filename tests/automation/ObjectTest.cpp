/*
 * Tests the late-bound call machinery of automation::Object through Counter, whose invoke forwards
 * to a static MemberTable. The tests cover calls by name without regard to case, property get and
 * set, arguments passed back by reference, the error numbers for bad calls, and the ProgId and
 * moniker factories.
 */
#include <gtest/gtest.h>

#include "tests/automation/ErrorNumberOf.h"
#include "common/automation/Object.h"

using namespace automation;

namespace {

// A small class written the way every late-bound class of the system is:
// a static member table and plain member functions.
class Counter : public Object {
public:
    std::string className() const override { return "Counter"; }
    Variant invoke(std::string_view member, CallType type, Args& args) override {
        // The table is built once, on the first call, and shared by every Counter. Total's second
        // function is the setter and takes the assigned value from the last argument.
        static const MemberTable<Counter> table{
            {"Add", {[](Counter& self, Args& a) { self.m_total += CLng(a[0]); return Variant(self.m_total); }, nullptr, 1, 1}},
            {"Swap", {[](Counter& self, Args& a) { std::swap(a[0], a[1]); return Variant(); }, nullptr, 2, 2}},
            {"Total", {[](Counter& self, Args&) { return Variant(self.m_total); },
                       [](Counter& self, Args& a) { self.m_total = CLng(a.back()); return Variant(); }, 0, 0}},
        };
        return table.invoke(*this, member, type, args);
    }

private:
    std::int32_t m_total = 0;
};

}  // namespace

TEST(Object, MembersAreCalledByNameWithoutRegardToCase) {
    Counter counter;
    // 5 then 2 gives 7. The int16 argument here and the text "2" below both go through CLng, so 40
    // plus "2" returns 42.
    counter.call("add", 5);
    counter.call("ADD", std::int16_t(2));
    EXPECT_EQ(CLng(counter.get("total")), 7);
    counter.set("Total", 40);
    EXPECT_EQ(CLng(counter.call("Add", "2")), 42);
}

TEST(Object, ByReferenceArgumentsComeBackToTheCaller) {
    Counter counter;
    Args args{Variant("left"), Variant(std::int32_t(1))};
    // Args is passed by reference, so the swap done inside Swap is seen here.
    counter.callWith("Swap", args);
    EXPECT_EQ(CStr(args[0]), "1");
    EXPECT_EQ(CStr(args[1]), "left");
}

TEST(Object, UnknownMembersAndWrongArgumentCountsRaiseTheRuntimeErrors) {
    Counter counter;
    EXPECT_EQ(errorNumberOf([&] { counter.call("Subtract", 1); }), 438);
    EXPECT_EQ(errorNumberOf([&] { counter.call("Add"); }), 450);
    EXPECT_EQ(errorNumberOf([&] { counter.set("Swap", 1); }), 450);
    EXPECT_EQ(errorNumberOf([] { requireObject(Variant::nothing()); }), 91);
    EXPECT_EQ(errorNumberOf([] { requireObject(Variant(3)); }), 424);
}

TEST(Object, FactoriesCreateObjectsByProgIdAndMonikerWithoutRegardToCase) {
    // These registrations are global, so they outlast this test.
    registerProgId("Test.Counter", [] { return std::make_shared<Counter>(); });
    registerMoniker("java:test.Counter", [] { return std::make_shared<Counter>(); });
    EXPECT_EQ(CreateObject("test.COUNTER")->className(), "Counter");
    EXPECT_EQ(GetObject("JAVA:test.counter")->className(), "Counter");
    EXPECT_EQ(errorNumberOf([] { CreateObject("No.Such"); }), 429);
    EXPECT_EQ(errorNumberOf([] { GetObject("java:no.such"); }), 432);
    const Error error = currentError(std::make_exception_ptr(std::runtime_error("boom")));
    EXPECT_EQ(error.description(), "boom");
}
