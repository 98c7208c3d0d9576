#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/automation/Object.h"
#include "copy_server/engine/CopyHost.h"
#include "copy_server/engine/MirrorTable.h"

namespace suite {

using copyengine::CopyHost;
using copyengine::CopyMember;
using copyengine::MirrorTable;
using copyengine::Row;

class AuditRows;

// The runs of consecutive order statuses that an order-status mask selects,
// as (first, last) status pairs in ascending order: 127 gives (5, 35), 95
// gives (5, 23) and (35, 35), 0 none.
std::vector<std::pair<std::int32_t, std::int32_t>> statusRuns(std::int32_t mask);
// Whether an order of this status falls in one of the mask's runs, the same
// test the full copy's listings make.
bool statusSelected(std::int32_t mask, std::int32_t status);
// The key column values of a row, in key order.
automation::Args keyValues(const MirrorTable& local, const Row& row);

// The service orders (tssoc200) and their activities (tssoc210): full copies
// listed per run of statuses the table's mask selects, changed-only copies
// filtered by the same mask, and one local audit row per changed key.
class ServiceOrderCopy {
public:
    ServiceOrderCopy(CopyHost& host, const std::string& dispatchName);

    void entry(const std::string& table, const std::string& busComponent, std::int16_t syncMethod);
    void fullCopy(const std::string& table, const std::string& busComponent);
    void onlyChanged(const std::string& table, const std::string& busComponent);

private:
    bool isOrders() const;
    automation::Variant list(automation::Object& manager, std::int32_t first, std::int32_t last) const;
    std::int32_t statusOf(automation::Object& record) const;
    // DeleteServiceOrder / DeleteServiceOrderActivity: the local row and its "D" audit row.
    void deleteLocal(MirrorTable& local, AuditRows& audit, const Row& key);
    Row refetched(MirrorTable& local, automation::Object& manager, automation::Object& auditRecord);

    CopyHost& m_host;
    const CopyMember& m_member;
};

}  // namespace suite
