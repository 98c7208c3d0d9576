/*
 * Keeps the simulated ERP data in one SQLite file. Each entity has a WITHOUT ROWID table keyed by
 * company and the entity's keys, plus a gone table of removed images. Alongside these sit an audit
 * log, a changed-calendar log, a faults table and erp_meta counters. create, open and configured
 * all bring the schema in line with the entity catalog. Every write runs in a Transaction, nesting
 * as a savepoint inside a caller's, so a change and its audit row commit together. Listings and
 * audit reads come in keyset pages, each continuing after the last row of the page before.
 */
#include "common/erp/Store.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <set>

#include "common/automation/Error.h"
#include "common/erp/ErpErrors.h"
#include "common/erp/FieldCodec.h"
#include "common/erp/SqliteStatement.h"
#include "common/erp/StoreLocation.h"

namespace erp {

using automation::Variant;

namespace {

constexpr const char* kSource = "ERP store";
// Key columns of the audit log; no entity has more keys.
constexpr int kAuditKeyColumns = 14;
// Writes to this entity also log the record's first key in changed_calendars; see writeAudit.
constexpr std::string_view kCalendarEntity = "Calendars";

// Quotes a field code or table name as an SQL identifier, so codes that are SQL keywords, such as
// "desc", still work as column names.
std::string sqlName(std::string_view identifier) {
    return "\"" + std::string(identifier) + "\"";
}

// Every other type, for example Int32, YesNo or JavaDate, is stored as INTEGER.
const char* columnType(FieldType type) {
    switch (type) {
    case FieldType::Text:
    case FieldType::DateText:
    case FieldType::DateTimeText: return "TEXT";
    case FieldType::Double: return "REAL";
    default: return "INTEGER";
    }
}

// The result starts with a comma so it can follow other columns directly. Example: count 3 gives
// ", k1, k2, k3"; count 0 gives an empty string.
std::string auditKeyColumns(int count) {
    std::string columns;
    for (int i = 1; i <= count; ++i)
        columns += ", k" + std::to_string(i);
    return columns;
}

}  // namespace

// ---------------------------------------------------------------- opening

Store::Store(std::string path, sqlite3* db) : m_path(std::move(path)), m_db(db) {}

// The cached statements are finalized before the connection closes. With statements still open,
// sqlite3_close_v2 would only defer the close until they were finalized.
Store::~Store() {
    m_statements.clear();
    m_insertStatements.clear();
    sqlite3_close_v2(m_db);
}

sqlite3* Store::openDatabase(const std::string& path, bool create) {
    // Without create, a missing file is refused by name as StoreUnavailable before SQLite is asked
    // to open it.
    if (!create && !std::filesystem::exists(path))
        raiseErp(ErpError::StoreUnavailable, kSource, "ERP store not found: " + path);
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can return a handle even when it fails. That handle carries the message
        // and must still be closed; a null handle means allocation failed.
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        raiseErp(ErpError::StoreUnavailable, kSource, "ERP store cannot be opened: " + path + ": " + message);
    }
    // Copy servers read while erpsim or a test writes.
    sqlite3_busy_timeout(db, 30000);
    // Listing and audit bounds compare with text keys as FieldCodec::keyTextOrder says.
    sqlite3_create_collation_v2(
        db, "ERPKEY", SQLITE_UTF8, nullptr,
        [](void*, int leftSize, const void* left, int rightSize, const void* right) {
            // SQLite hands the collation sized, unterminated byte ranges, hence the explicit
            // lengths. The sign of the result orders the two keys.
            return FieldCodec::keyTextOrder(std::string_view(static_cast<const char*>(left), leftSize),
                                            std::string_view(static_cast<const char*>(right), rightSize));
        },
        nullptr);
    // Neither a file mapping nor a large page cache: a listing walks the whole
    // table once, and every page it touched would stay in the reader's memory,
    // so a copy server's memory would grow with the table.
    sqlite3_exec(db, "PRAGMA mmap_size=0; PRAGMA cache_size=-2000", nullptr, nullptr, nullptr);
    return db;
}

std::shared_ptr<Store> Store::create(const std::string& path) {
    // Records whether this call created the file. BulkLoad turns journaling off only for a store
    // created this way.
    const bool madeHere = !std::filesystem::exists(path);
    std::shared_ptr<Store> store(new Store(path, openDatabase(path, true)));
    store->m_madeHere = madeHere;
    // WAL mode is stored in the database file itself, so open does not need to set it again.
    store->exec("PRAGMA journal_mode=WAL");
    // synchronous is a per-connection setting, so both create and open set it.
    store->exec("PRAGMA synchronous=NORMAL");
    store->ensureSchema();
    return store;
}

std::shared_ptr<Store> Store::open(const std::string& path) {
    std::shared_ptr<Store> store(new Store(path, openDatabase(path, false)));
    store->exec("PRAGMA synchronous=NORMAL");
    {
        // Only a file that has the erp_meta table counts as a store. Any other SQLite file is
        // refused before ensureSchema could add tables to it.
        SqliteStatement probe(store->m_db, "SELECT count(*) FROM sqlite_master WHERE name = 'erp_meta'");
        if (!probe.step() || probe.int64(0) == 0)
            raiseErp(ErpError::StoreUnavailable, kSource, "Not an ERP store: " + path);
    }
    store->ensureSchema();
    // Hands FaultHook this store's path, its fault generation and a way to read its faults.
    store->refreshFaults();
    return store;
}

