#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/automation/Object.h"
#include "common/db/BulkInsert.h"
#include "common/db/Connection.h"
#include "common/db/TableSchema.h"
#include "copy_server/engine/CopyMember.h"
#include "copy_server/engine/ErpValues.h"
#include "copy_server/engine/KeyFilter.h"

namespace db {
class BulkInsert;
class BulkStatement;
class Connection;
class Statement;
}  // namespace db

namespace copyengine {

// One local row as a fill routine builds it: the converted value of every
// column of the member (in member order, then the extra columns), and whether
// the complete-only columns are part of it.
struct Row {
    std::vector<automation::Variant> values;
    bool complete = true;
    // The values that had to change before their columns could hold them,
    // each as a line for the table's log; logged when the row is written.
    std::vector<std::string> changes;
    // Set when the key column cannot hold the ERP's key as it is: the line
    // for the table's log; such a record is left out, never written.
    std::string refusedKey;
    // The key as the ERP holds it ("sltt = 12.345"), where it is refused or
    // where its column holds it rounded (roundsKey).
    std::string erpKey;
};

// The local mirror table of one member: turns ERP records into rows and writes
// them with prepared statements whose values are bound, never spliced. Every
// statement is prepared once per copy and reused for every record.
class MirrorTable {
public:
    MirrorTable(db::Connection& connection, const CopyMember& member, std::int16_t platform,
                std::vector<std::string> extraColumns = {});
    ~MirrorTable();
    MirrorTable(const MirrorTable&) = delete;
    MirrorTable& operator=(const MirrorTable&) = delete;

    const CopyMember& member() const { return m_member; }
    // The member's Fill...Record: every column from its getter, converted; the
    // complete-only columns only when `complete`. Extra columns start Null.
    // Each value is then made one its column holds as it is (db::fitToColumn),
    // so that every engine and write path stores the same; a number the
    // column cannot hold fails the fill (Overflow, naming table, column, key).
    // One reader thread may fill while another writes (a full copy does): a
    // fill touches only the member and its own getter ids, never the database.
    Row fill(automation::Object& record, bool complete) const;
    // Only the key columns (the rest Null): enough to find or delete the row.
    // A key its column cannot hold as it is (cut, rounded, bytes replaced)
    // sets the row's refusedKey in both.
    Row keyRow(automation::Object& record) const;
    // True for a row whose key is refused: its line goes to the table's log
    // and the caller leaves the record out.
    bool leavesOut(const Row& row) const;
    std::size_t columnIndex(std::string_view name) const;

    // Whether the member's key is rounded (a priority time scale's minutes, to
    // two places): ERP keys that round alike are one local key, whose row
    // holds the record the ERP lists last among them, on every copy kind.
    bool roundsKey() const { return m_roundsKey; }
    // Whether two rows have the same local key.
    bool sameKey(const Row& row, const Row& other) const { return keyText(row) == keyText(other); }
    // Names in the table's log two ERP keys of a rounded key that met in the
    // local key of `later`, `later` being listed after `earlier`.
    void noteKeysMet(const std::string& earlier, const Row& later) const;

    // On PostgreSQL a changed-only copy reads the local rows of many keys in
    // one statement: whether each key has a row, and the value of `columns`.
    // exists() and localValue() answer from that until the key is written;
    // a key holding Null, a key of several rows and a column not read ahead
    // go to the table as before.
    bool looksUpAhead() const;
    void lookUpAhead(const std::vector<Row>& keys, const std::vector<std::string>& columns);

    // After a look-up ahead, the writes of the keys read ahead may wait in a
    // queue, one per key, and go in a few statements for all of them at
    // flushQueued(), each value read by the column's type as a parameter of
    // its own is; with `readWritten`, storedRow() then answers from one read
    // of the rows they wrote. queues() says whether the row's write may
    // wait; any other use of a key waiting writes the queue first.
    bool queues(const Row& row) const;
    void queueRemove(const Row& row);
    // True when the key has a row, so that the write updates it.
    bool queueWrite(const Row& row);
    // The same where the caller found whether the key has a row.
    void queueWrite(const Row& row, bool present);
    void flushQueued(bool readWritten = false);

