#include "common/erp/DemoData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <numeric>
#include <optional>
#include <future>
#include <thread>

#include "common/erp/ErpErrors.h"
#include "common/erp/FieldCodec.h"
#include "common/erp/JavaDate.h"
#include "common/erp/QelEntities.h"

namespace erp {

using automation::DateTime;
using automation::Variant;

namespace {

constexpr int kOrderStatuses[] = {5, 10, 15, 20, 23, 25, 35};
// Characters of generated keys: mostly codes, with blanks, quotes and the
// highest printable character so that keys reach both ends of a range.
constexpr std::string_view kCodeCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kOddKeyCharacters = " '-./_abcxyz~";
constexpr std::string_view kWords[] = {"Service", "Nord", "Süd", "Zentrale", "O'Brien", "Müller", "Café",
                                       "Øresund", "Łódź", "東京", "Repair", "Pump", "Valve", "\"Main\"",
                                       "Engineer", "Depot", "Crane", "Heating", "Größe", "d'Artagnan"};
// Calendar periods: availability type, start, end (hhmm).
struct PeriodPattern {
    const char* type;
    int start;
    int end;
};
constexpr PeriodPattern kWorkday[] = {{"WORK", 800, 1200}, {"WORK", 1300, 1700}, {"", 1700, 1800}};
constexpr PeriodPattern kWeekend[] = {{"HOL", 0, 2400}};

// Entities whose keys other entities refer to, with the pool that keeps them;
// generated first, in this order.
struct PoolOwner {
    std::string_view entity;
    std::string_view pool;
};
constexpr PoolOwner kPoolOwners[] = {{"ServiceOrders", "orno"},
                                     {"Configurations", "ccfg"},
                                     {"Zt7qQELtsmdmServiceCenters", "qel_cwoc"},
                                     {"Zt7qQELtscfgConfigurations", "qel_ccfg"}};

bool isPoolOwner(const Entity& entity) {
    for (const PoolOwner& owner : kPoolOwners)
        if (owner.entity == entity.name())
            return true;
    return false;
}

// The Qel business objects of configurations belong to the Qel configurations,
// which belong to the Qel service centers.
bool isQelConfigurationPart(const Entity& entity) {
    return entity.name().starts_with("Zt7qQELtscfg") && entity.name() != "Zt7qQELtscfgConfigurations";
}

// Fields whose values come from codes that other entities hold.
std::string poolOf(const Entity& entity, std::string_view code) {
    if (code == "ccal")
        return "ccal";
    if (code == "orno" && entity.name() != "ServiceOrders")
        return "orno";
    if (code == "ccfg" && isQelConfigurationPart(entity))
        return "qel_ccfg";
    if (code == "cwoc" && entity.name() == "Zt7qQELtscfgConfigurations")
        return "qel_cwoc";
    if (code == "ccfg" && entity.name() != "Configurations" && entity.name() != "Zt7qQELtscfgConfigurations")
        return "ccfg";
    return {};
}

bool isOrderStatus(std::string_view code) {
    return code == "osta" || code == "asta" || code == "stat";
}

bool isLineNumber(std::string_view code) {
    return code == "oseq" || code == "acln" || code == "line" || code == "asln" || code == "aseq" ||
           code == "mase" || code == "prse" || code == "lino" || code == "seqn" || code == "sern" ||
           code == "posi" || code == "osqp" || code == "cver";
}

// The Qel companies' exchange-rate type for sales, and the other rates' type.
constexpr const char* kSalesRateType = "SAL";
constexpr const char* kPurchaseRateType = "PUR";
constexpr std::string_view kCompaniesEntity = "Zt7qQELtcemmCompanies";

}  // namespace

DemoData::DemoData(std::uint64_t seed) : m_seed(seed), m_random(seed) {}

int DemoData::uniform(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(m_random);
}

bool DemoData::chance(double probability) {
    return std::bernoulli_distribution(probability)(m_random);
}

std::string DemoData::randomCode(int width) {
    std::string code;
    const int length = uniform(1, std::max(1, width));
    for (int i = 0; i < length; ++i)
        code += kCodeCharacters[static_cast<size_t>(uniform(0, static_cast<int>(kCodeCharacters.size()) - 1))];
    return code;
}

std::string DemoData::randomKeyText(int width) {
    if (chance(0.002))
        return std::string(static_cast<size_t>(width), '~');  // the highest key below the bound of code 127
    std::string key = randomCode(width);
    if (chance(0.03)) {
        const char odd = kOddKeyCharacters[static_cast<size_t>(uniform(0, static_cast<int>(kOddKeyCharacters.size()) - 1))];
        key[static_cast<size_t>(uniform(0, static_cast<int>(key.size()) - 1))] = odd;
    }
    // Trailing blanks would make keys that some engines treat as equal.
    while (!key.empty() && key.back() == ' ')
        key.back() = '_';
    return key;
}

std::string DemoData::randomText(int width) {
    if (width < 12)
        return chance(0.1) ? std::string() : randomCode(width);
    std::string text;
    while (true) {
        const std::string_view word = kWords[static_cast<size_t>(uniform(0, static_cast<int>(std::size(kWords)) - 1))];
        if (text.size() + word.size() + 1 > static_cast<size_t>(width))
            break;
        text += (text.empty() ? "" : " ") + std::string(word);
        if (chance(0.4))
            break;
    }
    return text;
}

DateTime DemoData::randomDateTime() {
    if (chance(0.15)) {
        // Empty ERP dates: January 1900 or earlier.
        static const DateTime empties[] = {DateTime::fromParts(1900, 1, 1), DateTime::fromParts(1899, 12, 30),
                                           DateTime::fromParts(1753, 1, 1), DateTime::fromParts(1900, 1, 17, 8, 30)};
        return empties[uniform(0, 3)];
    }
    return randomSetDateTime();
}

DateTime DemoData::randomSetDateTime() {
    return DateTime::fromParts(uniform(2015, 2030), uniform(1, 12), uniform(1, 28), uniform(0, 23), uniform(0, 59),
                               uniform(0, 59));
}

Variant DemoData::randomValue(const Entity& entity, int index, bool isKey) {
    const FieldDescriptor& field = entity.field(index);
    const std::string pool = poolOf(entity, field.code);
    if (!pool.empty() && !m_pools[pool].empty()) {
        if ((pool == "ccal" || pool == "qel_cwoc") && !isKey && chance(0.1))
            return Variant(std::string());
        const auto& codes = m_pools[pool];
        return Variant(codes[static_cast<size_t>(uniform(0, static_cast<int>(codes.size()) - 1))]);
    }
    if (entity.name() == "Calendars")
        if (auto value = calendarValue(field.code))
            return *value;
    if (holdsDateText(entity.name(), field.code))
        return Variant(chance(0.15) ? std::string(" ") : randomDateTime().format("yyyy/mm/dd"));
    if (field.code == "prio")
        return Variant(std::int32_t(uniform(0, 128)));
    if (auto value = qelValue(entity, field, isKey))
        return *value;
    if (isOrderStatus(field.code))
        return Variant(std::int32_t(kOrderStatuses[uniform(0, 6)]));
    if (isLineNumber(field.code)) {
        const int edge = uniform(0, 99);
        return Variant(std::int32_t(edge == 0 ? 0 : edge == 1 ? 9999 : uniform(0, 9999)));
    }
    switch (field.type) {
    case FieldType::Text:
        if (isKey)
            return Variant(field.code == "cogr" && chance(0.3) ? std::string() : randomKeyText(field.width));
        return Variant(randomText(field.width));
    case FieldType::Int16: return Variant(std::int16_t(uniform(0, 100)));
    case FieldType::Int32: return Variant(std::int32_t(uniform(0, 9)));
    case FieldType::YesNo: return Variant(std::int32_t(uniform(1, 2)));
    case FieldType::Double:
        if (isKey)  // two decimals, so no two keys round to the same local key
            return Variant(uniform(0, 99999) / 100.0);
        return Variant(uniform(0, 999999) / 1000.0);
    case FieldType::JavaDate:
        // Few empty dates in keys: a local table keeps them all as one null.
        if (isKey)
            return Variant(chance(0.02) ? DateTime::fromParts(1900, 1, 1) : randomSetDateTime());
        return Variant(randomDateTime());
    case FieldType::DateText: return Variant(randomDateTime().format("yyyy/mm/dd"));
    case FieldType::DateTimeText:
        if (!isKey && chance(0.15))
            return Variant(std::string(chance(0.5) ? "" : "  "));
        return Variant(randomSetDateTime().format("yyyy-mm-dd hh:nn:ss"));
    }
    return {};
}

// Qel fields whose values the copies select by: the origins 1 of discounts and
// price books, the matrix types and levels, the company's own record and its
// sales rate type, which most rates carry.
std::optional<Variant> DemoData::qelValue(const Entity& entity, const FieldDescriptor& field, bool isKey) {
    if (entity.name() == kCompaniesEntity) {
        if (field.code == "comp")
            return Variant(static_cast<std::int16_t>(m_company));
        if (field.code == "rtyp")
            return Variant(std::string(kSalesRateType));
        if (field.code == "rtyq")
            return Variant(std::string(kPurchaseRateType));
    }
    if (field.code == "rtyp")
        return Variant(std::string(chance(0.85) ? kSalesRateType : kPurchaseRateType));
    if (isKey && (field.code == "dsor" || field.code == "pbor"))
        return Variant(std::int16_t(chance(0.9) ? 1 : 2));
    if (field.code == "maty" && field.type == FieldType::Int16)
        return Variant(std::int16_t(uniform(1, 2)));
    if (field.code == "malv" && field.type == FieldType::Int16)
        return Variant(std::int16_t(uniform(1, 6)));
    return std::nullopt;
}

std::optional<Variant> DemoData::calendarValue(std::string_view code) {
    static const char* const types[] = {"", "WORK", "HOL", "EXTRA"};
    static const std::int16_t times[] = {0, 800, 1200, 1300, 1700, 2400};
    if (code == "ract")
        return Variant(types[uniform(0, 3)]);
    if (code == "sttm" || code == "entm")
        return Variant(times[uniform(0, 5)]);
    if (code == "stdt" || code == "endt")
        return Variant(DateTime::now().date().addDays(uniform(-70, 200)).format("yyyy/mm/dd"));
    return std::nullopt;
}

// An order's sold-to name is the partner's: it changes only with the partner
// (the changed-only copy of the orders reads the name again only then).
void DemoData::keepPartnerName(const Entity& entity, const Values& before, Values& record) {
    const int partner = entity.fieldByCode("ofbp");
    const int name = entity.fieldByCode("stna");
    if (entity.name() != "ServiceOrders" || partner < 0 || name < 0)
        return;
    if (record[static_cast<size_t>(partner)] == before[static_cast<size_t>(partner)])
        record[static_cast<size_t>(name)] = before[static_cast<size_t>(name)];
}

void DemoData::fillNonKeys(const Entity& entity, Values& record) {
    for (int i = 0; i < entity.fieldCount(); ++i)
        if (!entity.isKey(i))
            record[static_cast<size_t>(i)] = randomValue(entity, i, false);
}

Values DemoData::randomRecord(const Entity& entity) {
    Values record = Store::makeRecord(entity, {});
    for (int key : entity.keyFields())
        record[static_cast<size_t>(key)] = randomValue(entity, key, true);
    fillNonKeys(entity, record);
    return record;
}

// The keys as bytes that sort the way the store orders them: texts by byte
// order, numbers by value.
std::string DemoData::sortKey(const Entity& entity, const Values& keys) {
    std::string encoded;
    for (size_t i = 0; i < keys.size(); ++i) {
        const FieldType type = entity.field(entity.keyFields()[i]).type;
        if (type == FieldType::Text || type == FieldType::DateText || type == FieldType::DateTimeText) {
            encoded += keys[i].toString();
            encoded += '\0';
            continue;
        }
        const double number = keys[i].toDouble();
        std::uint64_t bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
        for (int shift = 56; shift >= 0; shift -= 8)
            encoded += static_cast<char>((bits >> shift) & 0xff);
    }
    return encoded;
}

std::vector<Values> DemoData::uniqueRecords(const Entity& entity, int count, std::unordered_set<std::string>& takenKeys) {
    std::vector<std::pair<std::string, Values>> records;
    records.reserve(static_cast<size_t>(count));
    // Narrow keys (three characters) run out of fresh values; stop trying after a while.
    for (long attempts = 0; static_cast<int>(records.size()) < count && attempts < 3L * count + 1000; ++attempts) {
        Values keys;
        for (int key : entity.keyFields())
            keys.push_back(randomValue(entity, key, true));
        std::string encoded = sortKey(entity, keys);
        if (!takenKeys.insert(encoded).second)
            continue;
        Values record = Store::recordFromKeys(entity, keys);
        fillNonKeys(entity, record);
        records.emplace_back(std::move(encoded), std::move(record));
    }
    // In key order the store's index grows at its end instead of everywhere.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Values> sorted;
    sorted.reserve(records.size());
    for (auto& record : records)
        sorted.push_back(std::move(record.second));
    return sorted;
}

// Each calendar code gets consecutive days of periods from 70 days ago, so
// that some lie before the copies' history window and most within it.
std::vector<Values> DemoData::calendarPeriods(const Entity& entity, int count) {
    const auto& codes = m_pools["ccal"];
    std::vector<Values> periods;
    if (codes.empty() || count <= 0)
        return periods;
    const int perCode = std::max(1, (count + static_cast<int>(codes.size()) - 1) / static_cast<int>(codes.size()));
    const DateTime firstDay = DateTime::now().date().addDays(-70);
    for (const std::string& code : codes) {
        double cumulative = 0;
        for (int day = 0, made = 0; made < perCode; ++day) {
            const DateTime date = firstDay.addDays(day);
            const bool weekend = date.weekday() == 1 || date.weekday() == 7;
            const PeriodPattern* patterns = weekend ? kWeekend : kWorkday;
            const int patternCount = weekend ? static_cast<int>(std::size(kWeekend)) : static_cast<int>(std::size(kWorkday));
            for (int p = 0; p < patternCount && made < perCode; ++p, ++made) {
                const PeriodPattern& period = patterns[p];
                const DateTime start = date.addSeconds((period.start / 100) * 3600 + (period.start % 100) * 60);
                const DateTime end = date.addSeconds((period.end / 100) * 3600 + (period.end % 100) * 60);
                const double hours = static_cast<double>(end.seconds() - start.seconds()) / 3600.0;
                cumulative += std::string_view(period.type) == "HOL" ? 0 : hours;
                // The UTC start and end as dates whose fields show UTC wall-clock time.
                const DateTime startUtc = DateTime::fromSeconds(JavaDate::fromLocal(start)->epochSeconds());
                const DateTime endUtc = DateTime::fromSeconds(JavaDate::fromLocal(end)->epochSeconds());
                periods.push_back(Store::makeRecord(entity, {{"ccal", code},
                                                             {"ract", period.type},
                                                             {"stdt", date.format("yyyy/mm/dd")},
                                                             {"sttm", std::int16_t(period.start)},
                                                             {"endt", end.date().format("yyyy/mm/dd")},
                                                             {"entm", std::int16_t(period.end)},
                                                             {"cutm", cumulative},
                                                             {"ccap", cumulative * 0.8},
                                                             {"ustm", startUtc},
                                                             {"uftm", endUtc}}));
            }
        }
    }
    return periods;
}

void DemoData::remember(const Entity& entity, const std::vector<Values>& records) {
    std::string pool;
    for (const PoolOwner& owner : kPoolOwners)
        if (owner.entity == entity.name())
            pool = owner.pool;
    if (pool.empty())
        return;
    const int key = entity.keyFields().front();
    for (const Values& record : records)
        m_pools[pool].push_back(record[static_cast<size_t>(key)].toString());
}

std::vector<Values> DemoData::generate(const Entity& entity, int rows) {
    if (entity.name() == "Calendars")
        return calendarPeriods(entity, rows);
    std::unordered_set<std::string> takenKeys;
    if (entity.name() == kCompaniesEntity)  // the company's own record, nothing else
        return uniqueRecords(entity, std::min(rows, 1), takenKeys);
    return uniqueRecords(entity, rows, takenKeys);
}

// Entities are generated on several threads, each with its own generator
// seeded from the store's seed and the entity's position, so the data stays
// the same for a seed; the store's single connection inserts them in order
// while the next ones are being generated.
void DemoData::populateEntities(Store& store, std::int32_t company, int rows,
                                const std::vector<const Entity*>& entities) {
    // Each entity waiting for its turn holds all its records in memory.
    const size_t ahead = rows > 250000 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::deque<std::future<std::vector<Values>>> pending;
    size_t launched = 0;
    auto launch = [&] {
        const Entity* entity = entities[launched++];
        DemoData worker(m_seed * 1000003u + static_cast<std::uint64_t>(entity - &EntityCatalog::instance().entities()[0]));
        worker.m_pools = m_pools;
        worker.m_company = m_company;
        pending.push_back(std::async(std::launch::async, [worker = std::move(worker), entity, rows]() mutable {
            return worker.generate(*entity, rows);
        }));
    };
    for (size_t done = 0; done < entities.size(); ++done) {
        while (launched < entities.size() && pending.size() < ahead)
            launch();
        const std::vector<Values> records = pending.front().get();
        pending.pop_front();
        const Entity& entity = *entities[done];
        remember(entity, records);
        for (const Values& record : records)
            store.insertWithoutAudit(entity, company, record);
    }
}

void DemoData::populate(Store& store, std::int32_t company, int rows) {
    m_company = company;
    m_pools.clear();
    m_poolsOf = {};
    const int calendarCodes = std::clamp(rows / 500, 3, 500);
    std::set<std::string> codes;
    while (static_cast<int>(codes.size()) < calendarCodes)
        codes.insert(randomCode(6));
    m_pools["ccal"].assign(codes.begin(), codes.end());

    // Orders, service centers and configurations first: other entities take their keys.
    std::vector<const Entity*> owners;
    std::vector<const Entity*> others;
    for (const PoolOwner& owner : kPoolOwners)
        owners.push_back(&EntityCatalog::instance().require(owner.entity));
    for (const Entity& entity : EntityCatalog::instance().entities())
        if (!isPoolOwner(entity))
            others.push_back(&entity);
    Store::BulkLoad bulkLoad(store);
    Store::Transaction transaction(store);
    // One owner after the other: each may take the keys of the one before.
    for (const Entity* owner : owners)
        populateEntities(store, company, rows, {owner});
    populateEntities(store, company, rows, others);
    transaction.commit();
}

void DemoData::loadPools(Store& store, std::int32_t company) {
    m_pools.clear();
    const EntityCatalog& catalog = EntityCatalog::instance();
    std::set<std::string> calendarCodes;
    for (const Values& keys : store.allKeys(catalog.require("Calendars"), company))
        calendarCodes.insert(keys.front().toString());
    m_pools["ccal"].assign(calendarCodes.begin(), calendarCodes.end());
    for (const PoolOwner& owner : kPoolOwners) {
        const Entity& entity = catalog.require(owner.entity);
        std::vector<Values> records;
        for (const Values& keys : store.allKeys(entity, company))
            records.push_back(Store::recordFromKeys(entity, keys));
        remember(entity, records);
    }
}

ChangeCounts DemoData::change(Store& store, const Entity& entity, std::int32_t company, int inserts, int updates,
                              int deletes, std::int64_t utc) {
    m_company = company;
    if (entity.name() == kCompaniesEntity)  // the company keeps its record; its fields change
        deletes = 0;
    if (m_poolsOf != std::pair<const Store*, std::int32_t>(&store, company)) {
        loadPools(store, company);
        m_poolsOf = {&store, company};
    }
    // The records to delete and to update, picked by position before any change.
    const std::int64_t count = store.count(entity, company);
    const std::int64_t picks = std::min<std::int64_t>(count, static_cast<std::int64_t>(deletes) + updates);
    std::vector<std::int64_t> positions(static_cast<size_t>(count));
    std::iota(positions.begin(), positions.end(), 0);
    std::shuffle(positions.begin(), positions.end(), m_random);
    positions.resize(static_cast<size_t>(picks));
    std::vector<Values> keys;
    for (std::int64_t position : positions)
        keys.push_back(store.keysAt(entity, company, position));

    ChangeCounts counts;
    Store::Transaction transaction(store);
    size_t next = 0;
    for (; counts.deleted < deletes && next < keys.size(); ++next, ++counts.deleted)
        store.remove(entity, company, keys[next], utc);
    for (; counts.updated < updates && next < keys.size(); ++next, ++counts.updated) {
        std::optional<Values> found = store.find(entity, company, keys[next]);
        // Read back from its own key, a record is found unless the store changed meanwhile.
        if (!found)
            raiseErp(ErpError::RecordMissing, "DemoData",
                     "The record at position " + std::to_string(positions[next]) + " of " +
                         std::string(entity.name()) + " is not found again by its key");
        Values record = std::move(*found);
        const Values before = record;
        fillNonKeys(entity, record);
        keepPartnerName(entity, before, record);
        store.update(entity, company, record, utc);
    }
    std::unordered_set<std::string> made;
    for (long attempts = 0; counts.inserted < inserts && attempts < 3L * inserts + 1000; ++attempts) {
        const Values record = randomRecord(entity);
        const Values recordKeys = Store::keysOf(entity, record);
        if (!made.insert(sortKey(entity, recordKeys)).second || store.find(entity, company, recordKeys))
            continue;
        store.insert(entity, company, record, utc);
        ++counts.inserted;
    }
    transaction.commit();
    return counts;
}

}  // namespace erp