std::shared_ptr<Store> Store::configured() {
    // A store is shared per path while some caller holds it. Weak pointers let it close when the
    // last holder lets go, and the next call then opens it again. Each path ever asked for keeps
    // an entry in this map.
    static std::map<std::string, std::weak_ptr<Store>> openStores;
    const std::string path = StoreLocation::configuredPath();
    if (path.empty())
        raiseErp(ErpError::StoreUnavailable, "ERP middleware",
                 std::string("No ERP store configured: set ") + StoreLocation::EnvironmentVariable +
                     " or a line store=/path in " + StoreLocation::settingsFilePath());
    // For a new path, operator[] inserts an empty weak_ptr, whose lock yields null.
    if (auto existing = openStores[path].lock())
        return existing;
    auto store = open(path);
    openStores[path] = store;
    return store;
}

std::int64_t Store::nowUtc() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void Store::exec(std::string_view sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, std::string(sql).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        raiseErp(ErpError::StoreFailure, kSource, text);
    }
}

// Statements are cached by their exact SQL text, so each entity and each listing shape gets its
// own. The statement comes back reset and unbound. Fetching the same SQL while a caller is still
// stepping it therefore resets that caller's walk.
SqliteStatement& Store::statement(const std::string& sql) {
    auto& slot = m_statements[sql];
    if (!slot)
        slot = std::make_unique<SqliteStatement>(m_db, sql);
    return slot->reset();
}

// Creates what is missing, so a store made by an older erpsim gains the
// tables of entities added since.
void Store::ensureSchema() {
    // Names of the tables already in the file; only the absent ones are created.
    std::set<std::string> existing;
    {
        SqliteStatement names(m_db, "SELECT name FROM sqlite_master WHERE type = 'table'");
        while (names.step())
            existing.insert(names.text(0));
    }
    std::string ddl;
    // A fresh store starts with schema 1 and fault generation 0.
    if (!existing.contains("erp_meta")) {
        ddl += "CREATE TABLE erp_meta(name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
               "INSERT INTO erp_meta VALUES('schema', 1), ('fault_generation', 0);"
               "CREATE TABLE companies(bus_component TEXT PRIMARY KEY, company INTEGER NOT NULL);"
               "CREATE TABLE audit_log(seq INTEGER PRIMARY KEY, entity TEXT NOT NULL, company INTEGER NOT NULL,"
               " utc INTEGER NOT NULL, action TEXT NOT NULL" +
               auditKeyColumns(kAuditKeyColumns) +
               ");"
               "CREATE INDEX audit_log_window ON audit_log(entity, company, utc, seq);"
               "CREATE TABLE changed_calendars(seq INTEGER PRIMARY KEY, company INTEGER NOT NULL,"
               " ccal TEXT NOT NULL, utc INTEGER NOT NULL);"
               "CREATE INDEX changed_calendars_window ON changed_calendars(company, utc);"
               "CREATE TABLE faults(id INTEGER PRIMARY KEY, member TEXT NOT NULL, call INTEGER NOT NULL,"
               " number INTEGER NOT NULL, description TEXT NOT NULL, answer TEXT NOT NULL DEFAULT '');";
    }
    // A faults table made before the answer column gains it with an empty default, so older fault
    // rows read an empty answer.
    if (existing.contains("faults")) {
        SqliteStatement columns(m_db, "SELECT count(*) FROM pragma_table_info('faults') WHERE name = 'answer'");
        if (columns.step() && columns.int64(0) == 0)
            ddl += "ALTER TABLE faults ADD COLUMN answer TEXT NOT NULL DEFAULT '';";
    }
    if (existing.contains("audit_log"))
        ddl += missingAuditKeyColumns();
    // An entity whose table already exists is skipped entirely, so its columns stay as they were
    // created. For example, keys czon, dist, efdt give PRIMARY KEY(company, "czon", "dist",
    // "efdt").
    for (const Entity& entity : EntityCatalog::instance().entities()) {
        if (existing.contains(entity.tableName()))
            continue;
        std::string columns;
        for (const FieldDescriptor& field : entity.fields())
            columns += ", " + sqlName(field.code) + " " + columnType(field.type) + " NOT NULL";
        std::string keys;
        for (int key : entity.keyFields())
            keys += ", " + sqlName(entity.field(key).code);
        ddl += "CREATE TABLE " + sqlName(entity.tableName()) + "(company INTEGER NOT NULL" + columns +
               ", PRIMARY KEY(company" + keys + ")) WITHOUT ROWID;";
        // The gone table has no unique key. A record removed several times leaves one image per
        // removal, told apart by seq, which is the audit row's seq.
        ddl += "CREATE TABLE " + sqlName(entity.goneTableName()) + "(seq INTEGER PRIMARY KEY, company INTEGER NOT NULL" +
               columns + ");";
        // Company, keys, then seq lets currentOrLastImage seek straight to the newest image of one
        // record.
        ddl += "CREATE INDEX " + sqlName(entity.goneTableName() + "_keys") + " ON " + sqlName(entity.goneTableName()) +
               "(company" + keys + ", seq);";
    }
    if (ddl.empty())
        return;
    // All the DDL runs in one transaction, so either the whole schema change lands or none of it
    // does.
    Transaction transaction(*this);
    exec(ddl);
    transaction.commit();
}

