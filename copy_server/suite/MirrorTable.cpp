#include "copy_server/suite/MirrorTable.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>

#include "common/db/BulkInsert.h"
#include "common/db/BulkStatement.h"
#include "common/db/ColumnFit.h"
#include "common/db/Connection.h"
#include "common/db/NativePostgres.h"
#include "common/db/Statement.h"

namespace suite {

using automation::Args;
using automation::DateTime;
using automation::Object;
using automation::Variant;

Variant javaDateToLocal(const Variant& javaDate) {
    if (javaDate.isNull() || javaDate.isEmpty() || javaDate.isNothing())
        return Variant::null();
    if (javaDate.type() == automation::VarType::Date) {
        // The same rule as for the object's fields below, on the date itself.
        static const DateTime firstNonEmpty = DateTime::fromParts(1900, 2, 1);
        return javaDate.toDate() < firstNonEmpty ? Variant::null() : javaDate;
    }
    const automation::ObjectPtr date = automation::requireObject(javaDate, "java.util.Date");
    const int year = date->call("getYear").toInt16();
    const int month = date->call("getMonth").toInt16();
    // January 1900 and everything before is the ERP's empty date.
    if ((year == 0 && month == 0) || year < 0)
        return Variant::null();
    return DateTime::fromParts(year + 1900, month + 1, date->call("getDate").toInt16(),
                               date->call("getHours").toInt16(), date->call("getMinutes").toInt16(),
                               date->call("getSeconds").toInt16());
}

Variant getterValue(Object& record, std::string_view path) {
    Object* object = &record;
    automation::ObjectPtr holder;
    for (;;) {
        const std::size_t dot = path.find('.');
        Args none;
        Variant value = object->invoke(path.substr(0, dot), automation::CallType::Method, none);
        if (dot == std::string_view::npos)
            return value;
        holder = automation::requireObject(value, std::string(path.substr(0, dot)));
        object = holder.get();
        path.remove_prefix(dot + 1);
    }
}

namespace {

constexpr std::size_t kBatchRows = 32;
// Rows of keys written before that wait for a stream to end; the stream
// breaks once per this many of them.
constexpr std::size_t kDeferredRows = 1000;
// The largest magnitude a decimal of the money type takes from a double.
constexpr double kLargestDecimal = 9.2e14;

// The engines compare a date column with a date, not with the ERP's text.
Variant dateTextToLocal(const Variant& value) {
    if (value.isNull() || value.isEmpty() || value.type() == automation::VarType::Date)
        return value.isEmpty() ? Variant::null() : value;
    std::string text = value.toString();
    if (automation::trimBlanks(text).empty())
        return Variant::null();
    for (char& c : text)
        if (c == '/')
            c = '-';
    const auto parsed = DateTime::parse(text);
    if (!parsed)
        automation::raise(automation::ErrorNumber::TypeMismatch, "Calendar", "Type mismatch: " + value.toString());
    return *parsed;
}

}  // namespace

namespace {

std::vector<std::string> gettersOf(const CopyMember& member) {
    std::vector<std::string> getters;
    for (const Column& column : member.columns)
        getters.push_back(column.getter);
    return getters;
}

}  // namespace

MirrorTable::MirrorTable(db::Connection& connection, const CopyMember& member, std::int16_t platform,
                         std::vector<std::string> extraColumns)
    : m_connection(connection),
      m_member(member),
      m_platform(platform),
      m_extraColumns(std::move(extraColumns)),
      m_roundsKey(suite::roundsKey(member)),
      m_getters(gettersOf(member)) {
    for (const std::string& key : m_member.keys)
        m_keyIndexes.push_back(columnIndex(key));
    m_isKey.assign(m_member.columns.size(), false);
    for (std::size_t index : m_keyIndexes)
        if (index < m_isKey.size())
            m_isKey[index] = true;
    // Read here, on the writing thread: fill() may run on a reader thread.
    const std::shared_ptr<const db::TableSchema> schema =
        m_connection.isOpen() ? m_connection.tableSchema(m_member.dispatchName) : nullptr;
    for (const Column& column : m_member.columns)
        m_types.push_back(schema ? schema->typeOf(column.name) : db::ColumnType{});
}

MirrorTable::~MirrorTable() = default;

std::size_t MirrorTable::columnIndex(std::string_view name) const {
    for (std::size_t i = 0; i < m_member.columns.size(); ++i)
        if (automation::equalsIgnoreCase(m_member.columns[i].name, name))
            return i;
    for (std::size_t i = 0; i < m_extraColumns.size(); ++i)
        if (automation::equalsIgnoreCase(m_extraColumns[i], name))
            return m_member.columns.size() + i;
    throw std::out_of_range("no column " + std::string(name) + " in " + m_member.dispatchName);
}

Variant MirrorTable::convert(const Column& column, Variant value) const {
    switch (column.conv) {
    case Conv::None:
        return value;
    case Conv::Date:
        return javaDateToLocal(value);
    case Conv::DateText:
        return dateTextToLocal(value);
    case Conv::YesNo:
        return Variant(static_cast<std::int16_t>(value.toInt32() == 1 ? 1 : 0));
    case Conv::Round2: {
        // Exact decimal, so that the key compares equal with the stored number on
        // every engine; rounded once, never via four places, from the number's
        // shortest text, a half of it to the even neighbour (0.015 is 0.02).
        // A number no decimal holds stays as it is: the column's fit refuses it
        // naming table, column and key, as every number that does not fit.
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::fabs(number) > kLargestDecimal)
            return value;
        return Variant(automation::Decimal::fromDouble(number, 2));
    }
    case Conv::Trim:
        return value.isNull() ? value : Variant(automation::trimBlanks(value.toString()));
    case Conv::BlankIsNull:
        return value.isNull() || automation::trimBlanks(value.toString()).empty() ? Variant::null() : value;
    case Conv::OracleBlank:
        // Oracle stores "" as Null, so an empty code is kept as one blank there.
        if (m_platform == 2 && !value.isNull() && value.toString().empty())
            return Variant(" ");
        return value;
    case Conv::OneBlankIsNull:
        return value.isNull() || value.toString() == " " ? Variant::null() : value;
    }
    return value;
}

