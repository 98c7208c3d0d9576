#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/automation/DateTime.h"

namespace console {

// One waiting copy job of the serial queue; TableID 0 marks a free slot.
struct TableRequest {
    std::int16_t TableID = 0;
    std::int16_t SyncMethod = 0;
    automation::DateTime Queued;  // full date and time, so midnight orders nothing wrongly
    std::string Args;             // the job's whole command line
};

// The serial queue: 256 slots, one per table and copy method (table id for a
// full copy, table id + 128 for a changed-only copy), so at most one request
// of each kind waits per table. The oldest request leaves first.
class TableRequestQueue {
public:
    static constexpr int kSlots = 256;

    // The slot of a job's command line; raises when it lies outside 1 to 256.
    static int slotOf(const std::string& args);

    // False when an equal request waits already; that one keeps its time and arguments.
    bool AddRequestToTableRequestQueue(const std::string& args);
    // Some request was queued before now, so a consumer tick has work.
    bool hasDueRequest() const;
    // Takes the request queued earliest (ties: the lowest slot) out of the
    // queue; nothing when none was queued before now.
    std::optional<TableRequest> GetNextRequestFromTableRequestQueue();
    // Frees every slot and hands back what was waiting.
    std::vector<TableRequest> ClearTableRequestQueue();

    const TableRequest& slot(int index) const;
    bool empty() const;

private:
    std::array<TableRequest, kSlots + 1> m_slots{};  // index 0 unused
};

}  // namespace console