// A store made before entities with more keys came keeps its audit rows and gains the columns.
std::string Store::missingAuditKeyColumns() {
    // Counts the existing columns whose names start with k. Example: a log that has k1 to k8 gains
    // k9 through k14.
    int present = 0;
    {
        SqliteStatement columns(m_db, "SELECT count(*) FROM pragma_table_info('audit_log') WHERE name LIKE 'k%'");
        if (columns.step())
            present = static_cast<int>(columns.int64(0));
    }
    std::string ddl;
    for (int i = present + 1; i <= kAuditKeyColumns; ++i)
        ddl += "ALTER TABLE audit_log ADD COLUMN k" + std::to_string(i) + ";";
    return ddl;
}

// ---------------------------------------------------------------- transactions

Store::Transaction::Transaction(Store& store) : m_store(store), m_nested(sqlite3_get_autocommit(store.m_db) == 0) {
    // When autocommit is off, a transaction is already open, so this one becomes the savepoint
    // erp_change. Otherwise BEGIN IMMEDIATE takes the write lock at once, so a competing writer
    // waits on the busy timeout here rather than at its first write.
    m_store.exec(m_nested ? "SAVEPOINT erp_change" : "BEGIN IMMEDIATE");
}

Store::Transaction::~Transaction() {
    // After commit the destructor does nothing. Otherwise, on an exception or an early return, it
    // rolls back. A nested one rolls back to its savepoint and releases it, leaving the caller's
    // transaction open and without this change.
    if (m_done)
        return;
    try {
        m_store.exec(m_nested ? "ROLLBACK TO erp_change; RELEASE erp_change" : "ROLLBACK");
    } catch (...) {
        // A failed rollback leaves SQLite to roll back when the connection closes.
    }
}

void Store::Transaction::commit() {
    // m_done is set only once the commit succeeds. A commit that throws still leaves the
    // destructor to roll back.
    m_store.exec(m_nested ? "RELEASE erp_change" : "COMMIT");
    m_done = true;
}

// ---------------------------------------------------------------- companies

void Store::addCompany(const std::string& busComponent, std::int32_t company) {
    // Each bus component maps to one company; several bus components may share a company.
    if (companyOf(busComponent))
        raiseErp(ErpError::RecordExists, kSource, "Bus component already in the store: " + busComponent);
    statement("INSERT INTO companies(bus_component, company) VALUES(?1, ?2)")
        .bind(1, std::string_view(busComponent))
        .bind(2, static_cast<std::int64_t>(company))
        .run();
}

std::optional<std::int32_t> Store::companyOf(std::string_view busComponent) {
    // The statement is reset once its row is read, so the read does not stay open on a cached
    // statement.
    auto& query = statement("SELECT company FROM companies WHERE bus_component = ?1").bind(1, busComponent);
    if (!query.step())
        return std::nullopt;
    const auto company = static_cast<std::int32_t>(query.int64(0));
    query.reset();
    return company;
}

std::vector<std::pair<std::string, std::int32_t>> Store::companies() {
    std::vector<std::pair<std::string, std::int32_t>> result;
    // Companies come ordered by company number, then by bus component.
    auto& query = statement("SELECT bus_component, company FROM companies ORDER BY company, bus_component");
    while (query.step())
        result.emplace_back(query.text(0), static_cast<std::int32_t>(query.int64(1)));
    return result;
}

// ---------------------------------------------------------------- records

Values Store::makeRecord(const Entity& entity, const FieldList& fields) {
    // Starts every field at its type's default, then overlays the given fields by code. An unknown
    // code raises UnknownField, and a code given twice keeps its last value.
    Values record;
    record.reserve(static_cast<size_t>(entity.fieldCount()));
    for (const FieldDescriptor& field : entity.fields())
        record.push_back(FieldCodec::defaultValue(field.type));
    for (const auto& [code, value] : fields) {
        const int index = entity.fieldByCode(code);
        if (index < 0)
            raiseErp(ErpError::UnknownField, kSource,
                     "Unknown field '" + std::string(code) + "' of " + std::string(entity.name()));
        record[static_cast<size_t>(index)] = FieldCodec::normalize(entity.field(index).type, value);
    }
    return record;
}

// The keys come out in the entity's key order, which is the order every key condition binds them
// in.
Values Store::keysOf(const Entity& entity, const Values& record) {
    Values keys;
    for (int key : entity.keyFields())
        keys.push_back(record[static_cast<size_t>(key)]);
    return keys;
}

// Builds a record of the given keys with all other fields at their defaults. Extra keys are
// ignored, and keys that are not given stay at their defaults.
Values Store::recordFromKeys(const Entity& entity, const Values& keys) {
    Values record = makeRecord(entity, {});
    for (size_t i = 0; i < keys.size() && i < entity.keyFields().size(); ++i) {
        const int key = entity.keyFields()[i];
        record[static_cast<size_t>(key)] = FieldCodec::normalize(entity.field(key).type, keys[i]);
    }
    return record;
}

std::string Store::columnList(const Entity& entity) const {
    std::string columns;
    for (const FieldDescriptor& field : entity.fields())
        columns += (columns.empty() ? "" : ", ") + sqlName(field.code);
    return columns;
}