Variant MirrorTable::readColumn(Object& record, std::size_t column) const {
    const std::string& getter = m_member.columns[column].getter;
    // A path through sub-objects is followed by name.
    if (getter.find('.') != std::string::npos)
        return getterValue(record, getter);
    // A date column reads the date itself: it is converted right away.
    return m_getters.get(record, column, m_member.columns[column].conv == Conv::Date);
}

bool MirrorTable::written(std::size_t index, bool complete) const {
    return index >= m_member.columns.size() || complete || !m_member.columns[index].completeOnly;
}

Variant MirrorTable::readKeyed(Object& record, std::size_t column, std::vector<Variant>& erpKeys, Row& row) const {
    const Variant read = readColumn(record, column);
    Variant value = convert(m_member.columns[column], read);
    if (!m_isKey[column])
        return value;
    // A key rounded by its member is kept rounded: only the column's fit
    // after that can make it another key.
    erpKeys[column] = value;
    if (m_roundsKey)
        row.erpKey += (row.erpKey.empty() ? "" : ", ") + m_member.columns[column].name + " = " + db::erpValueText(read);
    return value;
}

Row MirrorTable::fill(Object& record, bool complete) const {
    Row row;
    row.complete = complete;
    row.values.reserve(m_member.columns.size() + m_extraColumns.size());
    std::vector<Variant> erpKeys(m_member.columns.size());
    for (const Column& column : m_member.columns) {
        if (column.completeOnly && !complete) {
            row.values.emplace_back(Variant::null());
            continue;
        }
        row.values.push_back(readKeyed(record, row.values.size(), erpKeys, row));
    }
    row.values.resize(m_member.columns.size() + m_extraColumns.size(), Variant::null());
    fitToColumns(row, false);
    refuseRefittedKey(row, erpKeys);
    return row;
}

