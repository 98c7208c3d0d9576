#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/automation/Variant.h"
#include "common/erp/Entity.h"
#include "common/erp/FieldCodec.h"
#include "copy_server/qel/QelMember.h"
#include "copy_server/suite/SuiteMembers.h"

namespace qeltest {
namespace {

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
void expectBothCopiesReachTheSameKeys(const suite::CopyMember& member) {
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
    for (const suite::AuditParameter& parameter : member.auditParameters) {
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
    for (const suite::CopyMember& member : suite::suiteMembers())
        if (member.dispatchName != "tcccp030")  // the calendars list and re-list by one routine
            expectBothCopiesReachTheSameKeys(member);
    for (const qel::QelMember& member : qel::qelMembers())
        expectBothCopiesReachTheSameKeys(member.copy);
}

}  // namespace
}  // namespace qeltest
