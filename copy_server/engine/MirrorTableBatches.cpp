// The batched writes of a changed-only copy on PostgreSQL: the local rows
// of many keys read ahead in one statement, and the deletes, updates and
// inserts of a batch in one statement of each kind.
#include "copy_server/engine/MirrorTable.h"

#include <algorithm>
#include <optional>

#include "common/db/Connection.h"
#include "common/db/NativePostgres.h"
#include "common/db/Statement.h"

namespace copyengine {

using automation::Args;
using automation::DateTime;
using automation::Object;
using automation::Variant;

bool MirrorTable::looksUpAhead() const { return m_connection.engine() == db::Engine::PostgreSQL; }

void MirrorTable::lookUpAhead(const std::vector<Row>& keys, const std::vector<std::string>& columns) {
    m_ahead.clear();
    m_aheadColumns.clear();
    Args keyValues;
    std::vector<const Row*> asked;
    for (const Row& key : keys) {
        if (hasNullKey(key))
            continue;
        for (std::size_t index : m_keyIndexes)
            keyValues.push_back(key.values[index]);
        asked.push_back(&key);
    }
    // Texts and whole numbers compare in an array as they do bound one by
    // one; a number with decimals may not (a double is sent as its text).
    const auto exact = [](const std::string& type) {
        return type == "varchar" || type == "integer" || type == "smallint";
    };
    const std::optional<db::ColumnArrays> arrays = db::columnArrays(keyValues, m_keyIndexes.size(), asked.size());
    if (asked.empty() || !arrays || !std::all_of(arrays->types.begin(), arrays->types.end(), exact))
        return;
    // Only the member's own column names reach the statement text.
    for (const std::string& column : columns) {
        const std::size_t index = columnIndex(column);
        m_aheadColumns.push_back(index < m_member.columns.size() ? m_member.columns[index].name
                                                                 : m_extraColumns[index - m_member.columns.size()]);
    }
    db::Statement& query = aheadStatement(arrays->types);
    query.execute(arrays->literals);
    // One result row per key asked (ordinal n from 1), or several where the
    // table has several rows of the key: those are left to their own query.
    std::vector<int> rowsOfKey(asked.size(), 0);
    std::vector<std::optional<std::vector<Variant>>> found(asked.size());
    while (query.fetch()) {
        const std::size_t n = static_cast<std::size_t>(query.value(0).toInt32()) - 1;
        if (n >= asked.size() || query.value(1).toInt32() == 0)
            continue;
        ++rowsOfKey[n];
        std::vector<Variant> values;
        for (std::size_t c = 0; c < m_aheadColumns.size(); ++c)
            values.push_back(query.value(2 + c));
        found[n] = std::move(values);
    }
    for (std::size_t n = 0; n < asked.size(); ++n)
        if (rowsOfKey[n] <= 1)
            m_ahead.emplace(keyText(*asked[n]), std::move(found[n]));
}

db::Statement& MirrorTable::aheadStatement(const std::vector<std::string>& keyTypes) {
    std::string signature;
    for (const std::string& type : keyTypes)
        signature += type + ",";
    for (const std::string& column : m_aheadColumns)
        signature += column + ",";
    std::unique_ptr<db::Statement>& slot = m_aheadStatements[signature];
    if (!slot) {
        std::string arrays, keys, match, values;
        for (std::size_t k = 0; k < keyTypes.size(); ++k) {
            arrays += (k ? ", " : "") + ("CAST(? AS " + keyTypes[k] + " ARRAY)");
            keys += "k" + std::to_string(k) + ", ";
            match += (k ? " AND " : "") + ("t." + m_member.keys[k] + " = a.k" + std::to_string(k));
        }
        for (const std::string& column : m_aheadColumns)
            values += ", t." + column;
        slot = m_connection.prepare("SELECT a.n, CASE WHEN t." + m_member.keys[0] + " IS NULL THEN 0 ELSE 1 END" +
                                        values + " FROM unnest(" + arrays + ") WITH ORDINALITY AS a(" + keys +
                                        "n) LEFT JOIN " + m_member.dispatchName + " t ON " + match,
                                    db::ResultSize::Small);
    }
    return *slot;
}

const std::optional<std::vector<Variant>>* MirrorTable::readAhead(const Row& row) const {
    if (m_ahead.empty())
        return nullptr;
    const auto found = m_ahead.find(keyText(row));
    return found == m_ahead.end() ? nullptr : &found->second;
}

std::string MirrorTable::columnName(std::size_t index) const {
    return index < m_member.columns.size() ? m_member.columns[index].name
                                           : m_extraColumns[index - m_member.columns.size()];
}

bool MirrorTable::queues(const Row& row) const {
    return looksUpAhead() && readAhead(row) && !m_queuedKeys.count(keyText(row));
}

void MirrorTable::flushIfQueued(const Row& row) {
    if (!m_queuedKeys.empty() && m_queuedKeys.count(keyText(row)))
        flushQueued();
}

void MirrorTable::queueRemove(const Row& row) {
    requireStorableKey(row);
    const std::string key = keyText(row);
    m_flushedRows.erase(key);
    m_lastWritten.reset();
    m_queuedKeys.insert(key);
    m_queued.push_back({row, true, false});
}

bool MirrorTable::queueWrite(const Row& row) {
    requireStorableKey(row);
    const bool present = readAhead(row)->has_value();
    queueWrite(row, present);
    return present;
}

void MirrorTable::queueWrite(const Row& row, bool present) {
    requireStorableKey(row);
    noteChanges(row);
    const std::string key = keyText(row);
    m_flushedRows.erase(key);
    m_lastWritten.reset();
    m_queuedKeys.insert(key);
    m_queued.push_back({row, false, present});
}

void MirrorTable::flushQueued(bool readWritten) {
    if (m_queued.empty())
        return;
    m_flushedRows.clear();
    // Taken off the queue first: a write made on its own below finds none waiting.
    const std::vector<QueuedWrite> queue = std::exchange(m_queued, {});
    m_queuedKeys.clear();
    // One write per key: the kinds of write touch rows of different keys and go in any order.
    std::vector<const Row*> removals, written, writes[2][2];  // [update][complete]
    for (const QueuedWrite& queued : queue) {
        if (queued.remove) {
            removals.push_back(&queued.row);
            continue;
        }
        writes[queued.present][queued.row.complete].push_back(&queued.row);
        written.push_back(&queued.row);
    }
    flushRemovals(removals);
    for (const bool update : {true, false})
        for (const bool complete : {true, false})
            flushWrites(writes[update][complete], update, complete);
    if (readWritten)
        readWrittenRows(written);
    // A key read ahead had one row at most: now it has none, or the one
    // written, whose columns are read from the table if asked.
    for (const QueuedWrite& queued : queue) {
        if (queued.remove)
            m_ahead[keyText(queued.row)] = std::nullopt;
        else if (m_aheadColumns.empty())
            m_ahead[keyText(queued.row)] = std::vector<Variant>{};
        else
            m_ahead.erase(keyText(queued.row));
    }
}

// The keys of `rows` as one array per key column; nothing where the values
// cannot go as arrays.
std::optional<db::ColumnArrays> MirrorTable::keyArrays(const std::vector<const Row*>& rows) const {
    Args keys;
    for (const Row* row : rows)
        for (Variant& key : keyArgs(*row))
            keys.push_back(std::move(key));
    std::optional<db::ColumnArrays> arrays = db::columnArrays(keys, m_keyIndexes.size(), rows.size());
    if (!arrays || arrays->literals.size() != m_keyIndexes.size())
        return std::nullopt;
    return arrays;
}

void MirrorTable::flushRemovals(const std::vector<const Row*>& rows) {
    if (rows.empty())
        return;
    const std::optional<db::ColumnArrays> arrays = keyArrays(rows);
    if (!arrays) {
        for (const Row* row : rows)
            remove(*row);
        return;
    }
    batchKeysDelete(arrays->types).execute(arrays->literals);
}

namespace {

void appendJsonText(std::string& json, std::string_view text) {
    json += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else {
            json += c;
        }
    }
    json += '"';
}

// A value as the text the server reads with the column's type, as it reads
// the value bound as a parameter; null for Null.
void appendJsonValue(std::string& json, const Variant& value) {
    if (value.isNull() || value.isEmpty()) {
        json += "null";
        return;
    }
    std::string text;
    if (!db::appendParameterText(text, value)) {
        const std::string* held = value.textIf();
        text = held ? *held : value.toString();
    }
    appendJsonText(json, text);
}

}  // namespace