Row MirrorTable::keyRow(Object& record) const {
    Row row;
    row.values.assign(m_member.columns.size() + m_extraColumns.size(), Variant::null());
    std::vector<Variant> erpKeys(m_member.columns.size());
    for (std::size_t index : m_keyIndexes)
        row.values[index] = readKeyed(record, index, erpKeys, row);
    fitToColumns(row, true);
    row.changes.clear();  // a key alone is looked up or deleted, never stored
    refuseRefittedKey(row, erpKeys);
    return row;
}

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
void MirrorTable::refuseRefittedKey(Row& row, const std::vector<Variant>& erpKeys) const {
    for (std::size_t index : m_keyIndexes) {
        if (db::keyKeptAsItIs(erpKeys[index], row.values[index]))
            continue;
        std::string erpKey;
        for (std::size_t key : m_keyIndexes)
            erpKey += (erpKey.empty() ? "" : ", ") + m_member.columns[key].name + " = " + db::erpValueText(erpKeys[key]);
        row.refusedKey = db::refusedKeyLine(m_member.dispatchName, m_member.columns[index].name, erpKey,
                                            erpKeys[index], row.values[index]);
        row.erpKey = std::move(erpKey);
        row.changes.clear();
        return;
    }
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

bool MirrorTable::isNullKey(std::size_t index, const Row* row) const {
    return row && m_member.columns[index].nullMatchesNull && row->values[index].isNull();
}

bool MirrorTable::hasNullKey(const Row& row) const {
    for (std::size_t index : m_keyIndexes)
        if (isNullKey(index, &row))
            return true;
    return false;
}

Args MirrorTable::keyArgs(const Row& row) const {
    Args args;
    args.reserve(m_keyIndexes.size());
    for (std::size_t index : m_keyIndexes)
        if (!isNullKey(index, &row))
            args.push_back(row.values[index]);
    return args;
}

std::string MirrorTable::keyCondition(const Row* row) const {
    std::string sql = " WHERE ";
    for (std::size_t i = 0; i < m_member.keys.size(); ++i)
        sql += (i ? " AND " : "") + m_member.keys[i] + (isNullKey(m_keyIndexes[i], row) ? " IS NULL" : " = ?");
    return sql;
}

db::Statement& MirrorTable::statement(std::unique_ptr<db::Statement>& slot, const std::function<std::string()>& sql,
                                      db::ResultSize size) {
    if (!slot)
        slot = m_connection.prepare(sql(), size);
    return *slot;
}

db::Statement& MirrorTable::keyedStatement(std::unique_ptr<db::Statement>& slot, const Row& row,
                                           const std::function<std::string(const Row*)>& sql, db::ResultSize size) {
    if (hasNullKey(row)) {
        m_oneOff = m_connection.prepare(sql(&row), size);
        return *m_oneOff;
    }
    return statement(slot, [&] { return sql(nullptr); }, size);
}

std::string MirrorTable::insertSql(bool complete) const {
    std::string names, marks;
    const std::size_t count = m_member.columns.size() + m_extraColumns.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (!written(i, complete))
            continue;
        names += (names.empty() ? "" : ", ") +
                 (i < m_member.columns.size() ? m_member.columns[i].name : m_extraColumns[i - m_member.columns.size()]);
        marks += marks.empty() ? "?" : ", ?";
    }
    if (m_member.hasUpdFlag) {
        names += ", upd_flag";
        marks += ", 0";
    }
    return "INSERT INTO " + m_member.dispatchName + " (" + names + ") VALUES (" + marks + ")";
}

std::string MirrorTable::updateSql(bool complete, const Row* keyRow) const {
    std::string sets;
    const std::size_t count = m_member.columns.size() + m_extraColumns.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (!written(i, complete))
            continue;
        sets += (sets.empty() ? "" : ", ") +
                (i < m_member.columns.size() ? m_member.columns[i].name : m_extraColumns[i - m_member.columns.size()]) +
                " = ?";
    }
    if (m_member.hasUpdFlag)
        sets += ", upd_flag = 0";
    return "UPDATE " + m_member.dispatchName + " SET " + sets + keyCondition(keyRow);
}

std::string MirrorTable::keyText(const Row& row) const {
    std::string key;
    for (std::size_t index : m_keyIndexes) {
        const Variant& value = row.values[index];
        key += value.isNull() ? std::string("\x1e") : value.toString();
        key += '\x1f';
    }
    return key;
}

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

