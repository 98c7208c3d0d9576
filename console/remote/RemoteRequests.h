#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/jobs/JobCodes.h"

namespace console {

// Results of IsCopyTaskComplete.
namespace CopyTaskStatus {
inline constexpr std::int32_t NoSuchRequest = 999;
inline constexpr std::int32_t Running = 2;
inline constexpr std::int32_t Completed = 4;
inline constexpr std::int32_t Failed = 20;
inline constexpr std::int32_t FailedAndRedundant = 28;
inline constexpr std::int32_t Redundant = 12;
inline constexpr std::int32_t NoneOfThese = 0;
}  // namespace CopyTaskStatus

// The console's remote requests: per request id, the status of each
// requested table in the order of the request. Shared by every
// clsExternRequests object and the job start; lives as long as the console.
class RemoteRequests {
public:
    using Request = std::vector<jobs::StatusByTable>;

    explicit RemoteRequests(std::int32_t lastRequestId = 0) : m_RequestCounter(lastRequestId) {}

    // 1, 2, ... and back to 1 after the largest 32-bit number.
    std::int32_t NewRequestId();
    // Every table Requested; raises when the id is taken (after a wrap).
    void AddRemoteRequest(std::int32_t id, const std::vector<std::int32_t>& tableIds);
    std::int32_t GetRequestStatus(std::int32_t id) const;
    static bool IsRequestDone(const Request& request);

    // Sets the status of every entry of the table (not validated) and moves the
    // request to the end; raises when there is no such request.
    void UpdateStatusByTable(std::int32_t id, std::int32_t tableId, std::int32_t status);
    // A job of the request that will never report: its entries still waiting
    // or started become failed, so the request can end. Unknown ids are ignored.
    void markUnfinishedFailed(std::int32_t id, std::int32_t tableId);
    void CloseRemoteRequest(std::int32_t id);
    // Removes every finished request.
    void CleanRRCollection();
    bool AreRemoteRequestsRunning() const;

    const Request* find(std::int32_t id) const;
    std::size_t size() const { return m_requests.size(); }

private:
    using Entry = std::pair<std::int32_t, Request>;
    std::vector<Entry>::iterator entryOf(std::int32_t id);

    std::vector<Entry> m_requests;  // in collection order
    std::int32_t m_RequestCounter;
};

std::string requestKey(std::int32_t id);

}  // namespace console
