/*
 * Checks how RemoteRequests tracks copy requests: handing out ids, recording each request's
 * tables, merging the tables' statuses into one request status, and closing, cleaning or failing
 * requests. Each test builds its own RemoteRequests, so no state is shared between them. The
 * request must be added before its tables are updated or its status is asked for.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "common/automation/Error.h"
#include "console/remote/RemoteRequests.h"

namespace {

using console::RemoteRequests;
namespace Status = console::CopyTaskStatus;

// Each case names one status per table, with tables numbered 1 to n. The expectations show that a
// table at 1 or 2 keeps the request Running even beside a 16, that 16 with 8 gives
// FailedAndRedundant, and that no tables or only unknown codes give NoneOfThese.
TEST(RemoteRequests, TaskStatusFollowsTheTablesOfTheRequest) {
    struct Case {
        std::vector<std::int32_t> statuses;
        std::int32_t expected;
    };
    const Case cases[] = {
        {{1}, Status::Running},       {{4, 2}, Status::Running},  {{16, 1}, Status::Running},
        {{4}, Status::Completed},     {{4, 8}, Status::Completed}, {{16}, Status::Failed},
        {{4, 16}, Status::Failed},    {{16, 8}, Status::FailedAndRedundant},
        {{4, 16, 8}, Status::FailedAndRedundant},                 {{8}, Status::Redundant},
        {{8, 8}, Status::Redundant},  {{3}, Status::NoneOfThese},  {{}, Status::NoneOfThese},
    };
    for (const Case& c : cases) {
        RemoteRequests requests;
        const std::int32_t id = requests.NewRequestId();
        std::vector<std::int32_t> tables;
        for (std::size_t k = 0; k < c.statuses.size(); ++k)
            tables.push_back(static_cast<std::int32_t>(k + 1));
        requests.AddRemoteRequest(id, tables);
        for (std::size_t k = 0; k < c.statuses.size(); ++k)
            requests.UpdateStatusByTable(id, tables[k], c.statuses[k]);
        // Prints the case's statuses so a failing row can be found.
        EXPECT_EQ(requests.GetRequestStatus(id), c.expected) << ::testing::PrintToString(c.statuses);
    }
}

TEST(RemoteRequests, IdsCountUpAndWrapToOneAfterTheLargestNumber) {
    RemoteRequests fresh;
    EXPECT_EQ(fresh.NewRequestId(), 1);
    EXPECT_EQ(fresh.NewRequestId(), 2);
    // The constructor argument is taken as the last id handed out, so max - 1 yields max next and
    // then wraps to 1 rather than going negative.
    RemoteRequests old(std::numeric_limits<std::int32_t>::max() - 1);
    EXPECT_EQ(old.NewRequestId(), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(old.NewRequestId(), 1);
    old.AddRemoteRequest(1, {5});
    // A wrapped id that is still held by a request is refused, not reused.
    EXPECT_THROW(old.AddRemoteRequest(1, {6}), automation::Error) << "an id still in use after the wrap";
}

TEST(RemoteRequests, ATableNamedTwiceIsUpdatedTogetherAndUnknownIdsAreRefused) {
    RemoteRequests requests;
    // Table 5 is listed twice; one update must reach both entries, or the request would stay
    // Running after table 6 finishes.
    requests.AddRemoteRequest(1, {5, 6, 5});
    requests.AddRemoteRequest(2, {7});
    requests.UpdateStatusByTable(1, 5, 4);
    EXPECT_EQ(requests.GetRequestStatus(1), Status::Running);
    requests.UpdateStatusByTable(1, 6, 8);
    EXPECT_EQ(requests.GetRequestStatus(1), Status::Completed);
    // Updating an unknown request throws, while closing an unknown one (42 below) is silently
    // ignored.
    EXPECT_THROW(requests.UpdateStatusByTable(3, 5, 4), automation::Error);
    requests.CloseRemoteRequest(1);
    requests.CloseRemoteRequest(42);
    EXPECT_EQ(requests.GetRequestStatus(1), Status::NoSuchRequest);
}

// Request 1 completes, 2 keeps running and 3 fails on both tables; cleaning keeps only the running
// one.
TEST(RemoteRequests, CleaningDropsFinishedRequestsAndRunningOnesKeepTheConsoleBusy) {
    RemoteRequests requests;
    requests.AddRemoteRequest(1, {3});
    requests.AddRemoteRequest(2, {4});
    requests.AddRemoteRequest(3, {5, 6});
    requests.UpdateStatusByTable(1, 3, 4);
    requests.UpdateStatusByTable(2, 4, 2);
    requests.UpdateStatusByTable(3, 5, 16);
    requests.UpdateStatusByTable(3, 6, 16);
    EXPECT_TRUE(requests.AreRemoteRequestsRunning());
    requests.CleanRRCollection();
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_NE(requests.find(2), nullptr);
    requests.UpdateStatusByTable(2, 4, 4);
    EXPECT_FALSE(requests.AreRemoteRequestsRunning());
}

TEST(RemoteRequests, AJobThatNeverReportsFailsOnlyItsUnfinishedTables) {
    RemoteRequests requests;
    requests.AddRemoteRequest(1, {3, 4, 5});
    requests.UpdateStatusByTable(1, 3, 4);
    requests.UpdateStatusByTable(1, 4, 2);
    for (const std::int32_t table : {3, 4, 5})
        requests.markUnfinishedFailed(1, table);
    // An unknown request id is ignored here rather than thrown on.
    requests.markUnfinishedFailed(9, 3);
    EXPECT_EQ(requests.find(1)->at(0).Status, jobs::TableStatus::Completed);
    EXPECT_EQ(requests.find(1)->at(1).Status, jobs::TableStatus::failed);
    EXPECT_EQ(requests.GetRequestStatus(1), Status::Failed);
}

}  // namespace