std::int64_t MirrorTable::remove(const Row& row) {
    requireStorableKey(row);
    flushIfQueued(row);
    m_ahead.erase(keyText(row));
    m_lastWritten.reset();
    return keyedStatement(m_delete, row, [&](const Row* r) {
               return "DELETE FROM " + m_member.dispatchName + keyCondition(r);
           }).execute(keyArgs(row));
}

bool MirrorTable::exists(const Row& row) {
    flushIfQueued(row);
    if (const auto* ahead = readAhead(row))
        return ahead->has_value();
    db::Statement& query = keyedLookup(
        m_exists, row, [&](const Row* r) { return "SELECT 1 FROM " + m_member.dispatchName + keyCondition(r); });
    query.execute(keyArgs(row));
    const bool found = query.fetch();
    query.closeCursor();
    return found;
}

Variant MirrorTable::localValue(const Row& row, std::string_view column) {
    // Only the member's own column names reach the statement text.
    const std::size_t index = columnIndex(column);
    const std::string name = index < m_member.columns.size() ? m_member.columns[index].name
                                                             : m_extraColumns[index - m_member.columns.size()];
    flushIfQueued(row);
    if (const auto* ahead = readAhead(row)) {
        const auto read = std::find(m_aheadColumns.begin(), m_aheadColumns.end(), name);
        if (!ahead->has_value())
            return Variant();
        if (read != m_aheadColumns.end())
            return (**ahead)[static_cast<std::size_t>(read - m_aheadColumns.begin())];
    }
    db::Statement& query = keyedLookup(m_localValue[name], row, [&](const Row* r) {
        return "SELECT " + name + " FROM " + m_member.dispatchName + keyCondition(r);
    });
    query.execute(keyArgs(row));
    Variant value = query.fetch() ? query.value(0) : Variant();
    query.closeCursor();
    return value;
}

std::vector<std::pair<std::string, Variant>> MirrorTable::storedRow(const Row& row) {
    flushIfQueued(row);
    if (const auto flushed = m_flushedRows.find(keyText(row)); flushed != m_flushedRows.end()) {
        std::vector<std::pair<std::string, Variant>> columns = std::move(flushed->second);
        m_flushedRows.erase(flushed);
        return columns;
    }
    if (m_lastWritten && m_lastWritten->first == keyText(row))
        return std::exchange(m_lastWritten, std::nullopt)->second;
    m_lastWritten.reset();
    if (!m_returnsWritten && m_connection.engine() == db::Engine::PostgreSQL) {
        // From now on the writes return their rows: their statements are made anew.
        m_returnsWritten = true;
        for (auto* slot : {&m_insertComplete, &m_insertPartial, &m_updateComplete, &m_updatePartial})
            slot->reset();
    }
    db::Statement& query = keyedLookup(
        m_storedRow, row, [&](const Row* r) { return "SELECT * FROM " + m_member.dispatchName + keyCondition(r); });
    query.execute(keyArgs(row));
    std::vector<std::pair<std::string, Variant>> columns;
    if (query.fetch())
        for (std::size_t i = 0; i < query.columnCount(); ++i)
            columns.emplace_back(query.columnName(i), query.value(i));
    query.closeCursor();
    return columns;
}

std::string MirrorTable::returning() const { return m_returnsWritten ? " RETURNING *" : ""; }

db::ResultSize MirrorTable::writeSize() const {
    return m_returnsWritten ? db::ResultSize::Small : db::ResultSize::Streamed;
}

std::int64_t MirrorTable::keepWritten(db::Statement& write, std::int64_t count, const Row& row) {
    m_lastWritten.reset();
    if (!m_returnsWritten)
        return count;
    std::int64_t rows = 0;
    std::vector<std::pair<std::string, Variant>> columns;
    while (write.fetch()) {
        if (++rows == 1)
            for (std::size_t i = 0; i < write.columnCount(); ++i)
                columns.emplace_back(write.columnName(i), write.value(i));
    }
    write.closeCursor();
    if (rows == 1)
        m_lastWritten.emplace(keyText(row), std::move(columns));
    return rows;
}

void MirrorTable::insert(const Row& row) {
    noteChanges(row);
    insertRow(row);
}