// Example: keys czon and dist with firstIndex 3 give ` AND "czon" = ?3 AND "dist" = ?4`. An entity
// without keys gives an empty string, which matches the company's only record.
std::string Store::keyCondition(const Entity& entity, int firstIndex) const {
    std::string condition;
    int index = firstIndex;
    for (int key : entity.keyFields())
        condition += " AND " + sqlName(entity.field(key).code) + " = ?" + std::to_string(index++);
    return condition;
}

void Store::bindKeys(SqliteStatement& query, int firstIndex, const Entity& entity, const Values& keys) {
    for (size_t i = 0; i < entity.keyFields().size(); ++i) {
        const FieldType type = entity.field(entity.keyFields()[i]).type;
        // keys.at throws std::out_of_range when fewer keys are given than the entity has.
        FieldCodec::bind(query, firstIndex + static_cast<int>(i), type, FieldCodec::normalize(type, keys.at(i)));
    }
}

// firstColumn skips leading columns, such as the company that forEachRecord selects first.
Values Store::readRecord(const SqliteStatement& query, const Entity& entity, int firstColumn) {
    Values record;
    record.reserve(static_cast<size_t>(entity.fieldCount()));
    for (int i = 0; i < entity.fieldCount(); ++i)
        record.push_back(FieldCodec::read(query, firstColumn + i, entity.field(i)));
    return record;
}

// The insert is cached by the entity's address, so Entity objects must stay in place for the
// store's life. Parameter 1 is the company and field i is parameter i + 2.
void Store::insertWithoutAudit(const Entity& entity, std::int32_t company, const Values& record) {
    auto& slot = m_insertStatements[&entity];
    if (!slot) {
        std::string placeholders;
        for (int i = 0; i < entity.fieldCount(); ++i)
            placeholders += ", ?" + std::to_string(i + 2);
        slot = std::make_unique<SqliteStatement>(m_db, "INSERT INTO " + sqlName(entity.tableName()) + "(company, " +
                                                           columnList(entity) + ") VALUES(?1" + placeholders + ")");
    }
    auto& insert = slot->reset();
    insert.bind(1, static_cast<std::int64_t>(company));
    for (int i = 0; i < entity.fieldCount(); ++i)
        FieldCodec::bind(insert, i + 2, entity.field(i).type, record[static_cast<size_t>(i)]);
    insert.run();
}

// Trades durability for speed for the object's lifetime. It turns synchronous off and raises the
// cache to 262144 KiB, that is 256 MiB. On a store this process created, it also turns the journal
// off.
Store::BulkLoad::BulkLoad(Store& store) : m_store(store), m_inTransaction(sqlite3_get_autocommit(store.m_db) == 0) {
    // Inside a caller's transaction the safety level stays: SQLite refuses
    // to change it there, and the caller's commit keeps its own promise.
    if (m_inTransaction)
        return;
    if (m_store.m_madeHere)
        m_store.exec("PRAGMA journal_mode=OFF");
    m_store.exec("PRAGMA synchronous=OFF");
    m_store.exec("PRAGMA cache_size=-262144");
}

// Puts back the opening settings: a 2000 KiB cache, NORMAL sync and WAL.
Store::BulkLoad::~BulkLoad() {
    if (m_inTransaction)
        return;
    try {
        m_store.exec("PRAGMA cache_size=-2000");
        m_store.exec("PRAGMA synchronous=NORMAL");
        m_store.exec("PRAGMA journal_mode=WAL");
    } catch (...) {
        // The store stays usable in the rollback-journal mode.
    }
}

// Parameters 1 to 4 are entity, company, utc and action, and ?5 is never used. Key i goes to
// parameter i + 6 and column k(i + 1); for example, two keys give k1, k2 and ?6, ?7. Returns the
// new row's seq.
std::int64_t Store::writeAudit(const Entity& entity, std::int32_t company, const Values& keys, char action,
                               std::int64_t utc) {
    const int keyCount = static_cast<int>(entity.keyFields().size());
    std::string placeholders;
    for (int i = 0; i < keyCount; ++i)
        placeholders += ", ?" + std::to_string(i + 6);
    auto& insert = statement("INSERT INTO audit_log(entity, company, utc, action" + auditKeyColumns(keyCount) +
                             ") VALUES(?1, ?2, ?3, ?4" + placeholders + ")");
    insert.bind(1, entity.name())
        .bind(2, static_cast<std::int64_t>(company))
        .bind(3, utc)
        .bind(4, std::string_view(&action, 1));
    bindKeys(insert, 6, entity, keys);
    insert.run();
    // A calendar change also logs its first key, as text, in the same transaction.
    if (entity.name() == kCalendarEntity)
        markCalendarChanged(company, keys.at(0).toString(), utc);
    return sqlite3_last_insert_rowid(m_db);
}

// Looks for the record first, so a duplicate raises RecordExists rather than a primary-key
// failure. The check, the row and its audit entry all share one transaction.
void Store::insert(const Entity& entity, std::int32_t company, const Values& record, std::int64_t auditUtc) {
    Transaction transaction(*this);
    const Values keys = keysOf(entity, record);
    if (find(entity, company, keys))
        raiseErp(ErpError::RecordExists, kSource, std::string(entity.name()) + " record already exists");
    insertWithoutAudit(entity, company, record);
    writeAudit(entity, company, keys, 'I', auditUtc);
    transaction.commit();
}

