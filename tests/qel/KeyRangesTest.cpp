#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/automation/DateTime.h"
#include "common/automation/Variant.h"
#include "common/erp/DemoData.h"
#include "common/erp/Entity.h"
#include "common/erp/FieldCodec.h"
#include "copy_server/qel/QelMember.h"
#include "copy_server/suite/SuiteMembers.h"
#include "tests/qel/QelFixture.h"
#include "tests/support/EngineTest.h"

namespace qeltest {
namespace {

using automation::DateTime;
using automation::Variant;
using erp::FieldType;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The keys one bound pair reaches, in one form per field type: texts by byte
// order, numbers by value, Java dates by their local seconds. A text bound of
// code 127 at least as wide as the field reaches every text it can hold, as
// does a number bound at the ends of the doubles.
struct Reach {
    std::string fromText, toText;
    double from = -kInfinity, to = kInfinity;
    bool textToEnd = true;

    bool operator==(const Reach&) const = default;
};

bool isNumber(const Variant& v) {
    return v.type() != automation::VarType::String && v.type() != automation::VarType::Date;
}

double numberOf(const Variant& bound) {
    const double value =
        bound.type() == automation::VarType::String ? automation::Val(bound.toString()) : bound.toDouble();
    if (value == std::numeric_limits<double>::lowest())
        return -kInfinity;
    if (value == std::numeric_limits<double>::max())
        return kInfinity;
    return value;
}

Reach reachOf(const erp::FieldDescriptor& field, const Variant& from, const Variant& to) {
    Reach reach;
    switch (field.type) {
    case FieldType::Text:
    case FieldType::DateTimeText:
    case FieldType::DateText: {
        // The ERP takes a number as a text bound for the empty text.
        reach.fromText = isNumber(from) ? std::string() : from.toString();
        const std::string upper = isNumber(to) ? std::string() : to.toString();
        reach.textToEnd = field.type == FieldType::Text && upper.size() >= static_cast<std::size_t>(field.width) &&
                          upper.find_first_not_of('\x7f') == std::string::npos;
        if (!reach.textToEnd)
            reach.toText = upper;
        break;
    }
    case FieldType::JavaDate:
        reach.from = static_cast<double>(erp::FieldCodec::toLocalDateTime(from).seconds());
        reach.to = static_cast<double>(erp::FieldCodec::toLocalDateTime(to).seconds());
        break;
    default:
        reach.from = numberOf(from);
        reach.to = numberOf(to);
        break;
    }
    return reach;
}

std::string describe(const Reach& r) {
    std::ostringstream text;
    if (r.fromText.empty() && r.textToEnd && std::isinf(r.from) && std::isinf(r.to))
        return "every key";
    text << "[" << r.fromText << "|" << r.from << " .. " << (r.textToEnd ? "end" : r.toText) << "|" << r.to << "]";
    return text.str();
}

void PrintTo(const Reach& reach, std::ostream* out) { *out << describe(reach); }

// What each copy of one member reaches of every ERP field that one of them
// bounds: the listing per its range fields (a pair the copy routine adds
// itself, the order statuses, bounds nothing here: the changed-only copy
// selects the same statuses), the audit query per its parameters.
void expectBothCopiesReachTheSameKeys(const copyengine::CopyMember& member) {
    SCOPED_TRACE(member.dispatchName);
    const erp::Entity* entity = erp::EntityCatalog::instance().byManagerProgId(member.managerProgId);
    ASSERT_NE(entity, nullptr);
    const erp::Listing* listing = entity->listing(member.listMethod);
    ASSERT_NE(listing, nullptr) << member.listMethod;
    ASSERT_LE(member.listBounds.size(), 2 * listing->rangeFields.size());
    std::map<int, Reach> listed, audited;
    for (std::size_t pair = 0; 2 * pair + 1 < member.listBounds.size(); ++pair) {
        const int field = listing->rangeFields[pair];
        listed[field] = reachOf(entity->field(field), member.listBounds[2 * pair], member.listBounds[2 * pair + 1]);
    }
    for (const copyengine::AuditParameter& parameter : member.auditParameters) {
        const int field = entity->fieldByCode(parameter.field);
        ASSERT_TRUE(field >= 0 && entity->isKey(field)) << parameter.field;
        audited[field] = reachOf(entity->field(field), parameter.from, parameter.to);
    }
    std::map<int, bool> bounded;
    for (const auto& [field, reach] : listed)
        bounded[field] = true;
    for (const auto& [field, reach] : audited)
        bounded[field] = true;
    for (const auto& [field, ignored] : bounded) {
        const Reach list = listed.count(field) ? listed[field] : Reach{};
        const Reach audit = audited.count(field) ? audited[field] : Reach{};
        EXPECT_EQ(list, audit) << entity->field(field).code << (entity->isKey(field) ? "" : " (no key)")
                               << ": the full copy lists " << describe(list) << ", the changed-only copy audits "
                               << describe(audit);
    }
}

// For every member a change reaches the changed-only copy exactly where the
// full copy lists the record: key by key, the listing's bounds and the audit
// parameters reach the same keys, as the ERP compares them.
TEST(KeyRanges, TheFullAndTheChangedOnlyCopyOfEveryMemberReachTheSameKeys) {
    for (const copyengine::CopyMember& member : suite::suiteMembers())
        if (member.dispatchName != "tcccp030")  // the calendars list and re-list by one routine
            expectBothCopiesReachTheSameKeys(member);
    for (const qel::QelMember& member : qel::qelMembers())
        expectBothCopiesReachTheSameKeys(member.copy);
}

// One ERP field that a member's copies bound, with the bounds as the member
// row gives them (the listing's pair, or the audit parameter's where the
// listing has none).
struct BoundedField {
    int field;
    Variant from, to;
};

std::vector<BoundedField> boundedFields(const copyengine::CopyMember& member, const erp::Entity& entity) {
    std::vector<BoundedField> bounded;
    const erp::Listing* listing = entity.listing(member.listMethod);
    for (std::size_t pair = 0; listing && 2 * pair + 1 < member.listBounds.size(); ++pair)
        bounded.push_back({listing->rangeFields[pair], member.listBounds[2 * pair], member.listBounds[2 * pair + 1]});
    for (const copyengine::AuditParameter& parameter : member.auditParameters) {
        const int field = entity.fieldByCode(parameter.field);
        if (std::none_of(bounded.begin(), bounded.end(), [&](const BoundedField& b) { return b.field == field; }))
            bounded.push_back({field, parameter.from, parameter.to});
    }
    return bounded;
}

template <typename Int>
void addWholeNumbers(std::vector<Variant>& values, double from, double to) {
    constexpr double lowest = std::numeric_limits<Int>::lowest(), highest = std::numeric_limits<Int>::max();
    for (const double value : {from - 1, from, to, to + 1})
        if (value >= lowest && value <= highest)
            values.emplace_back(static_cast<Int>(value));
}

// The keys at each end of a range, and just outside it where the field can
// hold such a key: one below and above for whole numbers, a hundredth for
// other numbers, a second for dates. A text range ends at the highest key
// below its bound of code 127; the empty text is its lowest.
std::vector<Variant> edgesOf(const erp::FieldDescriptor& field, const Variant& from, const Variant& to) {
    std::vector<Variant> values;
    const Reach reach = reachOf(field, from, to);
    switch (field.type) {
    case FieldType::Text:
        if (reach.fromText.empty() && !reach.textToEnd && reach.toText.empty())
            break;  // bounds the copy sets as it runs (the company's rate type)
        values.emplace_back(reach.fromText);
        values.emplace_back(reach.textToEnd ? std::string(to.toString().size(), '~') : reach.toText);
        break;
    case FieldType::DateTimeText:
        for (const auto& [bound, step] : {std::pair{from, -1}, {from, 0}, {to, 0}, {to, 1}})
            values.emplace_back(DateTime::parse(bound.toString())->addSeconds(step).format("yyyy-mm-dd hh:nn:ss"));
        break;
    case FieldType::JavaDate:
        for (const auto& [bound, step] : {std::pair{from, -1}, {from, 0}, {to, 0}, {to, 1}})
            values.emplace_back(erp::FieldCodec::toLocalDateTime(bound).addSeconds(step));
        break;
    case FieldType::Int16: addWholeNumbers<std::int16_t>(values, reach.from, reach.to); break;
    case FieldType::Int32:
    case FieldType::YesNo: addWholeNumbers<std::int32_t>(values, reach.from, reach.to); break;
    case FieldType::Double:
        // The ends themselves, and the last keys inside them of two places,
        // which a column of two places holds as they are.
        for (const double value : {reach.from - 0.01, reach.from, std::ceil(reach.from * 100) / 100,
                                   std::floor(reach.to * 100) / 100, reach.to, reach.to + 0.01})
            if (std::isfinite(value) && std::find(values.begin(), values.end(), Variant(value)) == values.end())
                values.emplace_back(value);
        // A range over every number ends at the ends of the doubles.
        if (std::isinf(reach.from))
            values.emplace_back(std::numeric_limits<double>::lowest());
        if (std::isinf(reach.to))
            values.emplace_back(std::numeric_limits<double>::max());
        break;
    case FieldType::DateText: break;
    }
    return values;
}

// A table of the suite or of Qel, copied by its own job.
struct CopiedTable {
    const copyengine::CopyMember* member;
    bool qel;
};

std::vector<CopiedTable> copiedTables() {
    std::vector<CopiedTable> tables;
    for (const copyengine::CopyMember& member : suite::suiteMembers())
        if (member.dispatchName != "tcccp030")  // the calendars copy whole codes by one routine
            tables.push_back({&member, false});
    for (const qel::QelMember& member : qel::qelMembers())
        tables.push_back({&member.copy, true});
    return tables;
}

// Records placed at the ends of every range of one member (and just outside),
// each otherwise an ordinary record of the demo data; none with the key of
// another or of a record the store holds.
std::vector<erp::Values> edgeRecords(erp::Store& store, erp::DemoData& data, const copyengine::CopyMember& member,
                                     const erp::Entity& entity) {
    std::vector<erp::Values> records;
    std::set<std::string> keys;
    const int rateType = entity.fieldByCode("rtyp");
    for (const BoundedField& bounded : boundedFields(member, entity))
        for (const Variant& edge : edgesOf(entity.field(bounded.field), bounded.from, bounded.to)) {
            erp::Values record = data.randomRecord(entity);
            record[static_cast<std::size_t>(bounded.field)] = edge;
            // The rates of the company's type for sales, the one both copies read.
            if (rateType >= 0 && entity.isKey(rateType))
                record[static_cast<std::size_t>(rateType)] = Variant("SAL");
            std::string key;
            for (const Variant& value : erp::Store::keysOf(entity, record))
                key += value.toString() + '\x1f';
            if (keys.insert(key).second && !store.find(entity, kCompany, erp::Store::keysOf(entity, record)))
                records.push_back(std::move(record));
        }
    return records;
}

// Copies of every table but the calendars' into the fixture's database.
class EveryTableCopies {
public:
    explicit EveryTableCopies(QelFixture& fixture) : m_fixture(fixture) {}

