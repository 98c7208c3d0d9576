/*
 * Implements the paged audit-trail reader. Initialize checks its three objects, turns the
 * criteria's parameters into ranges over key positions, marks which fields getCurrentObject
 * answers, and resets the paging cursor. hasMoreElements pulls pages of PageSize rows that follow
 * the last (utc, seq) seen, keeping only rows within the ranges, until one is pending or a short
 * page ends the trail. nextElement wraps the front pending row in an AuditEntry. getCurrentObject
 * looks up a record's current or last image by key and sets unanswered fields to their type's
 * default.
 */
#include "common/erp/AuditReader.h"

#include <algorithm>

#include "common/erp/AuditCriteria.h"
#include "common/erp/AuditEntry.h"
#include "common/erp/AuditTuple.h"
#include "common/erp/BusinessObject.h"
#include "common/erp/BusinessObjectManager.h"
#include "common/erp/ErpErrors.h"
#include "common/erp/FieldCodec.h"

namespace erp {

using automation::Args;
using automation::Variant;

// The record argument only ties the call to an entity; its values are not used.
void AuditReader::initialize(const Variant& managerArgument, const Variant& recordArgument,
                             const Variant& criteriaArgument) {
    const auto manager =
        std::dynamic_pointer_cast<BusinessObjectManager>(automation::requireObject(managerArgument, "manager"));
    const auto record = std::dynamic_pointer_cast<BusinessObject>(automation::requireObject(recordArgument, "record"));
    const auto criteria =
        std::dynamic_pointer_cast<AuditCriteria>(automation::requireObject(criteriaArgument, "criteria"));
    if (!manager || !record || !criteria)
        raiseErp(ErpError::BadArguments, className(),
                 "Initialize takes a business object manager, a record object and an audit.auditCriteria");
    const Entity& entity = manager->entity();
    // Entities are compared by address, so the record must come from the very entity object the
    // manager serves.
    if (&record->entity() != &entity)
        raiseErp(ErpError::BadArguments, className(),
                 "The record object " + record->className() + " does not belong to " + manager->className());
    const auto& period = criteria->period();
    if (!period || !period->fromUtc() || !period->toUtc())
        raiseErp(ErpError::BadArguments, className(), "The criteria's audit period has no start or no end");

    std::vector<KeyRange> ranges;
    for (const auto& parameter : criteria->parameters()) {
        // A field unknown to the entity (-1) also fails the key search, so both cases raise
        // UnknownField.
        const int field = entity.fieldByCode(parameter->fieldName());
        const auto& keys = entity.keyFields();
        const auto position = std::find(keys.begin(), keys.end(), field);
        if (field < 0 || position == keys.end())
            raiseErp(ErpError::UnknownField, className(),
                     "'" + parameter->fieldName() + "' is not a key field of " + std::string(entity.name()));
        // keyPosition indexes AuditRow::keys, not the entity's fields. With keyFields {3, 0} and a
        // parameter on field 0, it is 1.
        ranges.push_back({static_cast<size_t>(position - keys.begin()), entity.field(field).type, parameter->from(),
                          parameter->to()});
    }
    // When auditOutputOnly is false, every field starts as answered. When it is true, only the
    // keys and the listed output fields are answered.
    std::vector<bool> answered(static_cast<size_t>(entity.fieldCount()), !entity.descriptor().auditOutputOnly);
    for (int key : entity.keyFields())
        answered[static_cast<size_t>(key)] = true;
    for (const std::string& output : criteria->outputFields()) {
        const int field = entity.fieldByCode(output);
        if (field < 0)
            raiseErp(ErpError::UnknownField, className(),
                     "'" + output + "' is not a field of " + std::string(entity.name()));
        answered[static_cast<size_t>(field)] = true;
    }

    // Members are assigned only after every check has passed, so a failing Initialize leaves an
    // earlier setup intact.
    m_store = manager->sharedStore();
    m_company = manager->company();
    m_entity = &entity;
    m_fromUtc = *period->fromUtc();
    m_toUtc = *period->toUtc();
    m_ranges = std::move(ranges);
    m_answered = std::move(answered);
    m_pending.clear();
    // The cursor restarts at the period's start. A false m_lastPage forces at least one fetch.
    m_afterUtc = m_fromUtc;
    m_afterSeq = -1;
    m_lastPage = false;
}

// Only initialize sets the store, so a null store means Initialize has not succeeded yet.
void AuditReader::requireInitialized() const {
    if (!m_store)
        raiseErp(ErpError::NotInitialized, className(), "The audit reader is not initialized");
}

// Both ends are inclusive: a row is rejected only if a key lies below from or above to. With no
// ranges, every row passes.
bool AuditReader::withinRanges(const AuditRow& row) const {
    for (const KeyRange& range : m_ranges) {
        const Variant& key = row.keys.at(range.keyPosition);
        if (FieldCodec::compareBound(range.type, key, range.from) < 0 ||
            FieldCodec::compareBound(range.type, key, range.to) > 0)
            return false;
    }
    return true;
}

// The cursor moves to the last row of the unfiltered page, so rows filtered out are not fetched
// again.
void AuditReader::fetchNextPage() {
    std::vector<AuditRow> page =
        m_store->auditPage(*m_entity, m_company, m_fromUtc, m_toUtc, m_afterUtc, m_afterSeq, PageSize);
    // The test uses the unfiltered size, so a full page of 1000 rows that all fail the ranges
    // still leads to another fetch, while a page of 999 ends the reading.
    m_lastPage = page.size() < static_cast<size_t>(PageSize);
    if (!page.empty()) {
        m_afterUtc = page.back().utc;
        m_afterSeq = page.back().seq;
    }
    for (AuditRow& row : page)
        if (withinRanges(row))
            m_pending.push_back(std::move(row));
}

bool AuditReader::hasMoreElements() {
    requireInitialized();
    // Loops because a fetched page may yield no rows within the ranges.
    while (m_pending.empty() && !m_lastPage)
        fetchNextPage();
    return !m_pending.empty();
}

// Goes through hasMoreElements, so it also checks initialization and fetches pages as needed.
automation::ObjectPtr AuditReader::nextElement() {
    if (!hasMoreElements())
        raiseErp(ErpError::NoSuchElement, className(), "No more elements in the audit trail");
    auto entry = std::make_shared<AuditEntry>(std::move(m_pending.front()));
    m_pending.pop_front();
    return entry;
}

// Accepts either a tuple or the entry itself, since both carry the record's key values.
automation::ObjectPtr AuditReader::currentObject(const Variant& tupleArgument) {
    requireInitialized();
    const auto object = automation::requireObject(tupleArgument, "tuple");
    Values keys;
    if (const auto tuple = std::dynamic_pointer_cast<AuditTuple>(object))
        keys = tuple->keys();
    else if (const auto entry = std::dynamic_pointer_cast<AuditEntry>(object))
        keys = entry->row().keys;
    else
        raiseErp(ErpError::BadArguments, className(), "getCurrentObject takes the tuple of an audit entry");
    Values values = m_store->currentOrLastImage(*m_entity, m_company, keys);
    // Bounded by both sizes, so an image longer or shorter than the answered flags never goes out
    // of range.
    for (size_t i = 0; i < values.size() && i < m_answered.size(); ++i)
        if (!m_answered[i])
            values[i] = FieldCodec::defaultValue(m_entity->field(static_cast<int>(i)).type);
    return std::make_shared<BusinessObject>(*m_entity, std::move(values));
}

Variant AuditReader::invoke(std::string_view member, automation::CallType type, Args& args) {
    using Self = AuditReader;
    FaultHook::instance().countCall(member, className());
    static const automation::MemberTable<Self> table{
        {"Initialize", {[](Self& s, Args& a) { s.initialize(a[0], a[1], a[2]); return Variant(); }, nullptr, 3, 3}},
        {"hasMoreElements", {[](Self& s, Args&) { return Variant(s.hasMoreElements()); }, nullptr, 0, 0}},
        {"nextElement", {[](Self& s, Args&) { return Variant(s.nextElement()); }, nullptr, 0, 0}},
        {"getCurrentObject", {[](Self& s, Args& a) { return Variant(s.currentObject(a[0])); }, nullptr, 1, 1}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
