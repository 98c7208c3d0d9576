/*
 * Builds local rows from ERP records and writes them to one member's mirror table through prepared
 * statements kept in per-kind slots. fill and keyRow read each column by its getter, convert it by
 * the column's Conv, fit it to the column type and check the key. Lookups and writes bind the key
 * values into a WHERE text that uses IS NULL for a Null key of a nullMatchesNull column. Each
 * keyed lookup or write first flushes that key's queued writes, and keyed writes also drop its
 * read-ahead entry. On PostgreSQL, once storedRow is used, inserts and updates return the row they
 * wrote, which answers the next storedRow of that key.
 */
#include "copy_server/engine/MirrorTable.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>

#include "common/db/BulkInsert.h"
#include "common/db/BulkStatement.h"
#include "common/db/ColumnFit.h"
#include "common/db/Connection.h"
#include "common/db/Statement.h"

namespace copyengine {

using automation::Args;
using automation::DateTime;
using automation::Object;
using automation::Variant;

namespace {

// The largest magnitude a decimal of the money type takes from a double.
constexpr double kLargestDecimal = 9.2e14;

// The getter names in member column order, so that index i in m_getters is column i.
std::vector<std::string> gettersOf(const CopyMember& member) {
    std::vector<std::string> getters;
    for (const Column& column : member.columns)
        getters.push_back(column.getter);
    return getters;
}

}  // namespace

// copyengine::roundsKey is named with its namespace because the member roundsKey() would otherwise
// hide it here.
MirrorTable::MirrorTable(db::Connection& connection, const CopyMember& member, std::int16_t platform,
                         std::vector<std::string> extraColumns)
    : m_connection(connection),
      m_member(member),
      m_platform(platform),
      m_extraColumns(std::move(extraColumns)),
      m_roundsKey(copyengine::roundsKey(member)),
      m_getters(gettersOf(member)) {
    // Key indexes follow the order of m_member.keys; keyCondition and keyArgs both rely on this,
    // so the i-th `?` gets the i-th key value.
    for (const std::string& key : m_member.keys)
        m_keyIndexes.push_back(columnIndex(key));
    m_isKey.assign(m_member.columns.size(), false);
    for (std::size_t index : m_keyIndexes)
        if (index < m_isKey.size())
            m_isKey[index] = true;
    // Read here, on the writing thread: fill() may run on a reader thread.
    const std::shared_ptr<const db::TableSchema> schema =
        m_connection.isOpen() ? m_connection.tableSchema(m_member.dispatchName) : nullptr;
    // Without an open connection or a schema, every column gets a default ColumnType.
    for (const Column& column : m_member.columns)
        m_types.push_back(schema ? schema->typeOf(column.name) : db::ColumnType{});
}

// Defined here so that the unique_ptr members of types only forward-declared in the header are
// destroyed where those types are complete.
MirrorTable::~MirrorTable() = default;

// The match ignores case, and member columns are searched first. An extra column's index is offset
// by the member column count: with 3 member columns, extra column 0 is index 3.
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
        // Only the number 1 is yes; 0, 2 or -1 all store 0 as a 16-bit integer.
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
        // Null stays Null; any other value becomes its trimmed text, so a number is stored as
        // text.
        return value.isNull() ? value : Variant(automation::trimBlanks(value.toString()));
    case Conv::BlankIsNull:
        return value.isNull() || automation::trimBlanks(value.toString()).empty() ? Variant::null() : value;
    case Conv::OracleBlank:
        // Oracle stores "" as Null, so an empty code is kept as one blank there.
        if (m_platform == 2 && !value.isNull() && value.toString().empty())
            return Variant(" ");
        return value;
    case Conv::OneBlankIsNull:
        // Exactly one blank, as OracleBlank stores an empty code, reads as Null; two blanks are
        // kept.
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
    // Extra columns are always written. A member column is skipped only when it is completeOnly
    // and the row is partial. insertSql, updateSql and the argument lists all use this same test,
    // so column names and values stay aligned.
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
    // For a rounded key the text grows as "a = 1, b = 12.345". It uses the value as read before
    // convert, that is, before rounding.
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
        // A complete-only column of a partial row stays Null, which keeps every later value at its
        // member index.
        if (column.completeOnly && !complete) {
            row.values.emplace_back(Variant::null());
            continue;
        }
        // row.values.size() is the index of the column being read, because each earlier column
        // added exactly one value.
        row.values.push_back(readKeyed(record, row.values.size(), erpKeys, row));
    }
    row.values.resize(m_member.columns.size() + m_extraColumns.size(), Variant::null());
    // The fitted row and the ERP keys taken before fitting both go to refuseRefittedKey.
    fitToColumns(row, false);
    refuseRefittedKey(row, erpKeys);
    return row;
}

Row MirrorTable::keyRow(Object& record) const {
    Row row;
    row.values.assign(m_member.columns.size() + m_extraColumns.size(), Variant::null());
    std::vector<Variant> erpKeys(m_member.columns.size());
    // Only the key columns are read; every other value stays Null.
    for (std::size_t index : m_keyIndexes)
        row.values[index] = readKeyed(record, index, erpKeys, row);
    fitToColumns(row, true);
    row.changes.clear();  // a key alone is looked up or deleted, never stored
    refuseRefittedKey(row, erpKeys);
    return row;
}

bool MirrorTable::isNullKey(std::size_t index, const Row* row) const {
    // A Null key is written as IS NULL only for a nullMatchesNull column. A null row pointer, as
    // used for the shared statement text, always gives `= ?`.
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
    // A key written as IS NULL takes no parameter, so these args match the `?` marks of
    // keyCondition for the same row.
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
    // The statement is prepared on first use only; later calls never evaluate `sql`, so the text
    // stays fixed for the slot's life.
    if (!slot)
        slot = m_connection.prepare(sql(), size);
    return *slot;
}

