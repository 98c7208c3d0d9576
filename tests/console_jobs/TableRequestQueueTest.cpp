/*
 * Checks the console's table request queue against a stepped clock. Requests go in as job argument
 * strings, and each table and sync method owns one slot. Requests leave oldest first, and only
 * once the second they were queued in has passed. The fixture moves the clock forward before each
 * add, so queue times are sums of steps. It reads the next due request back as a table id.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/automation/Error.h"
#include "console/schedules/TableRequestQueue.h"
#include "tests/console_jobs/SteppedClock.h"

namespace {

using automation::DateTime;
using console::TableRequestQueue;
using consolejobs::SteppedClock;

// Fields are joined by "{}" and the table id and sync method each take their own field; `marker`
// changes only the argument text, not which slot the request belongs to.
std::string argsOf(int tableId, int method, const std::string& marker = "") {
    return "DSN=x;{}db{}" + std::to_string(tableId) + "{}" + std::to_string(method) + "{}/log{}bus{}-1{}" + marker +
           "{}1{}1";
}

class TableRequestQueueTest : public ::testing::Test {
protected:
    // Queues a job `secondsLater` after the previous step.
    void queueAfter(int secondsLater, int tableId, int method, const std::string& marker = "") {
        clock.now = clock.now.addSeconds(secondsLater);
        queue.AddRequestToTableRequestQueue(argsOf(tableId, method, marker));
    }
    // Valid table ids start at 1 (slot 0 throws below), so 0 can mean that no request is due.
    int nextTable() {
        const auto next = queue.GetNextRequestFromTableRequestQueue();
        return next ? next->TableID : 0;
    }

    SteppedClock clock;
    TableRequestQueue queue;
};

TEST_F(TableRequestQueueTest, AnEqualRequestKeepsTheFirstOnesTimeAndArguments) {
    EXPECT_TRUE(queue.AddRequestToTableRequestQueue(argsOf(5, 1, "first")));
    clock.now = clock.now.addSeconds(10);
    EXPECT_FALSE(queue.AddRequestToTableRequestQueue(argsOf(5, 1, "second")));
    // The second add is refused, and neither its arguments nor its later time replace the first's,
    // so Queued stays ten seconds behind the clock.
    EXPECT_EQ(queue.slot(5).Args, argsOf(5, 1, "first"));
    EXPECT_EQ(queue.slot(5).Queued, clock.now.addSeconds(-10));
}

TEST_F(TableRequestQueueTest, FullAndChangedRequestsOfOneTableWaitInTheirOwnSlots) {
    struct Case {
        int tableId;
        int method;
        int slot;
    };
    // The expected slot is the table id for method 1 and the table id plus 128 for method 2: 5
    // gives 5 and 133, 128 gives 128 and 256, 1 gives 129. Table 129 with method 2 would need slot
    // 257 and table 0 slot 0, and both are refused.
    const Case cases[] = {{5, 1, 5}, {5, 2, 133}, {128, 1, 128}, {128, 2, 256}, {1, 2, 129}};
    for (const Case& c : cases) {
        EXPECT_TRUE(queue.AddRequestToTableRequestQueue(argsOf(c.tableId, c.method)));
        EXPECT_EQ(queue.slot(c.slot).TableID, c.tableId);
        EXPECT_EQ(queue.slot(c.slot).SyncMethod, c.method);
    }
    EXPECT_THROW(queue.AddRequestToTableRequestQueue(argsOf(129, 2)), automation::Error) << "slot 257";
    EXPECT_THROW(queue.AddRequestToTableRequestQueue(argsOf(0, 1)), automation::Error) << "slot 0";
}

TEST_F(TableRequestQueueTest, TheEarliestRequestLeavesFirstAndTiesGoToTheLowestSlot) {
    queueAfter(0, 9, 1);
    queueAfter(5, 3, 2);  // slot 131
    queueAfter(0, 4, 1);  // same second as table 3, lower slot
    queueAfter(5, 2, 1);
    // Queue times are t0 for table 9, t5 for tables 3 and 4, and t10 for table 2. At t11 all are
    // due, and the t5 tie goes to slot 4 before slot 131.
    clock.now = clock.now.addSeconds(1);
    EXPECT_EQ(nextTable(), 9);
    EXPECT_EQ(nextTable(), 4);
    EXPECT_EQ(nextTable(), 3);
    EXPECT_EQ(nextTable(), 2);
    EXPECT_EQ(nextTable(), 0);
    EXPECT_TRUE(queue.empty());
}

TEST_F(TableRequestQueueTest, ARequestQueuedThisSecondWaitsForTheNextTick) {
    queueAfter(0, 6, 1);
    EXPECT_FALSE(queue.hasDueRequest());
    EXPECT_EQ(nextTable(), 0);
    clock.now = clock.now.addSeconds(3);
    EXPECT_TRUE(queue.hasDueRequest());
    EXPECT_EQ(nextTable(), 6);
}

TEST_F(TableRequestQueueTest, ARequestQueuedBeforeMidnightLeavesRightAfterIt) {
    clock.now = DateTime::fromParts(2026, 12, 14, 23, 59, 59);
    queueAfter(0, 8, 2);
    queueAfter(4, 7, 1);  // 00:00:03 of the next day
    clock.now = DateTime::fromParts(2026, 12, 15, 0, 0, 5);
    EXPECT_TRUE(queue.hasDueRequest());
    // Ordering uses the whole date and time: 23:59:59 on the 14th comes before 00:00:03 on the
    // 15th, even though its time of day is larger.
    EXPECT_EQ(nextTable(), 8) << "the request of 23:59:59 is the older one";
    EXPECT_EQ(nextTable(), 7);
}

TEST_F(TableRequestQueueTest, ClearingHandsBackEveryWaitingRequestAndFreesTheSlots) {
    queueAfter(0, 2, 1);
    queueAfter(1, 2, 2);
    queueAfter(1, 40, 1);
    const auto dropped = queue.ClearTableRequestQueue();
    ASSERT_EQ(dropped.size(), 3u);
    EXPECT_EQ(dropped[0].TableID, 2);
    // Dropped requests come back in slot order, 2, 40 and then 130 for table 2's method 2, which
    // is why the third one has SyncMethod 2.
    EXPECT_EQ(dropped[2].SyncMethod, 2);
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(queue.AddRequestToTableRequestQueue(argsOf(2, 1)));
}

}  // namespace