void MirrorTable::flushWrites(const std::vector<const Row*>& rows, bool update, bool complete) {
    if (rows.empty())
        return;
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < m_member.columns.size() + m_extraColumns.size(); ++i)
        if (written(i, complete) || (update && std::find(m_keyIndexes.begin(), m_keyIndexes.end(), i) != m_keyIndexes.end()))
            columns.push_back(i);
    // The rows as one JSON array of objects: the server reads each value by
    // the type of the table's column of that name.
    std::string json = "[";
    for (const Row* row : rows) {
        json += json.size() > 1 ? ",{" : "{";
        bool first = true;
        for (const std::size_t i : columns) {
            json += first ? "" : ",";
            first = false;
            appendJsonText(json, automation::toLower(columnName(i)));
            json += ':';
            appendJsonValue(json, row->values[i]);
        }
        json += '}';
    }
    json += ']';
    const std::string signature = std::string(update ? "U" : "I") + (complete ? "C" : "P");
    std::unique_ptr<db::Statement>& slot = m_queuedStatements[signature];
    if (!slot) {
        const std::string& table = m_member.dispatchName;
        const std::string rowsOf = " json_populate_recordset(NULL::" + table + ", CAST(? AS json)) AS j";
        std::string sql;
        if (update) {
            std::string sets, match;
            for (const std::size_t i : columns)
                if (written(i, complete))
                    sets += (sets.empty() ? "" : ", ") + columnName(i) + " = j." + columnName(i);
            if (m_member.hasUpdFlag)
                sets += ", upd_flag = 0";
            for (const std::size_t k : m_keyIndexes)
                match += (match.empty() ? "" : " AND ") + table + "." + columnName(k) + " = j." + columnName(k);
            sql = "UPDATE " + table + " SET " + sets + " FROM" + rowsOf + " WHERE " + match;
        } else {
            std::string names, values;
            for (const std::size_t i : columns) {
                names += (names.empty() ? "" : ", ") + columnName(i);
                values += (values.empty() ? "" : ", ") + ("j." + columnName(i));
            }
            if (m_member.hasUpdFlag) {
                names += ", upd_flag";
                values += ", 0";
            }
            sql = "INSERT INTO " + table + " (" + names + ") SELECT " + values + " FROM" + rowsOf;
        }
        slot = m_connection.prepare(sql);
    }
    slot->execute({Variant(json)});
}

