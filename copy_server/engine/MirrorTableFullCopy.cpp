// The write paths of a full copy: rows in bulk into the emptied table,
// the few keys it may still hold deferred until the stream ends, and on
// PostgreSQL the staged rows of tables updated by key.
#include "copy_server/engine/MirrorTable.h"

#include <algorithm>

#include "common/db/BulkInsert.h"
#include "common/db/BulkStatement.h"
#include "common/db/Connection.h"
#include "common/db/NativePostgres.h"
#include "common/db/Statement.h"

namespace copyengine {

using automation::Args;
using automation::DateTime;
using automation::Object;
using automation::Variant;

namespace {

constexpr std::size_t kBatchRows = 32;
// Rows of keys written before that wait for a stream to end; the stream
// breaks once per this many of them.
constexpr std::size_t kDeferredRows = 1000;

}  // namespace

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

}  // namespace copyengine