    // A full copy of each table.
    void copyAll() {
        for (const CopiedTable& table : m_tables)
            if (!table.qel)
                ASSERT_TRUE(copy(table, 1).complete) << table.member->dispatchName;
        ASSERT_NO_FATAL_FAILURE(copyAllQelTables(1));
    }

    // Changed-only copies of every table, then a full copy of each: the full
    // copy finds every table as the changed-only copy left it. The Qel tables
    // are copied by the run of all of them, which writes one export file.
    void expectChangedOnlyCopiesEndWhereAFullCopyEnds() {
        suitetest::nextSecond();
        std::int64_t written = 0;
        for (const CopiedTable& table : m_tables) {
            if (table.qel)
                continue;
            SCOPED_TRACE(table.member->dispatchName);
            const suitetest::Outcome changed = copy(table, 2);
            ASSERT_TRUE(changed.complete) << m_fixture.logText(table.member->dispatchName);
            written += changed.inserted + changed.updated + changed.deleted;
            const Rows changedOnly = rowsOf(table);
            ASSERT_TRUE(copy(table, 1).complete) << m_fixture.logText(table.member->dispatchName);
            EXPECT_EQ(changedOnly, rowsOf(table));
        }
        EXPECT_GT(written, 0);

        const std::size_t files = m_fixture.exportFiles().size();
        ASSERT_NO_FATAL_FAILURE(copyAllQelTables(2));
        EXPECT_EQ(m_fixture.exportFiles().size(), files + 1);
        std::map<std::string, Rows> changedOnly;
        for (const CopiedTable& table : m_tables)
            if (table.qel)
                changedOnly[table.member->dispatchName] = rowsOf(table);
        ASSERT_NO_FATAL_FAILURE(copyAllQelTables(1));
        for (const CopiedTable& table : m_tables)
            if (table.qel) {
                EXPECT_EQ(changedOnly[table.member->dispatchName], rowsOf(table)) << table.member->dispatchName;
            }
    }