void Store::update(const Entity& entity, std::int32_t company, const Values& record, std::int64_t auditUtc) {
    Transaction transaction(*this);
    std::string assignments;
    // The parameters are the non-key fields in field order, then the company, then the keys.
    // Example: fields czon, dist, efdt (keys), ccha, ccur give `SET "ccha" = ?1, "ccur" = ?2 WHERE
    // company = ?3 AND "czon" = ?4 AND "dist" = ?5 AND "efdt" = ?6`.
    int index = 1;
    for (int i = 0; i < entity.fieldCount(); ++i)
        if (!entity.isKey(i))
            assignments += (assignments.empty() ? "" : ", ") + sqlName(entity.field(i).code) + " = ?" +
                           std::to_string(index++);
    const int companyIndex = index;
    if (assignments.empty())  // a record of keys alone: the change is the audit row
        assignments = "company = company";
    auto& change = statement("UPDATE " + sqlName(entity.tableName()) + " SET " + assignments + " WHERE company = ?" +
                             std::to_string(companyIndex) + keyCondition(entity, companyIndex + 1));
    index = 1;
    for (int i = 0; i < entity.fieldCount(); ++i)
        if (!entity.isKey(i))
            FieldCodec::bind(change, index++, entity.field(i).type, record[static_cast<size_t>(i)]);
    change.bind(companyIndex, static_cast<std::int64_t>(company));
    const Values keys = keysOf(entity, record);
    bindKeys(change, companyIndex + 1, entity, keys);
    change.run();
    // sqlite3_changes counts every matched row even when its values are unchanged, which the
    // "company = company" form relies on. Zero means no such record, and the throw rolls the
    // transaction back.
    if (sqlite3_changes(m_db) == 0)
        raiseErp(ErpError::RecordMissing, kSource, std::string(entity.name()) + " record not found");
    writeAudit(entity, company, keys, 'U', auditUtc);
    transaction.commit();
}

void Store::remove(const Entity& entity, std::int32_t company, const Values& keys, std::int64_t auditUtc) {
    Transaction transaction(*this);
    // The audit row is written first so its seq can tag the removed image. If the record is
    // missing, the raise below also rolls back this audit row.
    const std::int64_t seq = writeAudit(entity, company, keys, 'D', auditUtc);
    const std::string columns = columnList(entity);
    // Copies the current row into the gone table before deleting it, so currentOrLastImage can
    // still return it.
    auto& keep = statement("INSERT INTO " + sqlName(entity.goneTableName()) + "(seq, company, " + columns +
                           ") SELECT ?1, company, " + columns + " FROM " + sqlName(entity.tableName()) +
                           " WHERE company = ?2" + keyCondition(entity, 3));
    keep.bind(1, seq).bind(2, static_cast<std::int64_t>(company));
    bindKeys(keep, 3, entity, keys);
    keep.run();
    if (sqlite3_changes(m_db) == 0)
        raiseErp(ErpError::RecordMissing, kSource, std::string(entity.name()) + " record not found");
    auto& erase = statement("DELETE FROM " + sqlName(entity.tableName()) + " WHERE company = ?1" +
                            keyCondition(entity, 2));
    erase.bind(1, static_cast<std::int64_t>(company));
    bindKeys(erase, 2, entity, keys);
    erase.run();
    transaction.commit();
}

void Store::insert(std::string_view entity, std::int32_t company, const FieldList& fields, std::int64_t auditUtc) {
    const Entity& target = EntityCatalog::instance().require(entity);
    insert(target, company, makeRecord(target, fields), auditUtc);
}

void Store::update(std::string_view entity, std::int32_t company, const FieldList& fields, std::int64_t auditUtc) {
    const Entity& target = EntityCatalog::instance().require(entity);
    // Only the fields named in the call replace the stored ones; the rest keep their current
    // values. Example: updating ZoneClasses with ccha alone keeps the stored ccur.
    const Values given = makeRecord(target, fields);
    auto record = find(target, company, keysOf(target, given));
    if (!record)
        raiseErp(ErpError::RecordMissing, kSource, std::string(target.name()) + " record not found");
    for (const auto& [code, value] : fields)
        (*record)[static_cast<size_t>(target.fieldByCode(code))] = given[static_cast<size_t>(target.fieldByCode(code))];
    update(target, company, *record, auditUtc);
}

void Store::remove(std::string_view entity, std::int32_t company, const FieldList& keyFields, std::int64_t auditUtc) {
    const Entity& target = EntityCatalog::instance().require(entity);
    // Only the key fields of keyFields are used; other known codes pass makeRecord's check and are
    // then dropped.
    remove(target, company, keysOf(target, makeRecord(target, keyFields)), auditUtc);
}

std::optional<Values> Store::find(const Entity& entity, std::int32_t company, const Values& keys) {
    auto& query = statement("SELECT " + columnList(entity) + " FROM " + sqlName(entity.tableName()) +
                            " WHERE company = ?1" + keyCondition(entity, 2));
    query.bind(1, static_cast<std::int64_t>(company));
    bindKeys(query, 2, entity, keys);
    if (!query.step())
        return std::nullopt;
    Values record = readRecord(query, entity, 0);
    query.reset();
    return record;
}

