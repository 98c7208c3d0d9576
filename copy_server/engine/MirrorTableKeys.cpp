// The key rule of a local table: which ERP keys are stored as they are,
// which are left out and named in the log, and how values are fitted to
// their columns.
#include "copy_server/engine/MirrorTable.h"

#include <algorithm>
#include <optional>

#include "common/db/ColumnFit.h"
#include "common/db/Connection.h"

namespace copyengine {

using automation::Args;
using automation::DateTime;
using automation::Object;
using automation::Variant;

void MirrorTable::noteKeysMet(const std::string& earlier, const Row& later) const {
    m_connection.note(automation::Error(
        0, "Copy of " + m_member.dispatchName,
        db::roundedKeysMeetLine(m_member.dispatchName, keyDescription(later), earlier, later.erpKey)));
}

// Two ERP keys that differ only where the column cannot hold them (bytes that
// are not UTF-8, characters beyond its width, places beyond its scale) would
// meet in one local row, and which record it held would depend on the copy
// kind. Whether a key is kept as it is is decided by the key alone, so every
// copy, full or changed-only, leaves out the same records.
// The same holds for a key the member's export can write only as another
// text (control characters as '?'): its consumer would take it for that key.
void MirrorTable::refuseRefittedKey(Row& row, const std::vector<Variant>& erpKeys) const {
    for (std::size_t index : m_keyIndexes) {
        const bool kept = db::keyKeptAsItIs(erpKeys[index], row.values[index]);
        const std::optional<std::string> spelled = kept ? otherSpelling(row.values[index]) : std::nullopt;
        if (kept && !spelled)
            continue;
        std::string erpKey;
        for (std::size_t key : m_keyIndexes)
            erpKey += (erpKey.empty() ? "" : ", ") + m_member.columns[key].name + " = " + db::erpValueText(erpKeys[key]);
        const std::string& column = m_member.columns[index].name;
        row.refusedKey = spelled ? db::unexportableKeyLine(m_member.dispatchName, column, erpKey, erpKeys[index], *spelled)
                                 : db::refusedKeyLine(m_member.dispatchName, column, erpKey, erpKeys[index],
                                                      row.values[index]);
        row.erpKey = std::move(erpKey);
        row.changes.clear();
        return;
    }
}

std::optional<std::string> MirrorTable::otherSpelling(const Variant& key) const {
    const std::string* text = key.textIf();
    if (!m_member.exportedKeyText || !text)
        return std::nullopt;
    std::string spelled = m_member.exportedKeyText(*text);
    if (spelled == *text)
        return std::nullopt;
    return spelled;
}

bool MirrorTable::leavesOut(const Row& row) const {
    if (row.refusedKey.empty())
        return false;
    const auto note = [&](const std::string& line) {
        m_connection.note(automation::Error(0, "Copy of " + m_member.dispatchName, line));
    };
    note(row.refusedKey);
    // Two ERP keys of this copy that would have met in one local key are named together.
    std::vector<std::string>& met = m_leftOutKeys[keyDescription(row)];
    if (std::find(met.begin(), met.end(), row.erpKey) == met.end()) {
        if (!met.empty())
            note(db::keysMeetLine(m_member.dispatchName, keyDescription(row), met.front(), row.erpKey));
        met.push_back(row.erpKey);
    }
    return true;
}

void MirrorTable::requireStorableKey(const Row& row) const {
    // A path that did not leave the record out fails rather than store it under another key.
    if (!row.refusedKey.empty())
        automation::raise(automation::ErrorNumber::Overflow, "Copy of " + m_member.dispatchName, row.refusedKey);
}

void MirrorTable::fitToColumns(Row& row, bool keysOnly) const {
    std::vector<std::pair<std::size_t, std::string>> changes;
    std::optional<std::pair<std::size_t, std::string>> refused;
    for (std::size_t i = 0; i < m_types.size(); ++i) {
        if (keysOnly && std::find(m_keyIndexes.begin(), m_keyIndexes.end(), i) == m_keyIndexes.end())
            continue;
        db::FittedValue fitted = db::fitToColumn(row.values[i], m_types[i]);
        if (!fitted.refusal.empty() && !refused)
            refused.emplace(i, std::move(fitted.refusal));
        if (!fitted.change.empty())
            changes.emplace_back(i, std::move(fitted.change));
        if (fitted.replaced)
            row.values[i] = std::move(fitted.value);
    }
    const std::string& table = m_member.dispatchName;
    if (refused)
        db::refuseValue(table, m_member.columns[refused->first].name, keyDescription(row), refused->second);
    for (const auto& [column, change] : changes)
        row.changes.push_back(db::changedValueLine(table, m_member.columns[column].name, keyDescription(row), change));
}

std::string MirrorTable::keyDescription(const Row& row) const {
    std::vector<std::string> names;
    std::vector<Variant> values;
    for (std::size_t index : m_keyIndexes) {
        names.push_back(m_member.columns[index].name);
        values.push_back(row.values[index]);
    }
    return db::keyDescription(names, values);
}

void MirrorTable::noteChanges(const Row& row) const {
    for (const std::string& change : row.changes)
        m_connection.note(automation::Error(0, "Copy of " + m_member.dispatchName, change));
}

}  // namespace copyengine
