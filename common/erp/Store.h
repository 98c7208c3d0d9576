#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/automation/Variant.h"
#include "common/erp/Entity.h"
#include "common/erp/FaultHook.h"

struct sqlite3;

namespace erp {

class SqliteStatement;

// All fields of one record in the entity's field order, each in its stored kind.
using Values = std::vector<automation::Variant>;
// Field code and value pairs, for building a record in a test or a tool.
using FieldList = std::vector<std::pair<std::string_view, automation::Variant>>;

// One change of the audit log. `utc` is the change's instant in whole seconds
// since 1970 UTC; `keys` are the record's key values in key order.
struct AuditRow {
    std::int64_t seq = 0;
    std::int64_t utc = 0;
    char action = 'U';  // 'I', 'U' or 'D'
    Values keys;
};

// The simulated ERP's data: one SQLite file with the companies by bus
// component, one table per entity (typed columns, primary key company + keys,
// so listings by key range walk the index), the last images of deleted records,
// the audit log (UTC seconds, written in the same transaction as each change),
// the changed calendar codes, and the fault hook.
class Store : public std::enable_shared_from_this<Store> {
public:
    // A new store, or the schema completed in an existing one.
    static std::shared_ptr<Store> create(const std::string& path);
    // An existing store; "ERP store not found" when the file is missing.
    static std::shared_ptr<Store> open(const std::string& path);
    // The store of StoreLocation, shared by every middleware object of the process.
    static std::shared_ptr<Store> configured();
    static std::int64_t nowUtc();

    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::string& path() const { return m_path; }

    // BEGIN IMMEDIATE (or a savepoint inside one); rolls back unless committed.
    class Transaction {
    public:
        explicit Transaction(Store& store);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        Store& m_store;
        bool m_nested = false;
        bool m_done = false;
    };

    // Companies by bus component.
    void addCompany(const std::string& busComponent, std::int32_t company);
    std::optional<std::int32_t> companyOf(std::string_view busComponent);
    std::vector<std::pair<std::string, std::int32_t>> companies();

    // A record of defaults with the given fields set ("Unknown field" for a code the entity lacks).
    static Values makeRecord(const Entity& entity, const FieldList& fields);
    static Values keysOf(const Entity& entity, const Values& record);
    // A record that holds only these key values and defaults elsewhere.
    static Values recordFromKeys(const Entity& entity, const Values& keys);

    // Changes, each with its audit row stamped `auditUtc`, in one transaction.
    void insert(const Entity& entity, std::int32_t company, const Values& record, std::int64_t auditUtc = nowUtc());
    void update(const Entity& entity, std::int32_t company, const Values& record, std::int64_t auditUtc = nowUtc());
    void remove(const Entity& entity, std::int32_t company, const Values& keys, std::int64_t auditUtc = nowUtc());
    // The same by entity name and field codes, for test fixtures. Fields not
    // given get their defaults on insert and keep their values on update;
    // the keys come from the fields given.
    void insert(std::string_view entity, std::int32_t company, const FieldList& fields,
                std::int64_t auditUtc = nowUtc());
    void update(std::string_view entity, std::int32_t company, const FieldList& fields,
                std::int64_t auditUtc = nowUtc());
    void remove(std::string_view entity, std::int32_t company, const FieldList& keyFields,
                std::int64_t auditUtc = nowUtc());
    // Initial data: no audit row. Call inside a Transaction for speed.
    void insertWithoutAudit(const Entity& entity, std::int32_t company, const Values& record);
    // While it lives: no waiting for the disk and a large cache; in a store
    // this process has just made, no journal either (a bulk load into a new
    // store that fails half way is made again, not repaired).
    class BulkLoad {
    public:
        explicit BulkLoad(Store& store);
        ~BulkLoad();
        BulkLoad(const BulkLoad&) = delete;
        BulkLoad& operator=(const BulkLoad&) = delete;

    private:
        Store& m_store;
        bool m_inTransaction;
    };

