/*
 * Keeps the console's remote copy requests as a vector of (id, per-table statuses), searched
 * linearly by id. An id comes from NewRequestId, its tables start as Requested through
 * AddRemoteRequest, and status reports update them. GetRequestStatus reduces a request's statuses
 * to one result code. Requests with no table still Requested or Started count as done and are
 * dropped by CleanRRCollection or closed one by one.
 */
#include "console/remote/RemoteRequests.h"

#include <algorithm>
#include <limits>

#include "common/automation/Error.h"

namespace console {

namespace {

using jobs::TableStatus;

// Requested and Started are the only waiting statuses; every other status counts as finished.
bool isWaiting(TableStatus status) { return status == TableStatus::Requested || status == TableStatus::Started; }

}  // namespace

std::string requestKey(std::int32_t id) { return std::to_string(id); }

std::int32_t RemoteRequests::NewRequestId() {
    // A counter made with lastRequestId 5 hands out 6; at the largest int32 value the next id is
    // 1, never 0.
    m_RequestCounter = m_RequestCounter == std::numeric_limits<std::int32_t>::max() ? 1 : m_RequestCounter + 1;
    return m_RequestCounter;
}

void RemoteRequests::AddRemoteRequest(std::int32_t id, const std::vector<std::int32_t>& tableIds) {
    // A duplicate id raises before anything is added.
    if (find(id))
        automation::raise(457, "AddRemoteRequest", "This key is already associated with an element of this collection");
    Request request;
    for (const std::int32_t tableId : tableIds)
        request.push_back({tableId, TableStatus::Requested});
    m_requests.emplace_back(id, std::move(request));
}

std::int32_t RemoteRequests::GetRequestStatus(std::int32_t id) const {
    const Request* request = find(id);
    if (!request)
        return CopyTaskStatus::NoSuchRequest;
    bool failed = false;
    bool redundant = false;
    bool completed = false;
    for (const jobs::StatusByTable& entry : *request) {
        // The first waiting table decides: Running, whatever the rest hold.
        if (isWaiting(entry.Status))
            return CopyTaskStatus::Running;
        failed = failed || entry.Status == TableStatus::failed;
        redundant = redundant || entry.Status == TableStatus::Redundant;
        completed = completed || entry.Status == TableStatus::Completed;
    }
    // A failure outweighs a completion: {Completed, failed, Redundant} gives FailedAndRedundant,
    // {Completed, Redundant} gives Completed, and a request with no tables gives NoneOfThese.
    if (failed)
        return redundant ? CopyTaskStatus::FailedAndRedundant : CopyTaskStatus::Failed;
    if (completed)
        return CopyTaskStatus::Completed;
    return redundant ? CopyTaskStatus::Redundant : CopyTaskStatus::NoneOfThese;
}

bool RemoteRequests::IsRequestDone(const Request& request) {
    // A request with no tables counts as done.
    return std::none_of(request.begin(), request.end(), [](const auto& entry) { return isWaiting(entry.Status); });
}

std::vector<RemoteRequests::Entry>::iterator RemoteRequests::entryOf(std::int32_t id) {
    return std::find_if(m_requests.begin(), m_requests.end(), [id](const Entry& entry) { return entry.first == id; });
}

void RemoteRequests::UpdateStatusByTable(std::int32_t id, std::int32_t tableId, std::int32_t status) {
    const auto it = entryOf(id);
    if (it == m_requests.end())
        automation::raise(5, "UpdateStatusByTable", "Invalid procedure call or argument");
    // The entry is taken out and appended after the update, so the last-updated request is always
    // last in the collection.
    Entry entry = std::move(*it);
    m_requests.erase(it);
    for (jobs::StatusByTable& table : entry.second)
        if (table.TableID == tableId)
            table.Status = static_cast<TableStatus>(status);
    m_requests.push_back(std::move(entry));
}

void RemoteRequests::markUnfinishedFailed(std::int32_t id, std::int32_t tableId) {
    const auto it = entryOf(id);
    if (it == m_requests.end())
        return;
    for (jobs::StatusByTable& table : it->second)
        if (table.TableID == tableId && isWaiting(table.Status))
            table.Status = TableStatus::failed;
}

void RemoteRequests::CloseRemoteRequest(std::int32_t id) {
    const auto it = entryOf(id);
    if (it != m_requests.end())
        m_requests.erase(it);
}

void RemoteRequests::CleanRRCollection() {
    // Empty requests are dropped too, since they count as done.
    std::erase_if(m_requests, [](const Entry& entry) { return IsRequestDone(entry.second); });
}

bool RemoteRequests::AreRemoteRequestsRunning() const {
    return std::any_of(m_requests.begin(), m_requests.end(),
                       [](const Entry& entry) { return !IsRequestDone(entry.second); });
}

const RemoteRequests::Request* RemoteRequests::find(std::int32_t id) const {
    const auto it =
        std::find_if(m_requests.begin(), m_requests.end(), [id](const Entry& entry) { return entry.first == id; });
    // The pointer points into the vector, so any later add, update, close or clean can leave it
    // dangling.
    return it == m_requests.end() ? nullptr : &it->second;
}

}  // namespace console