void MirrorTable::insertRow(const Row& row) {
    requireStorableKey(row);
    flushIfQueued(row);
    m_ahead.erase(keyText(row));
    Args args;
    args.reserve(row.values.size());
    for (std::size_t i = 0; i < row.values.size(); ++i)
        if (written(i, row.complete))
            args.push_back(row.values[i]);
    db::Statement& write = statement(
        row.complete ? m_insertComplete : m_insertPartial, [&] { return insertSql(row.complete) + returning(); },
        writeSize());
    keepWritten(write, write.execute(args), row);
}

void MirrorTable::update(const Row& row) {
    noteChanges(row);
    updateRows(row);
}

std::int64_t MirrorTable::updateRows(const Row& row) {
    requireStorableKey(row);
    flushIfQueued(row);
    m_ahead.erase(keyText(row));
    Args args;
    args.reserve(row.values.size() + m_keyIndexes.size());
    for (std::size_t i = 0; i < row.values.size(); ++i)
        if (written(i, row.complete))
            args.push_back(row.values[i]);
    for (Variant& key : keyArgs(row))
        args.push_back(std::move(key));
    db::Statement& write = keyedStatement(
        row.complete ? m_updateComplete : m_updatePartial, row,
        [&](const Row* r) { return updateSql(row.complete, r) + returning(); }, writeSize());
    return keepWritten(write, write.execute(args), row);
}

bool MirrorTable::updateOrInsert(const Row& row) {
    noteChanges(row);
    flushIfQueued(row);
    // A row read ahead says at once which write it takes.
    if (const auto* ahead = readAhead(row); ahead && !ahead->has_value()) {
        insertRow(row);
        return false;
    }
    if (updateRows(row) > 0)
        return true;
    insertRow(row);
    return false;
}

void MirrorTable::clearAll() {
    m_connection.Execute("DELETE FROM " + m_member.dispatchName);
    m_written = std::make_unique<KeyFilter>();
    m_listedErpKeys.clear();
}

void MirrorTable::clearRowsOf(const std::string& column, const Variant& value) {
    // Only the member's own column names reach the statement text.
    const std::size_t index = columnIndex(column);
    const std::string& name = index < m_member.columns.size() ? m_member.columns[index].name
                                                              : m_extraColumns[index - m_member.columns.size()];
    // Most tables hold the rows of one owner: then no row of another can hold a
    // listed key, and the sweep after the writes (a scan of the whole table) is left out.
    db::Statement others(m_connection, "SELECT 1 FROM " + m_member.dispatchName + " WHERE " + name + " <> ?");
    others.execute({value});
    const bool shared = others.fetch();
    others.closeCursor();
    m_connection.Execute("DELETE FROM " + m_member.dispatchName + " WHERE " + name + " = ?", {value});
    m_written = std::make_unique<KeyFilter>();
    if (shared)
        m_owner.emplace(name, value);
    else
        m_owner.reset();
}

void MirrorTable::removeOtherOwnersOfWrittenKeys() {
    const std::string& table = m_member.dispatchName;
    const std::string& owner = m_owner->first;
    std::string sameKey;
    for (const std::string& key : m_member.keys) {
        if (automation::equalsIgnoreCase(key, owner))
            return;  // a key of one owner's rows never matches another owner's
        sameKey += " AND written." + key + " = " + table + "." + key;
    }
    // The rows of this owner are the written ones: one statement finds the others of their keys.
    m_connection.Execute("DELETE FROM " + table + " WHERE " + owner + " <> ? AND EXISTS (SELECT 1 FROM " + table +
                             " written WHERE written." + owner + " = ?" + sameKey + ")",
                         {m_owner->second, m_owner->second});
}

std::vector<std::string> MirrorTable::bulkColumns() const {
    std::vector<std::string> names;
    for (const Column& column : m_member.columns)
        names.push_back(column.name);
    names.insert(names.end(), m_extraColumns.begin(), m_extraColumns.end());
    if (m_member.hasUpdFlag)
        names.push_back("upd_flag");
    return names;
}

automation::Args MirrorTable::bulkConstants() const {
    automation::Args constants;
    if (m_member.hasUpdFlag)
        constants.emplace_back(std::int16_t{0});
    return constants;
}