    std::optional<Values> find(const Entity& entity, std::int32_t company, const Values& keys);
    // The current record; for a deleted one the image it had when deleted;
    // failing both, the keys alone.
    Values currentOrLastImage(const Entity& entity, std::int32_t company, const Values& keys);

    // Up to `limit` records in key order whose range fields lie within the
    // bounds (two per range field, inclusive), after the record `afterKeys`.
    std::vector<Values> listPage(const Entity& entity, std::int32_t company, const Listing& listing,
                                 const automation::Args& bounds, const Values* afterKeys, int limit);
    // How many records a listing with these bounds holds.
    std::int64_t countListed(const Entity& entity, std::int32_t company, const Listing& listing,
                             const automation::Args& bounds);
    // Up to `limit` audit rows stamped within [fromUtc, toUtc] in time order,
    // after the row (afterUtc, afterSeq).
    std::vector<AuditRow> auditPage(const Entity& entity, std::int32_t company, std::int64_t fromUtc,
                                    std::int64_t toUtc, std::int64_t afterUtc, std::int64_t afterSeq, int limit);

    // Calendar codes whose periods changed within [fromUtc, toUtc], distinct, ascending.
    void markCalendarChanged(std::int32_t company, const std::string& code, std::int64_t utc);
    std::vector<std::string> changedCalendarCodes(std::int32_t company, const automation::Variant& firstCode,
                                                  const automation::Variant& lastCode, std::int64_t fromUtc,
                                                  std::int64_t toUtc);

    std::int64_t count(const Entity& entity, std::optional<std::int32_t> company);
    std::int64_t auditCount();
    void forEachRecord(const Entity& entity, std::optional<std::int32_t> company,
                       const std::function<void(std::int32_t company, const Values&)>& visit);
    std::vector<Values> allKeys(const Entity& entity, std::int32_t company);
    // The keys of the record at a 0-based position in key order.
    Values keysAt(const Entity& entity, std::int32_t company, std::int64_t position);

    // Faults for tests: the n-th call of a member in a process fails (FaultHook).
    void addFault(const Fault& fault);
    void clearFaults();
    std::vector<Fault> faults();
    // Hands the faults to the process's FaultHook when they changed since the last look.
    void refreshFaults();

private:
    Store(std::string path, sqlite3* db);
    static sqlite3* openDatabase(const std::string& path, bool create);
    void exec(std::string_view sql);
    SqliteStatement& statement(const std::string& sql);
    void ensureSchema();
    std::string missingAuditKeyColumns();
    std::int64_t metaValue(std::string_view name);
    void bumpFaultGeneration();
    std::int64_t writeAudit(const Entity& entity, std::int32_t company, const Values& keys, char action,
                            std::int64_t utc);
    void bindKeys(SqliteStatement& statement, int firstIndex, const Entity& entity, const Values& keys);
    std::string rangeCondition(const Entity& entity, int field, int& index, bool seeksLower, bool single) const;
    static bool singleValue(const Entity& entity, const Listing& listing, const automation::Args& bounds,
                            size_t range);
    void bindBounds(SqliteStatement& statement, int firstIndex, const Entity& entity, const Listing& listing,
                    const automation::Args& bounds);
    // Binds the parameters of one rangeCondition; returns the index after them.
    static int bindRange(SqliteStatement& statement, int index, FieldType type, const automation::Variant& from,
                         const automation::Variant& to);
    Values readRecord(const SqliteStatement& statement, const Entity& entity, int firstColumn);
    std::string columnList(const Entity& entity) const;
    std::string keyCondition(const Entity& entity, int firstIndex) const;

    std::string m_path;
    sqlite3* m_db;
    bool m_madeHere = false;
    std::unordered_map<std::string, std::unique_ptr<SqliteStatement>> m_statements;
    std::unordered_map<const Entity*, std::unique_ptr<SqliteStatement>> m_insertStatements;
};

}  // namespace erp