// Falls back first to the newest removed image (highest seq), then to a record built from the keys
// alone. It always returns a full record.
Values Store::currentOrLastImage(const Entity& entity, std::int32_t company, const Values& keys) {
    if (auto current = find(entity, company, keys))
        return std::move(*current);
    auto& query = statement("SELECT " + columnList(entity) + " FROM " + sqlName(entity.goneTableName()) +
                            " WHERE company = ?1" + keyCondition(entity, 2) + " ORDER BY seq DESC LIMIT 1");
    query.bind(1, static_cast<std::int64_t>(company));
    bindKeys(query, 2, entity, keys);
    if (query.step()) {
        Values image = readRecord(query, entity, 0);
        query.reset();
        return image;
    }
    return recordFromKeys(entity, keys);
}

// ---------------------------------------------------------------- listings

// The condition of one range field, its parameters numbered from `index`:
// two for a number or date, four for a text (its bounds, then the byte-order
// range the index seeks, FieldCodec::seekFloor and seekCeiling), whose bounds
// compare by the store's ERPKEY collation. `seeksLower` false leaves out the
// seek to the lower bound (a later page seeks past its last record instead).
std::string Store::rangeCondition(const Entity& entity, int field, int& index, bool seeksLower, bool single) const {
    const std::string column = sqlName(entity.field(field).code);
    const std::string from = "?" + std::to_string(index), to = "?" + std::to_string(index + 1);
    // A range of one value is sought as that value, so that the index seeks
    // the key fields after it too (a record listed again by its own keys).
    const std::string equal = single ? " AND " + column + " = " + from : std::string();
    // Example: a number range at index 2 yields ` AND "dist" BETWEEN ?2 AND ?3` and moves index to
    // 4.
    if (!FieldCodec::boundIsText(entity.field(field).type)) {
        index += 2;
        return equal +
               (seeksLower ? " AND " + column + " BETWEEN " + from + " AND " + to : " AND " + column + " <= " + to);
    }
    // Text example at index 4: `"czon" >= ?6 AND "czon" < ?7` lets SQLite seek the index in byte
    // order. The ERPKEY test against ?4 and ?5 keeps only the keys that collation puts between the
    // bounds. Index then moves to 8.
    const std::string floor = "?" + std::to_string(index + 2), ceiling = "?" + std::to_string(index + 3);
    index += 4;
    return equal + (seeksLower ? " AND " + column + " >= " + floor : std::string()) + " AND " + column + " < " +
           ceiling + " AND " + column + " COLLATE ERPKEY BETWEEN " + from + " AND " + to;
}

// bounds holds two values per range field: the lower at 2 * range and the upper at 2 * range + 1.
bool Store::singleValue(const Entity& entity, const Listing& listing, const automation::Args& bounds, size_t range) {
    return FieldCodec::boundsMeet(entity.field(listing.rangeFields[range]).type, bounds.at(2 * range),
                                  bounds.at(2 * range + 1));
}

// Returns at most limit records in key order. The next page passes the last record's keys as
// afterKeys.
std::vector<Values> Store::listPage(const Entity& entity, std::int32_t company, const Listing& listing,
                                    const automation::Args& bounds, const Values* afterKeys, int limit) {
    std::string sql = "SELECT " + columnList(entity) + " FROM " + sqlName(entity.tableName()) + " WHERE company = ?1";
    int index = 2;
    // After the first page the last record's keys already hold the first
    // key's lower bound; stating it again would let SQLite seek to that
    // bound instead of past the last record, rescanning every page before.
    for (size_t i = 0; i < listing.rangeFields.size(); ++i) {
        const int field = listing.rangeFields[i];
        sql += rangeCondition(entity, field, index, !afterKeys || field != entity.keyFields().front(),
                              singleValue(entity, listing, bounds, i));
    }
    std::string keyColumns;
    for (int key : entity.keyFields())
        keyColumns += (keyColumns.empty() ? "" : ", ") + sqlName(entity.field(key).code);
    const int afterIndex = index;
    if (afterKeys) {
        std::string placeholders;
        for (size_t i = 0; i < entity.keyFields().size(); ++i)
            placeholders += (i ? ", ?" : "?") + std::to_string(index++);
        // The row-value comparison resumes strictly after the last record in the same key order
        // that ORDER BY uses, so no record repeats or goes missing between pages.
        sql += " AND (" + keyColumns + ") > (" + placeholders + ")";
    }
    // Example: no afterKeys and one text range gives company ?1, bounds ?2 to ?5 and LIMIT ?6.
    sql += " ORDER BY " + keyColumns + " LIMIT ?" + std::to_string(index);

    auto& query = statement(sql);
    query.bind(1, static_cast<std::int64_t>(company));
    // Must number the parameters exactly as rangeCondition did: two per non-text range and four
    // per text range, in rangeFields order.
    bindBounds(query, 2, entity, listing, bounds);
    if (afterKeys)
        bindKeys(query, afterIndex, entity, *afterKeys);
    // index has moved past the range and key parameters here, so it names the LIMIT parameter.
    query.bind(index, static_cast<std::int64_t>(limit));
    std::vector<Values> page;
    while (query.step())
        page.push_back(readRecord(query, entity, 0));
    return page;
}

void Store::bindBounds(SqliteStatement& query, int firstIndex, const Entity& entity, const Listing& listing,
                       const automation::Args& bounds) {
    int index = firstIndex;
    for (size_t i = 0; i < listing.rangeFields.size(); ++i) {
        const FieldType type = entity.field(listing.rangeFields[i]).type;
        index = bindRange(query, index, type, bounds.at(2 * i), bounds.at(2 * i + 1));
    }
}