db::Statement& MirrorTable::keyedStatement(std::unique_ptr<db::Statement>& slot, const Row& row,
                                           const std::function<std::string(const Row*)>& sql, db::ResultSize size) {
    // A Null key changes the text, so that statement cannot live in the shared slot. It goes to
    // m_oneOff and replaces, and destroys, the previous one-off statement.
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
    // upd_flag is set to the literal 0, not bound, so it adds no argument.
    if (m_member.hasUpdFlag) {
        names += ", upd_flag";
        marks += ", 0";
    }
    // For example, columns a and b, with b complete-only, a partial row and upd_flag give "INSERT
    // INTO t (a, upd_flag) VALUES (?, 0)".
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
    // The SET values are bound first and the key values of the WHERE after them, which is the
    // order updateRows builds its args in.
    return "UPDATE " + m_member.dispatchName + " SET " + sets + keyCondition(keyRow);
}

std::string MirrorTable::keyText(const Row& row) const {
    std::string key;
    for (std::size_t index : m_keyIndexes) {
        const Variant& value = row.values[index];
        // Each value ends with a separator character, and Null is written as another control
        // character. So ("ab", "") and ("a", "b") give different texts, and so do a Null key and
        // an empty text.
        key += value.isNull() ? std::string("\x1e") : value.toString();
        key += '\x1f';
    }
    return key;
}

std::int64_t MirrorTable::remove(const Row& row) {
    requireStorableKey(row);
    // The queued write, the read-ahead entry and the kept written row of this key are all dropped
    // first, so that later exists and storedRow calls ask the table.
    flushIfQueued(row);
    m_ahead.erase(keyText(row));
    m_lastWritten.reset();
    return keyedStatement(m_delete, row, [&](const Row* r) {
               return "DELETE FROM " + m_member.dispatchName + keyCondition(r);
           }).execute(keyArgs(row));
}

bool MirrorTable::exists(const Row& row) {
    flushIfQueued(row);
    // A read-ahead entry answers without a query: an engaged optional means the row exists.
    if (const auto* ahead = readAhead(row))
        return ahead->has_value();
    db::Statement& query = keyedLookup(
        m_exists, row, [&](const Row* r) { return "SELECT 1 FROM " + m_member.dispatchName + keyCondition(r); });
    query.execute(keyArgs(row));
    const bool found = query.fetch();
    // The cursor is closed so that the same prepared statement can run again for the next key.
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
        // A key read ahead with no row gives Empty. A column that was not among m_aheadColumns
        // falls through to the query.
        const auto read = std::find(m_aheadColumns.begin(), m_aheadColumns.end(), name);
        if (!ahead->has_value())
            return Variant();
        if (read != m_aheadColumns.end())
            return (**ahead)[static_cast<std::size_t>(read - m_aheadColumns.begin())];
    }
    // One prepared statement is kept per column name, in m_localValue.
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
    // A row from the last flush is handed out once and then forgotten.
    if (const auto flushed = m_flushedRows.find(keyText(row)); flushed != m_flushedRows.end()) {
        std::vector<std::pair<std::string, Variant>> columns = std::move(flushed->second);
        m_flushedRows.erase(flushed);
        return columns;
    }
    // The row the last insert or update returned serves one read of that key; a read of any other
    // key discards it.
    if (m_lastWritten && m_lastWritten->first == keyText(row))
        return std::exchange(m_lastWritten, std::nullopt)->second;
    m_lastWritten.reset();
    // Switching to RETURNING drops the four prepared write statements. They are then prepared
    // again with RETURNING * and a Small result size; this read itself still queries the table.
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
    // Only the first row is read, with each column named as the result reports it.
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
    // Without RETURNING, the execute count is the answer.
    if (!m_returnsWritten)
        return count;
    std::int64_t rows = 0;
    std::vector<std::pair<std::string, Variant>> columns;
    // Every returned row is counted but only the first is kept, and it is remembered for storedRow
    // only when the write touched exactly one row.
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
    // The args skip the columns written() leaves out, matching insertSql's names for the same
    // row.complete.
    for (std::size_t i = 0; i < row.values.size(); ++i)
        if (written(i, row.complete))
            args.push_back(row.values[i]);
    // Complete and partial rows have different column lists, so each kind has its own prepared
    // slot.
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
    // With RETURNING the count is the number of returned rows, otherwise execute's count;
    // updateOrInsert takes 0 to mean the key has no row.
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
    // A fresh KeyFilter means no key counts as written yet, and the rounded keys seen so far start
    // over.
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
    // Any row holding another value makes the table shared, and only then is m_owner kept for
    // removeOtherOwnersOfWrittenKeys. Rows whose column is Null match neither `<> ?` nor `= ?`, so
    // they are neither counted as other owners nor deleted.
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
    // Dereferences m_owner, so it may only be called after clearRowsOf has set it.
    const std::string& owner = m_owner->first;
    std::string sameKey;
    for (const std::string& key : m_member.keys) {
        if (automation::equalsIgnoreCase(key, owner))
            return;  // a key of one owner's rows never matches another owner's
        // For keys code and line on table t, this builds " AND written.code = t.code AND
        // written.line = t.line".
        sameKey += " AND written." + key + " = " + table + "." + key;
    }
    // The rows of this owner are the written ones: one statement finds the others of their keys.
    m_connection.Execute("DELETE FROM " + table + " WHERE " + owner + " <> ? AND EXISTS (SELECT 1 FROM " + table +
                             " written WHERE written." + owner + " = ?" + sameKey + ")",
                         {m_owner->second, m_owner->second});
}

}  // namespace copyengine