db::BulkInsert& MirrorTable::bulk() {
    if (!m_bulk) {
        // Oracle has no VALUES list of several rows.
        m_bulk = std::make_unique<db::BulkInsert>(m_connection, m_member.dispatchName, bulkColumns(),
                                                  m_platform == 2 ? 1 : kBatchRows, bulkConstants());
        m_bulk->beforeWrite([this] { removeBatchKeys(); });
    }
    return *m_bulk;
}

std::string MirrorTable::stageName() const { return "copy_stage_" + m_member.dispatchName; }

db::BulkInsert* MirrorTable::staging() {
    if (!m_stage && !m_stagingRefused) {
        m_stagingRefused = m_connection.engine() != db::Engine::PostgreSQL || !bulk().streams();
        if (!m_stagingRefused) {
            // The session's own table, gone with the copy's transaction.
            m_connection.Execute("CREATE TEMP TABLE IF NOT EXISTS " + stageName() + " (LIKE " + m_member.dispatchName +
                                 " INCLUDING DEFAULTS) ON COMMIT DROP");
            m_stage = std::make_unique<db::BulkInsert>(m_connection, stageName(), bulkColumns(), kBatchRows,
                                                       bulkConstants());
            m_stagedKeys = std::make_unique<KeyFilter>();
        }
    }
    return m_stage && m_stage->streams() ? m_stage.get() : nullptr;
}

bool MirrorTable::stages(const Row& row) {
    return !m_written && row.complete && !hasNullKey(row) && staging();
}

void MirrorTable::stage(const Row& row, const std::string& key) {
    if (m_stagedKeys->mayContain(key)) {
        defer(row);
        return;
    }
    m_stagedKeys->add(key);
    m_stage->add(row.values);
    ++m_stagedRows;
}

void MirrorTable::mergeStaged() {
    if (m_stagedRows == 0)
        return;
    m_stage->flush();
    const std::string& table = m_member.dispatchName;
    std::string sameKey;
    for (const std::string& key : m_member.keys)
        sameKey += (sameKey.empty() ? "" : " AND ") + table + "." + key + " = " + stageName() + "." + key;
    std::string columns;
    for (const std::string& name : bulkColumns())
        columns += (columns.empty() ? "" : ", ") + name;
    m_connection.Execute("DELETE FROM " + table + " USING " + stageName() + " WHERE " + sameKey);
    m_connection.Execute("INSERT INTO " + table + " (" + columns + ") SELECT " + columns + " FROM " + stageName());
    m_connection.Execute("TRUNCATE " + stageName());
    m_stagedRows = 0;
    m_stagedKeys = std::make_unique<KeyFilter>();
}

void MirrorTable::removeListed(const Row& row) {
    // A key holding Null has a statement text of its own.
    if (hasNullKey(row)) {
        remove(row);
        return;
    }
    listedDelete().execute(keyArgs(row));
}

db::BulkStatement& MirrorTable::listedDelete() {
    if (!m_listedDelete)
        m_listedDelete =
            std::make_unique<db::BulkStatement>(m_connection, "DELETE FROM " + m_member.dispatchName + keyCondition());
    return *m_listedDelete;
}

bool MirrorTable::removesWithBatch(const Row& row) const {
    return m_connection.engine() == db::Engine::PostgreSQL && row.complete && !hasNullKey(row);
}

db::Statement& MirrorTable::batchKeysDelete(const std::vector<std::string>& arrayTypes) {
    std::string signature;
    for (const std::string& type : arrayTypes)
        signature += type + ",";
    std::unique_ptr<db::Statement>& slot = m_batchKeysDelete[signature];
    if (!slot) {
        std::string keys, arrays;
        for (std::size_t k = 0; k < arrayTypes.size(); ++k) {
            keys += (k ? ", " : "") + m_member.keys[k];
            arrays += (k ? ", " : "") + ("CAST(? AS " + arrayTypes[k] + " ARRAY)");
        }
        // One key column is one index scan over the array; several are a join.
        const std::string condition = arrayTypes.size() == 1 ? keys + " = ANY(" + arrays + ")"
                                                             : "(" + keys + ") IN (SELECT * FROM unnest(" + arrays + "))";
        slot = m_connection.prepare("DELETE FROM " + m_member.dispatchName + " WHERE " + condition);
    }
    return *slot;
}

