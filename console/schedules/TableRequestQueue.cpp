/*
 * Keeps copy-job requests in fixed slots keyed by table and method, which are read from fields 2
 * and 3 of each job's command line. AddRequestToTableRequestQueue stamps a request with
 * ConsoleClock::now(). hasDueRequest and GetNextRequestFromTableRequestQueue consider only
 * requests stamped strictly before the current clock reading. Taking a request frees its slot by
 * swapping in a default TableRequest, whose TableID of 0 marks the slot as free.
 */
#include "console/schedules/TableRequestQueue.h"

#include <charconv>
#include <utility>

#include "common/automation/Error.h"
#include "common/jobs/DataCopyCommandLine.h"
#include "console/ConsoleLog.h"
#include "console/schedules/ConsoleClock.h"

namespace console {

namespace {

constexpr std::size_t kTableField = 2;
constexpr std::size_t kMethodField = 3;

// Raises SubscriptOutOfRange when the command line has too few fields, and TypeMismatch unless the
// whole field parses as a 16-bit integer, so "5x" or "" is refused.
std::int16_t numberField(const std::vector<std::string>& fields, std::size_t index) {
    if (index >= fields.size())
        automation::raise(automation::ErrorNumber::SubscriptOutOfRange, "AddRequestToTableRequestQueue",
                          "Subscript out of range");
    std::int16_t value = 0;
    const std::string& text = fields[index];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        automation::raise(automation::ErrorNumber::TypeMismatch, "AddRequestToTableRequestQueue",
                          "Type mismatch: " + text);
    return value;
}

}  // namespace

int TableRequestQueue::slotOf(const std::string& args) {
    const std::vector<std::string> fields = jobs::splitCommandLine(args);
    const int tableId = numberField(fields, kTableField);
    // Method 1 uses the table id itself and any other method adds 128, so table 5 with method 2
    // lands in slot 133.
    const int slot = numberField(fields, kMethodField) == 1 ? tableId : tableId + 128;
    if (slot < 1 || slot > kSlots)
        automation::raise(automation::ErrorNumber::SubscriptOutOfRange, "AddRequestToTableRequestQueue",
                          "Subscript out of range");
    return slot;
}

bool TableRequestQueue::AddRequestToTableRequestQueue(const std::string& args) {
    TableRequest& slot = m_slots[static_cast<std::size_t>(slotOf(args))];
    // The waiting request keeps its place and its time; a repeat is dropped, not refreshed.
    if (slot.TableID != 0)
        return false;
    const std::vector<std::string> fields = jobs::splitCommandLine(args);
    slot = TableRequest{numberField(fields, kTableField), numberField(fields, kMethodField), ConsoleClock::now(), args};
    return true;
}

bool TableRequestQueue::hasDueRequest() const {
    const automation::DateTime now = ConsoleClock::now();
    for (int index = 1; index <= kSlots; ++index)
        if (m_slots[index].TableID != 0 && m_slots[index].Queued < now)
            return true;
    return false;
}

std::optional<TableRequest> TableRequestQueue::GetNextRequestFromTableRequestQueue() {
    WriteToLog("Enter GetNextRequestFromTableRequestQueue...");
    automation::DateTime best = ConsoleClock::now();
    int chosen = 0;
    for (int index = 1; index <= kSlots; ++index) {
        // The comparison is strict and starts from now, so only earlier requests qualify, and an
        // equal time keeps the lower slot found first.
        if (m_slots[index].TableID != 0 && m_slots[index].Queued < best) {
            best = m_slots[index].Queued;
            chosen = index;
        }
    }
    std::optional<TableRequest> next;
    if (chosen != 0)
        next = std::exchange(m_slots[static_cast<std::size_t>(chosen)], TableRequest{});
    WriteToLog("Exit GetNextRequestFromTableRequestQueue...");
    return next;
}

std::vector<TableRequest> TableRequestQueue::ClearTableRequestQueue() {
    std::vector<TableRequest> dropped;
    for (int index = 1; index <= kSlots; ++index)
        if (m_slots[index].TableID > 0)
            dropped.push_back(std::exchange(m_slots[index], TableRequest{}));
    return dropped;
}

const TableRequest& TableRequestQueue::slot(int index) const {
    if (index < 1 || index > kSlots)
        automation::raise(automation::ErrorNumber::SubscriptOutOfRange, "TableRequestQueue", "Subscript out of range");
    // Slots are numbered from 1, matching the array's unused index 0.
    return m_slots[static_cast<std::size_t>(index)];
}

bool TableRequestQueue::empty() const {
    for (int index = 1; index <= kSlots; ++index)
        if (m_slots[index].TableID != 0)
            return false;
    return true;
}

}  // namespace console
