#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/erp/Entity.h"
#include "common/erp/Store.h"

namespace erp {

struct ChangeCounts {
    int inserted = 0;
    int updated = 0;
    int deleted = 0;
};

// Realistic data for a store: keys across each key's whole range (the lowest
// and highest characters, quotes, line numbers 0 and 9999), texts with quotes
// and non-ASCII letters, empty dates (January 1900 and earlier), the calendar
// periods of every calendar code that employees and service centers use, and
// activities, engineers and assignments of existing orders. The same seed
// gives the same data.
class DemoData {
public:
    explicit DemoData(std::uint64_t seed);

    // About `rows` records per entity for the company, without audit rows, in one transaction.
    void populate(Store& store, std::int32_t company, int rows);
    // Deletes, updates and inserts records, each with an audit row stamped `utc`.
    // New records refer to the orders, configurations and calendar codes the
    // store held at the first change of this object.
    // Asking for more updates or deletes than there are records changes them all.
    ChangeCounts change(Store& store, const Entity& entity, std::int32_t company, int inserts, int updates,
                        int deletes, std::int64_t utc = Store::nowUtc());

    // One new record with random keys and fields (keys not checked for uniqueness).
    Values randomRecord(const Entity& entity);

private:
    std::vector<Values> generate(const Entity& entity, int rows);
    void populateEntities(Store& store, std::int32_t company, int rows, const std::vector<const Entity*>& entities);
    std::vector<Values> uniqueRecords(const Entity& entity, int count, std::unordered_set<std::string>& takenKeys);
    std::vector<Values> calendarPeriods(const Entity& entity, int count);
    void loadPools(Store& store, std::int32_t company);
    void remember(const Entity& entity, const std::vector<Values>& records);
    void fillNonKeys(const Entity& entity, Values& record);
    static void keepPartnerName(const Entity& entity, const Values& before, Values& record);

    std::optional<automation::Variant> calendarValue(std::string_view code);
    std::optional<automation::Variant> qelValue(const Entity& entity, const FieldDescriptor& field, bool isKey);
    automation::Variant randomValue(const Entity& entity, int field, bool isKey);
    std::string randomKeyText(int width);
    std::string randomCode(int width);
    std::string randomText(int width);
    automation::DateTime randomDateTime();
    automation::DateTime randomSetDateTime();  // never an empty date
    int uniform(int low, int high);
    bool chance(double probability);
    static std::string sortKey(const Entity& entity, const Values& keys);

    std::uint64_t m_seed;
    std::mt19937_64 m_random;
    // Codes other entities refer to: calendar codes, order numbers, configurations.
    std::map<std::string, std::vector<std::string>> m_pools;
    // The store and company the pools were read from, so that a run of changes reads them once.
    std::pair<const Store*, std::int32_t> m_poolsOf{nullptr, 0};
    // The company being filled or changed: the Qel companies entity holds its one record.
    std::int32_t m_company = 0;
};

}  // namespace erp