    std::int64_t remove(const Row& row);
    bool exists(const Row& row);
    // The value of one column of the local row with the row's key; Empty when
    // there is no such row.
    automation::Variant localValue(const Row& row, std::string_view column);
    // Every column of the first local row with the row's key, in the table's
    // column order, as (name, value); empty when there is none.
    // On PostgreSQL, once a table's rows are read back this way, its inserts
    // and updates return the row they wrote, and the read right after the
    // write of a key is answered from that instead of asked again.
    std::vector<std::pair<std::string, automation::Variant>> storedRow(const Row& row);
    void insert(const Row& row);
    void update(const Row& row);
    // Writes a changed row: an update of the rows with its key, or an insert
    // where there is none. True when it updated; one statement where the key
    // has rows, instead of a lookup and then the write.
    bool updateOrInsert(const Row& row);
    // Full copies start from an empty table: inside the copy's transaction no
    // reader sees it, and every row the ERP no longer lists is gone at the end
    // without marking every row first and sweeping the marked ones after.
    void clearAll();
    // The same for the rows whose `column` holds `value` (one company's rows
    // of a table several companies share): they go at once, the listed rows
    // are written as into an empty table, and when flush() ends the rows of
    // the other values that hold a listed key give way too. No row is
    // rewritten only to be told apart from the listed ones.
    void clearRowsOf(const std::string& column, const automation::Variant& value);
    // Writes one row of a full copy: a key listed twice leaves the last
    // record, never two rows; without clearAll, the rows the table holds with
    // the key go first. Rows are inserted several to a statement where the
    // platform's SQL allows it; flush() writes the rest. False, with the
    // line in the log, for a record left out (leavesOut).
    bool replace(const Row& row);
    void flush();

private:
    // A key's values as one text, the same for equal keys.
    std::string keyText(const Row& row) const;
    // The row read ahead for the key: nullptr when not read ahead, else
    // whether the row exists and its values of m_aheadColumns.
    const std::optional<std::vector<automation::Variant>>* readAhead(const Row& row) const;
    db::Statement& aheadStatement(const std::vector<std::string>& keyTypes);
    automation::Variant convert(const Column& column, automation::Variant value) const;
    // Fits the member's columns of `row` to the table's column types (all of
    // them, or only the keys); raises for a number a column cannot hold.
    void fitToColumns(Row& row, bool keysOnly) const;
    // A column's converted value; a key's value goes to `erpKeys`, and where
    // the key is rounded, the ERP's own to the row's erpKey.
    automation::Variant readKeyed(automation::Object& record, std::size_t column,
                                  std::vector<automation::Variant>& erpKeys, Row& row) const;
    void refuseRefittedKey(Row& row, const std::vector<automation::Variant>& erpKeys) const;
    // The text the member's export would write for a text key, where it is another text.
    std::optional<std::string> otherSpelling(const automation::Variant& key) const;
    void requireStorableKey(const Row& row) const;
    std::string keyDescription(const Row& row) const;
    // Hands the row's changes to the connection's note sink.
    void noteChanges(const Row& row) const;
    void insertRow(const Row& row);
    automation::Variant readColumn(automation::Object& record, std::size_t column) const;
    automation::Args keyArgs(const Row& row) const;
    std::string keyCondition(const Row* row = nullptr) const;
    bool isNullKey(std::size_t index, const Row* row) const;
    bool hasNullKey(const Row& row) const;
    db::Statement& statement(std::unique_ptr<db::Statement>& slot, const std::function<std::string()>& sql,
                             db::ResultSize size = db::ResultSize::Streamed);
    // The prepared statement of a text that names the row's key: the one kept
    // in `slot`, or for a key holding Null (a text of its own) a fresh one.
    db::Statement& keyedStatement(std::unique_ptr<db::Statement>& slot, const Row& row,
                                  const std::function<std::string(const Row*)>& sql,
                                  db::ResultSize size = db::ResultSize::Streamed);
    // The same for a query of the rows with the row's key: a few rows at most.
    db::Statement& keyedLookup(std::unique_ptr<db::Statement>& slot, const Row& row,
                               const std::function<std::string(const Row*)>& sql) {
        return keyedStatement(slot, row, sql, db::ResultSize::Small);
    }
    std::string insertSql(bool complete) const;
    std::string updateSql(bool complete, const Row* keyRow) const;
    bool written(std::size_t index, bool complete) const;
    std::int64_t updateRows(const Row& row);
    // The text that makes a write return the row it wrote ("" where it does not).
    std::string returning() const;
    db::ResultSize writeSize() const;
    // After a write: the rows it returned; the row kept when it was one. Returns how many.
    std::int64_t keepWritten(db::Statement& write, std::int64_t count, const Row& row);
    db::BulkInsert& bulk();
    // The delete before a full copy writes a row, in bulk where the engine
    // has a path for it.
    void removeListed(const Row& row);
    db::BulkStatement& listedDelete();
    // On PostgreSQL the listed keys of the rows waiting in the batch go in one
    // delete right before the batch is written, not one statement per key.
    bool removesWithBatch(const Row& row) const;
    void removeBatchKeys();
    void write(const Row& row, std::string key, bool mayHold);
    void defer(const Row& row);
    void writeDeferred();
    void writeBatch();
    std::vector<std::string> bulkColumns() const;
    automation::Args bulkConstants() const;
    // PostgreSQL, a table not cleared first: the scratch table its listed
    // rows stream into, or nullptr where rows cannot stream.
    db::BulkInsert* staging();
    std::string stageName() const;
    bool stages(const Row& row);
    void stage(const Row& row, const std::string& key);
    // Replaces the table's rows of every gathered key by the gathered rows.
    void mergeStaged();
    db::Statement& batchKeysDelete(const std::vector<std::string>& arrayTypes);
    // After clearRowsOf: deletes the rows of other owners whose key a written row holds.
    void removeOtherOwnersOfWrittenKeys();
    std::string columnName(std::size_t index) const;
    void flushIfQueued(const Row& row);
    std::optional<db::ColumnArrays> keyArrays(const std::vector<const Row*>& rows) const;
    // The queued writes of one kind, as one statement over the rows as JSON.
    void flushRemovals(const std::vector<const Row*>& rows);
    void flushWrites(const std::vector<const Row*>& rows, bool update, bool complete);
    void readWrittenRows(const std::vector<const Row*>& rows);