// Returns the next free index. When seekCeiling gives no ceiling, the empty blob stands above
// every text, so the `< ceiling` test admits all texts.
int Store::bindRange(SqliteStatement& query, int index, FieldType type, const Variant& from, const Variant& to) {
    FieldCodec::bindBound(query, index, type, from);
    FieldCodec::bindBound(query, index + 1, type, to);
    if (!FieldCodec::boundIsText(type))
        return index + 2;
    query.bind(index + 2, std::string_view(FieldCodec::seekFloor(from)));
    if (const std::optional<std::string> ceiling = FieldCodec::seekCeiling(to))
        query.bind(index + 3, std::string_view(*ceiling));
    else
        query.bindAboveEveryText(index + 3);
    return index + 4;
}

// Uses the same range conditions as a first page, but with no paging and no limit.
std::int64_t Store::countListed(const Entity& entity, std::int32_t company, const Listing& listing,
                                const automation::Args& bounds) {
    std::string sql = "SELECT count(*) FROM " + sqlName(entity.tableName()) + " WHERE company = ?1";
    int index = 2;
    for (size_t i = 0; i < listing.rangeFields.size(); ++i)
        sql += rangeCondition(entity, listing.rangeFields[i], index, true, singleValue(entity, listing, bounds, i));
    auto& query = statement(sql);
    query.bind(1, static_cast<std::int64_t>(company));
    bindBounds(query, 2, entity, listing, bounds);
    // count(*) always yields exactly one row, so the step's result is not checked.
    query.step();
    const std::int64_t result = query.int64(0);
    query.reset();
    return result;
}

std::vector<AuditRow> Store::auditPage(const Entity& entity, std::int32_t company, std::int64_t fromUtc,
                                       std::int64_t toUtc, std::int64_t afterUtc, std::int64_t afterSeq, int limit) {
    const int keyCount = static_cast<int>(entity.keyFields().size());
    // The window's start goes into the (utc, seq) bound alone: given twice,
    // SQLite would seek to the window's start on every page and skip the rows
    // of the pages before one by one.
    if (afterUtc < fromUtc) {
        afterUtc = fromUtc;
        // The lowest seq makes the bound include rows at fromUtc itself. Example: fromUtc 100 and
        // afterUtc 0 become (100, min), so a row at utc 100 with seq 5 is returned.
        afterSeq = std::numeric_limits<std::int64_t>::min();
    }
    auto& query = statement("SELECT seq, utc, action" + auditKeyColumns(keyCount) +
                            " FROM audit_log WHERE entity = ?1 AND company = ?2 AND utc <= ?3"
                            " AND (utc, seq) > (?4, ?5) ORDER BY utc, seq LIMIT ?6");
    query.bind(1, entity.name())
        .bind(2, static_cast<std::int64_t>(company))
        .bind(3, toUtc)
        .bind(4, afterUtc)
        .bind(5, afterSeq)
        .bind(6, static_cast<std::int64_t>(limit));
    std::vector<AuditRow> page;
    while (query.step()) {
        AuditRow row;
        row.seq = query.int64(0);
        row.utc = query.int64(1);
        const std::string action = query.text(2);
        // An empty action text reads as 'U'.
        row.action = action.empty() ? 'U' : action[0];
        for (int i = 0; i < keyCount; ++i)
            row.keys.push_back(FieldCodec::read(query, 3 + i, entity.field(entity.keyFields()[static_cast<size_t>(i)])));
        page.push_back(std::move(row));
    }
    return page;
}

// ---------------------------------------------------------------- calendars

void Store::markCalendarChanged(std::int32_t company, const std::string& code, std::int64_t utc) {
    statement("INSERT INTO changed_calendars(company, ccal, utc) VALUES(?1, ?2, ?3)")
        .bind(1, static_cast<std::int64_t>(company))
        .bind(2, std::string_view(code))
        .bind(3, utc)
        .run();
}

std::vector<std::string> Store::changedCalendarCodes(std::int32_t company, const Variant& firstCode,
                                                     const Variant& lastCode, std::int64_t fromUtc,
                                                     std::int64_t toUtc) {
    // The window is inclusive at both ends. DISTINCT lists a code once however often it changed in
    // the window. The code range uses a listing's four text parameters at ?4 to ?7.
    auto& query = statement(
        "SELECT DISTINCT ccal FROM changed_calendars WHERE company = ?1 AND utc BETWEEN ?2 AND ?3"
        " AND ccal >= ?6 AND ccal < ?7 AND ccal COLLATE ERPKEY BETWEEN ?4 AND ?5 ORDER BY ccal");
    query.bind(1, static_cast<std::int64_t>(company)).bind(2, fromUtc).bind(3, toUtc);
    bindRange(query, 4, FieldType::Text, firstCode, lastCode);
    std::vector<std::string> codes;
    while (query.step())
        codes.push_back(query.text(0));
    return codes;
}

// ---------------------------------------------------------------- inspection

std::int64_t Store::count(const Entity& entity, std::optional<std::int32_t> company) {
    // Without a company, the count covers every company.
    auto& query = company ? statement("SELECT count(*) FROM " + sqlName(entity.tableName()) + " WHERE company = ?1")
                                .bind(1, static_cast<std::int64_t>(*company))
                          : statement("SELECT count(*) FROM " + sqlName(entity.tableName()));
    query.step();
    const std::int64_t result = query.int64(0);
    query.reset();
    return result;
}