    const std::vector<CopiedTable>& tables() const { return m_tables; }

private:
    suitetest::Outcome copy(const CopiedTable& table, std::int16_t syncMethod) {
        const std::string& name = table.member->dispatchName;
        return table.qel ? m_fixture.copyQel(name, syncMethod) : m_fixture.copy(name, syncMethod);
    }

    Rows rowsOf(const CopiedTable& table) {
        Rows rows = m_fixture.rows("SELECT * FROM " + table.member->dispatchName);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    void copyAllQelTables(std::int16_t syncMethod) {
        const Events events = m_fixture.copyAll(syncMethod);
        for (const std::string& event : events)
            EXPECT_EQ(event.rfind("error", 0), std::string::npos) << event;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "done");
    }

    QelFixture& m_fixture;
    const std::vector<CopiedTable> m_tables = copiedTables();
};

class KeyRangeEdges : public ::testing::TestWithParam<testsupport::TestEngine> {};

// Every member, with records at each end of its ranges and just outside
// them inserted, updated and deleted in the ERP: after each kind of change
// the changed-only copies leave the tables as a full copy of the ERP then
// leaves them.
TEST_P(KeyRangeEdges, ChangesAtTheEndsOfEveryRangeReachTheChangedOnlyCopyAsTheFullCopy) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    erp::DemoData data(37);
    data.populate(f.store(), kCompany, 3);
    EveryTableCopies copies(f);
    ASSERT_NO_FATAL_FAILURE(copies.copyAll());