void MirrorTable::removeBatchKeys() {
    if (m_batchKeyValues.empty())
        return;
    const std::size_t width = m_keyIndexes.size();
    const std::size_t rows = m_batchKeyValues.size() / width;
    const std::optional<db::ColumnArrays> arrays = db::columnArrays(m_batchKeyValues, width, rows);
    // A key column of Nulls only, or of mixed kinds of values, has no typed
    // array: those keys go one by one, as the per-row delete does.
    const bool typed = arrays && std::none_of(arrays->types.begin(), arrays->types.end(),
                                              [](const std::string& type) { return type.empty(); });
    if (typed) {
        batchKeysDelete(arrays->types).execute(arrays->literals);
    } else {
        for (std::size_t r = 0; r < rows; ++r)
            listedDelete().execute(Args(m_batchKeyValues.begin() + static_cast<long>(r * width),
                                        m_batchKeyValues.begin() + static_cast<long>((r + 1) * width)));
    }
    m_batchKeyValues.clear();
}

bool MirrorTable::replace(const Row& row) {
    if (leavesOut(row))
        return false;
    m_lastWritten.reset();
    noteChanges(row);
    std::string key = keyText(row);
    if (m_roundsKey) {
        std::string& listed = m_listedErpKeys[key];
        if (!listed.empty() && listed != row.erpKey)
            noteKeysMet(listed, row);
        listed = row.erpKey;
    }
    // A table not cleared first, where rows stream to the engine: the listed
    // rows gather in a scratch table that replaces the rows of their keys at
    // once; a key listed again waits until then.
    if (stages(row)) {
        stage(row, key);
        return true;
    }
    // A row that cannot gather goes after every row gathered before it.
    if (m_stagedRows > 0 || !row.complete)
        writeDeferred();
    // A table not cleared first may hold any listed key, a cleared one a key
    // written before: its rows go before the row is written.
    // A key holding Null is found only by its own statement, not by the
    // sweep of other owners' keys: its rows go before it is written.
    const bool mayHold = !m_written || m_written->mayContain(key) || (m_owner && hasNullKey(row));
    if (m_written)
        m_written->add(key);
    // Where rows stream to the engine, the few keys a cleared table may hold
    // wait, so that the stream is not broken for each of them; they follow it
    // in the order listed, each after the delete of its key.
    if (mayHold && row.complete && m_written && bulk().streams()) {
        defer(row);
        return true;
    }
    write(row, std::move(key), mayHold);
    return true;
}

void MirrorTable::defer(const Row& row) {
    m_deferred.push_back(row);
    if (m_deferred.size() >= kDeferredRows)
        writeDeferred();
}

void MirrorTable::write(const Row& row, std::string key, bool mayHold) {
    // A row still waiting in the batch is written first, so that the delete
    // finds it and the later record wins.
    if (mayHold) {
        if (m_batchKeys.contains(key))
            writeBatch();
        if (removesWithBatch(row)) {
            const Args keys = keyArgs(row);
            m_batchKeyValues.insert(m_batchKeyValues.end(), keys.begin(), keys.end());
        } else {
            removeListed(row);
        }
    }
    if (!row.complete) {
        writeBatch();
        insertRow(row);
        return;
    }
    db::BulkInsert& writer = bulk();
    writer.add(row.values);
    if (writer.pending() == 0)
        m_batchKeys.clear();
    else
        m_batchKeys.insert(std::move(key));
}

void MirrorTable::writeDeferred() {
    mergeStaged();
    if (m_deferred.empty())
        return;
    const std::vector<Row> rows = std::exchange(m_deferred, {});
    for (const Row& row : rows)
        write(row, keyText(row), true);
    // Rows gathered from now on replace these, so these are in the table first.
    writeBatch();
}

void MirrorTable::writeBatch() {
    if (m_bulk)
        m_bulk->flush();
    m_batchKeys.clear();
}

void MirrorTable::flush() {
    writeDeferred();
    writeBatch();
    if (m_owner)
        removeOtherOwnersOfWrittenKeys();
    // The scratch table goes with the transaction; the next copy makes it anew.
    m_stage.reset();
    m_stagingRefused = false;
}

}  // namespace suite