    db::Connection& m_connection;
    const CopyMember& m_member;
    std::int16_t m_platform;
    std::vector<std::string> m_extraColumns;
    std::vector<std::size_t> m_keyIndexes;
    std::vector<bool> m_isKey;  // by member column
    std::vector<db::ColumnType> m_types;  // of the member's columns, in member order
    bool m_roundsKey = false;
    // A full copy's rounded keys so far: the ERP key listed last, by local key.
    std::unordered_map<std::string, std::string> m_listedErpKeys;
    mutable automation::ResolvedGetters m_getters;
    std::unique_ptr<KeyFilter> m_written;
    // The ERP keys left out so far, by the local key they would have become.
    mutable std::unordered_map<std::string, std::vector<std::string>> m_leftOutKeys;
    // Set by clearRowsOf where rows of other owners exist: the column and value of the rows this copy owns.
    std::optional<std::pair<std::string, automation::Variant>> m_owner;
    std::unique_ptr<db::BulkInsert> m_bulk;
    std::unique_ptr<db::BulkStatement> m_listedDelete;
    std::vector<Row> m_deferred;  // rows of keys written before, waiting for the stream to end
    std::unique_ptr<db::BulkInsert> m_stage;
    bool m_stagingRefused = false;
    std::unique_ptr<KeyFilter> m_stagedKeys;  // the keys gathered since the last merge
    std::size_t m_stagedRows = 0;
    std::unordered_set<std::string> m_batchKeys;  // the keys of the rows still waiting in the batch
    automation::Args m_batchKeyValues;  // their key values, row after row, still to be deleted
    std::map<std::string, std::unique_ptr<db::Statement>> m_batchKeysDelete;  // by the keys' array types
    std::map<std::string, std::unique_ptr<db::Statement>> m_localValue;
    std::vector<std::string> m_aheadColumns;
    std::unordered_map<std::string, std::optional<std::vector<automation::Variant>>> m_ahead;  // by key text
    std::map<std::string, std::unique_ptr<db::Statement>> m_aheadStatements;                    // by key and column types
    struct QueuedWrite {
        Row row;
        bool remove = false;
        bool present = false;
    };
    std::vector<QueuedWrite> m_queued;
    std::unordered_set<std::string> m_queuedKeys;
    // The rows the last flush wrote, by key text, until they are read or written again.
    std::unordered_map<std::string, std::vector<std::pair<std::string, automation::Variant>>> m_flushedRows;
    std::map<std::string, std::unique_ptr<db::Statement>> m_queuedStatements;  // by kind and key types
    std::unique_ptr<db::Statement> m_oneOff, m_storedRow;
    bool m_returnsWritten = false;
    // The row the last insert or update wrote, by its key text, until it is read or another write comes.
    std::optional<std::pair<std::string, std::vector<std::pair<std::string, automation::Variant>>>> m_lastWritten;
    std::unique_ptr<db::Statement> m_delete, m_exists, m_insertComplete, m_insertPartial, m_updateComplete,
        m_updatePartial;
};

}  // namespace copyengine