void MirrorTable::readWrittenRows(const std::vector<const Row*>& rows) {
    if (rows.empty())
        return;
    const std::optional<db::ColumnArrays> arrays = keyArrays(rows);
    if (!arrays)
        return;  // each row is read on its own when asked
    std::string signature = "R";
    for (const std::string& type : arrays->types)
        signature += "," + type;
    std::unique_ptr<db::Statement>& slot = m_queuedStatements[signature];
    if (!slot) {
        std::string unnested, names, match;
        for (std::size_t k = 0; k < m_keyIndexes.size(); ++k) {
            unnested += (k ? ", " : "") + ("CAST(? AS " + arrays->types[k] + " ARRAY)");
            names += "k" + std::to_string(k) + ", ";
            match += (k ? " AND " : "") + ("t." + m_member.keys[k] + " = a.k" + std::to_string(k));
        }
        slot = m_connection.prepare("SELECT a.n, t.* FROM unnest(" + unnested + ") WITH ORDINALITY AS a(" + names +
                                        "n) JOIN " + m_member.dispatchName + " t ON " + match,
                                    db::ResultSize::Small);
    }
    db::Statement& query = *slot;
    query.execute(arrays->literals);
    std::vector<int> found(rows.size(), 0);
    std::vector<std::vector<std::pair<std::string, Variant>>> read(rows.size());
    while (query.fetch()) {
        const std::size_t n = static_cast<std::size_t>(query.value(0).toInt32()) - 1;
        if (n >= rows.size() || ++found[n] > 1)
            continue;
        for (std::size_t i = 1; i < query.columnCount(); ++i)
            read[n].emplace_back(query.columnName(i), query.value(i));
    }
    query.closeCursor();
    // A key of several rows is read on its own when asked, as before.
    for (std::size_t n = 0; n < rows.size(); ++n)
        if (found[n] == 1)
            m_flushedRows[keyText(*rows[n])] = std::move(read[n]);
}

}  // namespace copyengine