std::int64_t Store::auditCount() {
    auto& query = statement("SELECT count(*) FROM audit_log");
    query.step();
    const std::int64_t result = query.int64(0);
    query.reset();
    return result;
}

void Store::forEachRecord(const Entity& entity, std::optional<std::int32_t> company,
                          const std::function<void(std::int32_t, const Values&)>& visit) {
    std::string keyColumns;
    for (int key : entity.keyFields())
        keyColumns += ", " + sqlName(entity.field(key).code);
    // Uses a statement of its own rather than the cache. visit may then call other store methods,
    // even ones using the same SQL, without resetting this walk.
    SqliteStatement query(m_db, "SELECT company, " + columnList(entity) + " FROM " + sqlName(entity.tableName()) +
                                    (company ? " WHERE company = ?1" : "") + " ORDER BY company" + keyColumns);
    if (company)
        query.bind(1, static_cast<std::int64_t>(*company));
    while (query.step())
        visit(static_cast<std::int32_t>(query.int64(0)), readRecord(query, entity, 1));
}

std::vector<Values> Store::allKeys(const Entity& entity, std::int32_t company) {
    std::string keyColumns;
    for (int key : entity.keyFields())
        keyColumns += (keyColumns.empty() ? "" : ", ") + sqlName(entity.field(key).code);
    // With no keys, ordering by company yields the one record, and each key vector stays empty.
    if (keyColumns.empty())  // one record per company
        keyColumns = "company";
    auto& query = statement("SELECT " + keyColumns + " FROM " + sqlName(entity.tableName()) +
                            " WHERE company = ?1 ORDER BY " + keyColumns);
    query.bind(1, static_cast<std::int64_t>(company));
    std::vector<Values> keys;
    while (query.step()) {
        Values key;
        for (size_t i = 0; i < entity.keyFields().size(); ++i)
            key.push_back(FieldCodec::read(query, static_cast<int>(i), entity.field(entity.keyFields()[i])));
        keys.push_back(std::move(key));
    }
    return keys;
}

// position is zero-based through OFFSET, and a position at or past the count raises RecordMissing.
// SQLite walks every skipped row, so the cost grows with position.
Values Store::keysAt(const Entity& entity, std::int32_t company, std::int64_t position) {
    std::string keyColumns;
    for (int key : entity.keyFields())
        keyColumns += (keyColumns.empty() ? "" : ", ") + sqlName(entity.field(key).code);
    if (keyColumns.empty())  // one record per company
        keyColumns = "company";
    auto& query = statement("SELECT " + keyColumns + " FROM " + sqlName(entity.tableName()) +
                            " WHERE company = ?1 ORDER BY " + keyColumns + " LIMIT 1 OFFSET ?2");
    query.bind(1, static_cast<std::int64_t>(company)).bind(2, position);
    if (!query.step())
        raiseErp(ErpError::RecordMissing, kSource, "No record at position " + std::to_string(position));
    Values key;
    for (size_t i = 0; i < entity.keyFields().size(); ++i)
        key.push_back(FieldCodec::read(query, static_cast<int>(i), entity.field(entity.keyFields()[i])));
    query.reset();
    return key;
}

// ---------------------------------------------------------------- faults

std::int64_t Store::metaValue(std::string_view name) {
    auto& query = statement("SELECT value FROM erp_meta WHERE name = ?1").bind(1, name);
    // A name that is not in erp_meta reads as 0.
    const std::int64_t value = query.step() ? query.int64(0) : 0;
    query.reset();
    return value;
}

void Store::bumpFaultGeneration() {
    // Runs in the caller's transaction, so the bump commits or rolls back along with the fault
    // change.
    statement("UPDATE erp_meta SET value = value + 1 WHERE name = 'fault_generation'").run();
}

void Store::addFault(const Fault& fault) {
    // The insert and the generation bump commit together, so a reader that sees the new generation
    // also sees the fault.
    Transaction transaction(*this);
    statement("INSERT INTO faults(member, call, number, description, answer) VALUES(?1, ?2, ?3, ?4, ?5)")
        .bind(1, std::string_view(fault.member))
        .bind(2, fault.call)
        .bind(3, static_cast<std::int64_t>(fault.number))
        .bind(4, std::string_view(fault.description))
        .bind(5, std::string_view(fault.answer))
        .run();
    bumpFaultGeneration();
    transaction.commit();
}

void Store::clearFaults() {
    Transaction transaction(*this);
    statement("DELETE FROM faults").run();
    bumpFaultGeneration();
    transaction.commit();
}

std::vector<Fault> Store::faults() {
    std::vector<Fault> result;
    // Faults come in the order they were added.
    auto& query = statement("SELECT member, call, number, description, answer FROM faults ORDER BY id");
    while (query.step())
        result.push_back({query.text(0), query.int64(1), static_cast<std::int32_t>(query.int64(2)), query.text(3),
                          query.text(4)});
    return result;
}

void Store::refreshFaults() {
    // The loader lambda captures this store and reads its faults table whenever it is called.
    FaultHook::instance().update(m_path, metaValue("fault_generation"), [this] { return faults(); });
}

}  // namespace erp