    std::vector<std::pair<const erp::Entity*, std::vector<erp::Values>>> placed;
    for (const CopiedTable& table : copies.tables()) {
        const erp::Entity* entity = erp::EntityCatalog::instance().byManagerProgId(table.member->managerProgId);
        ASSERT_NE(entity, nullptr) << table.member->managerProgId;
        placed.emplace_back(entity, edgeRecords(f.store(), data, *table.member, *entity));
    }

    // One kind of change for every placed record, then the copies.
    const auto change = [&](const char* kind, const std::function<void(const erp::Entity&, const erp::Values&)>& apply) {
        SCOPED_TRACE(kind);
        suitetest::nextSecond();
        for (const auto& [entity, records] : placed)
            for (const erp::Values& record : records)
                apply(*entity, record);
        copies.expectChangedOnlyCopiesEndWhereAFullCopyEnds();
    };
    change("inserted", [&](const erp::Entity& entity, const erp::Values& record) {
        f.store().insert(entity, kCompany, record);
    });
    change("updated", [&](const erp::Entity& entity, const erp::Values& record) {
        erp::Values changed = data.randomRecord(entity);
        for (int key : entity.keyFields())
            changed[static_cast<std::size_t>(key)] = record[static_cast<std::size_t>(key)];
        f.store().update(entity, kCompany, changed);
    });
    change("deleted", [&](const erp::Entity& entity, const erp::Values& record) {
        f.store().remove(entity, kCompany, erp::Store::keysOf(entity, record));
    });
}

INSTANTIATE_TEST_SUITE_P(Engines, KeyRangeEdges, ::testsupport::kAllEngines, ::testsupport::engineTestName);

}  // namespace
}  // namespace qeltest
