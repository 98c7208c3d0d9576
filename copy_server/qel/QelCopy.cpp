#include "copy_server/qel/QelCopy.h"

#include <limits>
#include <unordered_set>

#include "common/automation/Error.h"
#include "common/db/BulkInsert.h"
#include "common/db/Statement.h"
#include "common/erp/KeyOrder.h"
#include "copy_server/AuditMargin.h"
#include "copy_server/JobCompany.h"
#include "copy_server/qel/CompanySelection.h"
#include "copy_server/engine/CopyRoutines.h"
#include "copy_server/engine/ErpValues.h"
#include "copy_server/engine/StopRequest.h"
#include "copy_server/modDeclarations.h"

namespace qel {

using automation::CreateObject;
using automation::DateTime;
using automation::Object;
using automation::ObjectPtr;
using automation::Variant;
using copyengine::MirrorTable;
using copyengine::Row;

namespace {

constexpr std::int32_t kExportUnavailable = 2030;
// Rows of one insert where a bulk insert cannot stream.
constexpr std::size_t kRowsPerInsert = 32;

std::string keyText(const std::vector<Variant>& values) {
    std::string text;
    for (const Variant& value : values)
        text += (text.empty() ? "" : ", ") + exportText(value);
    return text;
}

bool sameKeys(const MirrorTable& local, const Row& a, const Row& b) {
    for (const std::string& key : local.member().keys) {
        const Variant& x = a.values[local.columnIndex(key)];
        const Variant& y = b.values[local.columnIndex(key)];
        if (x.isNull() != y.isNull() || (!x.isNull() && x.toString() != y.toString()))
            return false;
    }
    return true;
}

// The audit entries one at a time, read from the window a batch at a time:
// each batch is handed to `onBatch` before its first entry, so that what the
// batch needs from the local database is read in a few statements.
class ChangesAhead {
public:
    using OnBatch = std::function<void(const std::vector<copyengine::AuditChange>&)>;
    ChangesAhead(copyengine::AuditWindow& window, OnBatch onBatch) : m_window(window), m_onBatch(std::move(onBatch)) {}

    bool next() {
        if (!m_batch.empty() && ++m_at < m_batch.size())
            return true;
        m_batch = copyengine::readAhead(m_window);
        m_at = 0;
        if (m_batch.empty())
            return false;
        m_onBatch(m_batch);
        return true;
    }
    const copyengine::AuditChange& change() const { return m_batch[m_at]; }

private:
    copyengine::AuditWindow& m_window;
    OnBatch m_onBatch;
    std::vector<copyengine::AuditChange> m_batch;
    std::size_t m_at = 0;
};

}  // namespace

std::string getObjServiceCenter(fendrow::clsDataCopy& engine, const std::string& configuration,
                                std::int16_t company) {
    try {
        // A failure is logged and the copy goes on: its transaction must stay good.
        db::Savepoint savepoint(*engine.DbConnection);
        // The values are bound: a quote in a configuration code is part of the code.
        db::Statement query(*engine.DbConnection, "SELECT CWOC FROM CONFIGURATIONS  WHERE COMP= ?  and CCFG= ?",
                            db::ResultSize::Small);
        query.execute({Variant(company), Variant(configuration)});
        std::optional<std::string> serviceCenter;
        if (query.fetch() && !query.value(0).isNull())
            serviceCenter = query.value(0).toString();
        query.closeCursor();
        savepoint.release();
        if (!serviceCenter)
            automation::raise(100, "getObjServiceCenter", "Verify if configuration table is synchronized");
        return *serviceCenter;
    } catch (...) {
        engine.LogError(automation::currentError());
        return "";
    }
}

void failFullCopy(fendrow::clsDataCopy& engine, const ObjectPtr& manager, const copyengine::ErrorTexts& texts) {
    const automation::Error error = automation::currentError();
    engine.LogError(error);
    engine.CancelAndCloseWorkRecordset();
    copyengine::closeQuietly(manager);
    automation::raiseAgainPlus100(error, texts.source, texts.description);
}

std::optional<DateTime> storedLutm(fendrow::clsDataCopy& engine, const std::string& table) {
    const db::SmallQuery lookup = engine.DbConnection->smallQuery("SELECT lutm FROM tstables WHERE tablename = ?");
    db::Statement& query = *lookup;
    query.execute({Variant(fendrow::storedTableName(table))});
    std::optional<DateTime> lutm;
    if (query.fetch() && !query.value(0).isNull())
        lutm = query.value(0).toDate();
    query.closeCursor();
    return lutm;
}

namespace {

// A date among the listing bounds goes to the ERP as a Java date object: the
// job's own objects for the copy server's date limits, a new one otherwise.
automation::Args javaDateBounds(automation::Args bounds) {
    for (Variant& bound : bounds) {
        if (bound.type() != automation::VarType::Date)
            continue;
        const Variant date = bound;
        bound = Variant(fendrow::clsDataCopy::javaDateOf(date.toDate()));
        for (const ObjectPtr& limit : {fendrow::g_MinJavaDate, fendrow::g_MaxJavaDate})
            if (limit && copyengine::javaDateToLocal(Variant(limit)) == date)
                bound = Variant(limit);
    }
    return bounds;
}

}  // namespace

std::int16_t GetCompanyNumber(fendrow::clsDataCopy& engine, const std::string& busComponent) {
    try {
        return automation::CInt(Variant(static_cast<std::int32_t>(fendrow::busComponentCompany(busComponent))));
    } catch (...) {
        const automation::Error error = automation::currentError();
        engine.LogError(error);
        automation::raiseAgainPlus100(error, "QEL - Get Company Number",
                                      " Company number of the component could not not retrieved.");
    }
}

QelExport& exportOf(fendrow::clsDataCopy& engine) {
    if (!engine.XMLExport) {
        engine.XMLExport = std::make_shared<QelExport>(
            fendrow::g_WebDirectory, fendrow::g_MasterDataDirectory, fendrow::g_AllQELMode,
            [&engine](const automation::Error& error) { engine.LogError(error); }, *engine.DbConnection);
        engine.XMLExport->setLogFolder(engine.logFolder());
        engine.XMLExport->setLutmOf([&engine](const std::string& table) { return storedLutm(engine, table); });
    }
    return *engine.XMLExport;
}

QelCopy::QelCopy(fendrow::clsDataCopy& engine, const QelMember& member)
    : m_engine(engine), m_host(engine), m_member(member) {}

QelExport::Logger QelCopy::logger() {
    return [this](const automation::Error& error) { m_engine.LogError(error); };
}

void QelCopy::entry(const std::string& table, const std::string& busComponent, std::int16_t syncMethod) {
    if (syncMethod == 1)
        fullCopy(table, busComponent);
    if (syncMethod == 2)
        onlyChanged(table, busComponent);
}

Row QelCopy::fill(MirrorTable& local, Object& record, bool listed, std::int16_t company) const {
    Row row = local.fill(record, listed);
    row.values[local.columnIndex("COMP")] = Variant(company);
    return row;
}

void QelCopy::forEachListed(const Variant& listed, const std::function<void(Object&)>& visit) const {
    const auto visitUnlessStopped = [&visit](Object& record) {
        copyengine::stoprequest::raiseIfRequested();
        visit(record);
    };
    if (m_member.listObject) {
        forEachInParts(listed, visitUnlessStopped);
        return;
    }
    const ObjectPtr result = automation::requireObject(listed, m_member.copy.listMethod);
    while (result->call("hasMoreElements").toBool())
        visitUnlessStopped(*automation::requireObject(result->call("nextElement"), "record"));
}

Variant QelCopy::listWhole(Object& manager, const copyengine::CopyMember& copy) {
    m_listManager = &manager;
    m_listMethod = copy.listMethod;
    m_listBounds = javaDateBounds(copy.listBounds);
    automation::Args call = m_listBounds;
    return manager.callWith(m_listMethod, call);
}

Variant QelCopy::firstKeyOf(Object& record) const {
    const std::string& key = m_member.copy.keys.front();
    for (const auto& column : m_member.copy.columns)
        if (automation::equalsIgnoreCase(column.name, key))
            return copyengine::getterValue(record, column.getter);
    automation::raise(automation::ErrorNumber::InvalidProcedureCall, m_member.errors.fullCopy.source,
                      "No getter of the key " + key);
}

namespace {

// The list object takes its index as a 16-bit signed integer: indexes 0 to
// 32,767 reach 32,768 records.
constexpr std::int32_t kListObjectLastIndex = 32767;
constexpr std::int32_t kListObjectReach = kListObjectLastIndex + 1;

bool isText(const Variant& key) { return key.type() == automation::VarType::String; }

// Whether a key lies below a bound in the ERP's order.
bool below(const Variant& key, const Variant& bound) {
    if (isText(key) && isText(bound))
        return erp::keyOrder(key.toString(), bound.toString()) < 0;
    return key.toDouble() < bound.toDouble();
}

// A lower bound taken from a listed key: the key cut before its first
// character of code 127. Only that character ranks otherwise in the ERP's
// order than in byte order, so every key below such a bound in the ERP's
// order lies below it in byte order too, and so before the key it was cut
// from in the list, whichever of the two orders the list follows. Letters
// beyond ASCII stay in the bound.
Variant cutBound(const Variant& key) {
    if (!isText(key))
        return key;
    const std::string text = key.toString();
    return Variant(text.substr(0, std::min(text.size(), text.find('\x7f'))));
}

// The lowest bound above a key: no key lies between the two. The key followed
// by the character of code 0 is the next text in both orders; the ERP's keys
// may hold that character too, so code 1 would pass over such keys.
std::optional<Variant> boundAfter(const Variant& key) {
    switch (key.type()) {
    case automation::VarType::String: return Variant(key.toString() + '\0');
    case automation::VarType::Integer:
    case automation::VarType::Long:
        if (key.toInt64() < std::numeric_limits<std::int32_t>::max())
            return Variant(static_cast<std::int32_t>(key.toInt64() + 1));
        return std::nullopt;
    default: return std::nullopt;
    }
}

}  // namespace

// The list object counts and indexes its records as 16-bit integers, so a
// listing of more records than that reaches is read in parts. A part ends
// below a bound cut from the key of its last reachable record (index 32,767),
// or of the one before where that bound would not lie above the part's lowest
// key, and so on back; the next listing starts at that bound. Where no record
// the index reaches gives such a bound, the range up to the part's lowest key
// value is read by itself, in parts again where it holds more than the index
// reaches, and the next part starts right after that value. Only a single key
// value with more records than the index reaches fails the copy.
void QelCopy::forEachInParts(Variant listed, const std::function<void(Object&)>& visit) const {
    forEachInRange(std::move(listed), m_listBounds, visit);
}

void QelCopy::forEachInRange(Variant listed, automation::Args bounds,
                             const std::function<void(Object&)>& visit) const {
    for (;;) {
        const ObjectPtr records = listRecords(listed);
        const Variant first = visitPart(*records, visit);
        if (first.isEmpty())
            return;
        // The first record in a list in byte order need not hold the lowest
        // key in the ERP's order (a key with the character of code 127 lists
        // before one with a letter beyond ASCII at that place, and ranks above
        // it): where the first key gives no bound, the lowest reachable one may.
        Variant lowest = first;
        std::optional<Variant> bound = splittingBound(*records, first);
        if (!bound) {
            lowest = lowestReachableKey(*records, first);
            if (below(lowest, first))
                bound = splittingBound(*records, lowest);
        }
        if (bound) {
            visitBelow(*records, *bound, visit);
            bounds[0] = *bound;
        } else {
            // The range already ends at its lowest key: one value holds them all.
            if (!below(lowest, bounds[1]))
                raiseListOverflow(lowest);
            automation::Args upTo = bounds;
            upTo[1] = lowest;
            const Variant part = m_listManager->callWith(m_listMethod, upTo);
            if (!part.isNothing())
                forEachInRange(part, upTo, visit);
            const std::optional<Variant> after = boundAfter(lowest);
            if (!after)
                raiseListOverflow(lowest);
            bounds[0] = *after;
        }
        listed = m_listManager->callWith(m_listMethod, bounds);
        if (listed.isNothing())
            return;
    }
}

Variant QelCopy::lowestReachableKey(Object& records, const Variant& first) const {
    Variant lowest = first;
    for (std::int32_t i = 1; i <= kListObjectLastIndex; ++i) {
        const Variant key = firstKeyOf(*listRecordAt(records, i));
        if (below(key, lowest))
            lowest = key;
    }
    return lowest;
}

ObjectPtr QelCopy::listRecords(const Variant& listed) const {
    const ListObject& list = *m_member.listObject;
    const ObjectPtr result = automation::requireObject(listed, m_member.copy.listMethod);
    return automation::requireObject(result->call(list.recordSet), list.recordSet);
}

ObjectPtr QelCopy::listRecordAt(Object& records, std::int32_t index) const {
    const ListObject& list = *m_member.listObject;
    return automation::requireObject(records.call(list.itemAt, static_cast<std::int16_t>(index)), list.itemAt);
}

// Visits a listing the index reaches whole and returns Empty; a larger one is
// left for the caller to split, its first key returned.
Variant QelCopy::visitPart(Object& records, const std::function<void(Object&)>& visit) const {
    const std::int64_t size = records.call(m_member.listObject->size).toInt64();
    if (size <= kListObjectReach) {
        for (std::int32_t i = 0; i < size; ++i)
            visit(*listRecordAt(records, i));
        return {};
    }
    const Variant first = firstKeyOf(*listRecordAt(records, 0));
    if (!m_listManager)
        raiseListOverflow(first);
    return first;
}

// Steps back from the last reachable record while the bound cut from its key
// would not lie above the given lowest key; a record of that key value ends
// the search: the bound cut from any key before it in byte order lies at or
// below it in the ERP's order too.
std::optional<Variant> QelCopy::splittingBound(Object& records, const Variant& lowest) const {
    for (std::int32_t i = kListObjectLastIndex; i > 0; --i) {
        const Variant key = firstKeyOf(*listRecordAt(records, i));
        if (!below(lowest, key))
            return std::nullopt;
        const Variant bound = cutBound(key);
        if (below(lowest, bound))
            return bound;
    }
    return std::nullopt;
}

// Every reachable record below the bound; those at or above it in the ERP's
// order, wherever the list put them, come with the next part.
void QelCopy::visitBelow(Object& records, const Variant& bound, const std::function<void(Object&)>& visit) const {
    for (std::int32_t i = 0; i <= kListObjectLastIndex; ++i) {
        const ObjectPtr record = listRecordAt(records, i);
        if (below(firstKeyOf(*record), bound))
            visit(*record);
    }
}

void QelCopy::raiseListOverflow(const Variant& key) const {
    automation::raise(automation::ErrorNumber::Overflow, m_member.errors.fullCopy.source,
                      "Overflow: the ERP lists more than " + std::to_string(kListObjectReach) + " " +
                          m_member.copy.name + " records under the key value '" + key.toString() +
                          "', more than the 16-bit index of its list object reaches");
}

ObjectPtr QelCopy::firstListed(const Variant& listed) const {
    if (!listed.isObject() || !listed.toObject())
        return nullptr;
    const ObjectPtr result = listed.toObject();
    if (const auto& list = m_member.listObject) {
        const ObjectPtr records = automation::requireObject(result->call(list->recordSet), list->recordSet);
        if (automation::CInt(records->call(list->size)) <= 0)
            return nullptr;
        return automation::requireObject(records->call(list->itemAt, std::int16_t{0}), list->itemAt);
    }
    if (!result->call("hasMoreElements").toBool())
        return nullptr;
    return automation::requireObject(result->call("nextElement"), "record");
}

ObjectPtr QelCopy::listedAgain(MirrorTable& local, Object& manager, Object& record) const {
    automation::Args bounds;
    for (const copyengine::Relisting& key : m_member.copy.relisting) {
        const Variant value = record.call(key.keyGetter);
        bounds.insert(bounds.end(), {value, value});
        bounds.insert(bounds.end(), key.trailingBounds.begin(), key.trailingBounds.end());
    }
    // An empty listing counts as no listing at all, whichever test the member
    // makes, rather than failing on a first record that is not there; so does
    // a record of other keys: a row is never filled from another record.
    ObjectPtr first = firstListed(manager.callWith(m_member.copy.listMethod, bounds));
    if (first && !sameKeys(local, local.keyRow(*first), local.keyRow(record)))
        first = nullptr;
    return first;
}

Row QelCopy::changedRow(MirrorTable& local, Object& manager, Object& record, std::int16_t company,
                        ObjectPtr* listedRecord) const {
    if (m_member.relist == Relist::None)
        return fill(local, record, true, company);
    // The audit record lacks the listed-only columns: list the record by its
    // key once more; without a listed record they keep what they hold.
    const ObjectPtr first = listedAgain(local, manager, record);
    if (listedRecord)
        *listedRecord = first;
    return first ? fill(local, *first, true, company) : fill(local, record, false, company);
}

copyengine::CopyMember QelCopy::preparedCopy(const std::string& busComponent, std::int16_t company) const {
    copyengine::CopyMember copy = m_member.copy;
    // Every element carries its keys as attributes.
    copy.exportedKeyText = [](std::string_view key) { return xmlCharacters(key); };
    if (m_member.preStep)
        m_member.preStep(m_engine, busComponent, company, copy);
    return copy;
}

void QelCopy::fullCopy(const std::string& table, const std::string& busComponent) {
    m_engine.InsertedCount = 0;
    ObjectPtr manager;
    try {
        const std::int16_t company = GetCompanyNumber(m_engine, busComponent);
        recoverLeftovers(company);
        const copyengine::CopyMember copy = preparedCopy(busComponent, company);
        if (m_member.beforeCopy)
            m_member.beforeCopy(m_engine, table, company);
        manager = CreateObject(copy.managerProgId);
        manager->call("Initialize", busComponent);
        // Taken before the listing and the audit margin back, so that a change
        // made while the ERP lists, or still being written when it lists, is
        // seen again by the next changed-only copy.
        m_engine.PendingLutm = fendrow::settledNow();
        const Variant listed = listWhole(*manager, copy);
        if (listed.isNothing()) {
            logUnlisted(copy, company);
            manager->call("Close");
            return;
        }
        MirrorTable local(*m_engine.DbConnection, copy, m_engine.DbPlatform, {"COMP"});
        if (m_member.writer)
            writeEachListed(local, listed, company);
        else
            replaceAllListed(local, listed, company);
        noteSelection(copy, company);
        m_engine.UpdateLastUpdateTime(table, m_engine.PendingLutm);
        m_engine.LogCounts(table, m_engine.InsertedCount, 0, 0);
        logNoExportFile(table, company);
        manager->call("Close");
    } catch (...) {
        failFullCopy(m_engine, manager, m_member.errors.fullCopy);
    }
}

// The member's own writer updates rows in place: the rows it does not see
// again are told apart by their mark and go at the end.
void QelCopy::writeEachListed(MirrorTable& local, const Variant& listed, std::int16_t company) {
    const std::string& name = local.member().dispatchName;
    if (writeAllListed(local, listed, company))
        return;
    if (m_member.marksWholeTable)
        m_engine.DbConnection->Execute("UPDATE " + name + " SET UPD_FLAG = 1");
    else
        m_engine.DbConnection->Execute("UPDATE " + name + " SET UPD_FLAG = 1 WHERE COMP = ?", {Variant(company)});
    forEachListed(listed, [&](Object& record) {
        if (!local.leavesOut(local.keyRow(record)))
            m_member.writer(m_engine, record, company, name, true);
    });
    // Every record written counts as inserted, whether its row existed or not.
    m_engine.InsertedCount += m_engine.UpdatedCount;
    m_engine.UpdatedCount = 0;
    m_engine.DbConnection->Execute("DELETE FROM " + name + " WHERE UPD_FLAG = 1");
}

// Where rows stream to the engine, the values the writer would write go into
// a scratch table of the session at once; then every row of a listed key
// takes its last record's values (whichever company held it), a key without
// a row gets one, and the rows of the company (or of the table) whose key was
// not listed go: the end state of the writer record by record and the sweep
// of the marked rows, in five statements. False where rows cannot stream.
bool QelCopy::writeAllListed(MirrorTable& local, const Variant& listed, std::int16_t company) {
    const std::string& table = local.member().dispatchName;
    if (!m_member.writerValues || m_member.writerColumns.empty() ||
        m_engine.DbConnection->engine() != db::Engine::PostgreSQL)
        return false;
    db::Connection& connection = *m_engine.DbConnection;
    const std::string stage = "copy_listed_" + table;
    connection.Execute("CREATE TEMP TABLE IF NOT EXISTS " + stage + " (LIKE " + table +
                       " INCLUDING DEFAULTS, copy_order BIGSERIAL) ON COMMIT DROP");
    db::BulkInsert rows(connection, stage, m_member.writerColumns, kRowsPerInsert);
    if (!rows.streams())
        return false;
    forEachListed(listed, [&](Object& record) {
        if (local.leavesOut(local.keyRow(record)))
            return;
        rows.add(m_member.writerValues(m_engine, record, company, table));
        ++m_engine.InsertedCount;  // every record written counts as inserted
    });
    rows.flush();
    const std::string& key = m_member.writerColumns.front();
    const auto sameKey = [&](const std::string& a, const std::string& b) { return a + "." + key + " = " + b + "." + key; };
    connection.Execute("DELETE FROM " + stage + " WHERE EXISTS (SELECT 1 FROM " + stage + " later WHERE " +
                       sameKey("later", stage) + " AND later.copy_order > " + stage + ".copy_order)");
    std::string sets, names;
    for (const std::string& column : m_member.writerColumns) {
        names += column + ", ";
        if (column != key)
            sets += column + " = " + stage + "." + column + ", ";
    }
    connection.Execute("UPDATE " + table + " SET " + sets + "UPD_FLAG = 0 FROM " + stage + " WHERE " +
                       sameKey(table, stage));
    connection.Execute("INSERT INTO " + table + " (" + names + "UPD_FLAG) SELECT " + names + "0 FROM " + stage +
                       " WHERE NOT EXISTS (SELECT 1 FROM " + table + " WHERE " + sameKey(table, stage) + ")");
    const std::string notListed =
        "NOT EXISTS (SELECT 1 FROM " + stage + " WHERE " + sameKey(stage, table) + ")";
    if (m_member.marksWholeTable)
        connection.Execute("DELETE FROM " + table + " WHERE " + notListed);
    else
        connection.Execute("DELETE FROM " + table + " WHERE COMP = ? AND " + notListed, {Variant(company)});
    m_engine.UpdatedCount = 0;
    return true;
}

// The rows the full copy replaces (the company's, or the whole table's where
// the member says so) go first; the listed rows are then written as into an
// empty table, and the rows of other companies holding a listed key give way.
// Marking every row and sweeping the marked ones after would end the same,
// at the cost of writing every row once more.
void QelCopy::replaceAllListed(MirrorTable& local, const Variant& listed, std::int16_t company) {
    if (m_member.marksWholeTable)
        local.clearAll();
    else
        local.clearRowsOf("COMP", Variant(company));
    if (m_member.listObject) {
        forEachListed(listed, [&](Object& record) {
            if (local.replace(fill(local, record, true, company)))
                ++m_engine.InsertedCount;
        });
    } else {
        // An enumeration is read on a thread of its own while the rows read before are written.
        const ObjectPtr elements = automation::requireObject(listed, m_member.copy.listMethod);
        copyengine::replaceListed(local, *elements, m_engine.InsertedCount,
                                  [&](Object& record) { return fill(local, record, true, company); });
    }
    local.flush();
}

void QelCopy::noteSelection(const copyengine::CopyMember& copy, std::int16_t company) {
    if (!m_member.companySelection)
        return;
    CompanySelection::note(*m_engine.DbConnection, copy.dispatchName, company, m_member.companySelection(copy));
    CompanySelection::forgetUnlisted(*m_engine.DbConnection, copy.dispatchName, company);
}

// The rows stay of the selection they were listed for; the first copy that
// finds the ERP listing nothing for the current one says so.
void QelCopy::logUnlisted(const copyengine::CopyMember& copy, std::int16_t company) {
    if (!m_member.companySelection)
        return;
    const std::string selection = m_member.companySelection(copy);
    if (!CompanySelection::noteUnlisted(*m_engine.DbConnection, copy.dispatchName, company, selection))
        return;
    m_engine.LogError(automation::Error(
        0, m_member.errors.fullCopy.source,
        "The ERP lists no " + copy.name + " records of company " + std::to_string(company) + " for '" + selection +
            "': the table keeps the rows of the selection copied before until the ERP lists some"));
}

bool QelCopy::selectionChanged(const copyengine::CopyMember& copy, std::int16_t company) {
    if (!m_member.companySelection)
        return false;
    const std::optional<std::string> stored = CompanySelection::stored(*m_engine.DbConnection, copy.dispatchName, company);
    // Rows copied before the selection was kept are taken to be of the current one.
    if (!stored) {
        noteSelection(copy, company);
        return false;
    }
    return *stored != m_member.companySelection(copy);
}

bool QelCopy::replaceCompanyRows(QelExport& xml, MirrorTable& local, Object& manager,
                                 const copyengine::CopyMember& copy, std::int16_t company, const std::string& table,
                                 const std::function<void()>& openExport) {
    db::Connection& connection = *m_engine.DbConnection;
    const std::string& name = copy.dispatchName;
    const Variant listed = listWhole(manager, copy);
    // As the full copy, which changes nothing then and leaves the last update
    // time; the next copy asks again, and the changes of the rows' own
    // selection made meanwhile stay in its window.
    if (listed.isNothing()) {
        logUnlisted(copy, company);
        return false;
    }
    openExport();
    connection.Execute("UPDATE " + name + " SET UPD_FLAG = 1 WHERE COMP = ?", {Variant(company)});
    forEachListed(listed, [&](Object& record) {
        const Row row = fill(local, record, true, company);
        if (local.leavesOut(row))
            return;
        const bool present = writeChanged(xml, local, row, table);
        ++(present ? m_engine.UpdatedCount : m_engine.InsertedCount);
    });
    settleQueued(local);
    const std::vector<std::string>& keys =
        m_member.deleteExportKeys.empty() ? m_member.exportKeys : m_member.deleteExportKeys;
    std::string columns;
    for (const std::string& key : keys)
        columns += (columns.empty() ? "" : ", ") + key;
    std::vector<std::vector<Variant>> gone;
    {
        db::Statement query(connection, "SELECT " + columns + " FROM " + name + " WHERE COMP = ? AND UPD_FLAG = 1");
        query.execute({Variant(company)});
        while (query.fetch()) {
            std::vector<Variant> values;
            for (std::size_t i = 0; i < keys.size(); ++i)
                values.push_back(query.value(i));
            gone.push_back(std::move(values));
        }
        query.closeCursor();
    }
    connection.Execute("DELETE FROM " + name + " WHERE COMP = ? AND UPD_FLAG = 1", {Variant(company)});
    for (const std::vector<Variant>& values : gone) {
        bool replaced = false;
        xml.addRecordNodetoXML(xml.XMLTableNode, DeleteInfotoXMLString(keys, values, "D", logger(), &replaced));
        if (replaced)
            logReplaced(table, keyText(values));
        ++m_engine.DeletedCount;
    }
    noteSelection(copy, company);
    return true;
}

// A consumer that only applies the files would miss what the full copy changed.
void QelCopy::logNoExportFile(const std::string& table, std::int16_t company) {
    m_engine.LogError(automation::Error(
        0, "QEL export " + table,
        "A full copy writes no export file: a consumer of the export of company " + std::to_string(company) +
            " loads the table " + table + " afresh from the local table before the next changed-only copy of it, "
            "and applies only the files that appear after that"));
}

void QelCopy::logReplaced(const std::string& table, const std::string& key) {
    m_engine.LogError(automation::Error(
        0, "QEL export " + table,
        "Characters XML cannot hold, or bytes that are not UTF-8, were written as '?' in the record " + key));
}

void QelCopy::recoverLeftovers(std::int16_t company) {
    if (exportOf(m_engine).recoverLeftovers(company))
        finishWithTransaction(m_engine);
}

void finishWithTransaction(fendrow::clsDataCopy& engine) {
    const std::shared_ptr<QelExport> document = engine.XMLExport;
    engine.BeforeCommit = [document] { document->beforeCommit(); };
    engine.AfterTransaction = [document](bool committed) { document->finish(committed); };
}

void QelCopy::exportDeleted(QelExport& xml, Object& record, const std::string& table) {
    std::vector<Variant> values;
    for (const std::string& getter : m_member.deleteGetters) {
        values.push_back(record.call(getter));
        if (m_member.deleteDatesAsText && values.back().isObject())
            values.back() = Variant(fendrow::clsDataCopy::JavaDateToText(values.back().toObject()));
    }
    const std::vector<std::string>& keys =
        m_member.deleteExportKeys.empty() ? m_member.exportKeys : m_member.deleteExportKeys;
    bool replaced = m_serviceCenterReplaced;
    const std::string text = DeleteInfotoXMLString(keys, values, "D", logger(), &replaced);
    if (replaced)
        logReplaced(table, keyText(values));
    xml.addRecordNodetoXML(xml.XMLTableNode, text);
}

void QelCopy::exportWritten(QelExport& xml, MirrorTable& local, const Row& row, const std::string& status,
                            const std::string& table) {
    bool replaced = m_serviceCenterReplaced;
    const std::string text = RecordsettoXMLString(m_member.exportKeys, local.storedRow(row), status, logger(), &replaced);
    if (replaced) {
        std::vector<Variant> keys;
        for (const std::string& key : m_member.copy.keys)
            keys.push_back(row.values[local.columnIndex(key)]);
        logReplaced(table, keyText(keys));
    }
    xml.addRecordNodetoXML(xml.XMLTableNode, text);
}

// The member's own writer: the status from the row as it was, the record
// listed again (the audit record when the listing has none), the element from
// the row as written.
void QelCopy::writeThroughWriter(QelExport& xml, MirrorTable& local, Object& manager, Object& record,
                                 std::int16_t company, const std::string& table) {
    const Row key = local.keyRow(record);
    const bool present = local.exists(key);
    const ObjectPtr listed = listedAgain(local, manager, record);
    m_member.writer(m_engine, listed ? *listed : record, company, m_member.copy.dispatchName, listed != nullptr);
    exportWritten(xml, local, key, present ? "M" : "I", table);
}

void QelCopy::readAheadFor(MirrorTable& local, const std::vector<copyengine::AuditChange>& batch,
                           std::int16_t company) {
    // The member's own writer writes behind the table's back: what was read
    // ahead of a key it wrote would no longer hold.
    if (!local.looksUpAhead() || m_member.writer)
        return;
    // What was read ahead for the batch before holds until its queued writes are done.
    settleQueued(local);
    std::vector<Row> keys;
    keys.reserve(batch.size());
    for (const copyengine::AuditChange& change : batch)
        keys.push_back(local.keyRow(*change.record));
    local.lookUpAhead(keys, {});
    readServiceCentersAhead(batch, company);
}

void QelCopy::removeChanged(QelExport& xml, MirrorTable& local, const ObjectPtr& record, const std::string& table) {
    const Row key = local.keyRow(*record);
    if (local.queues(key)) {
        local.queueRemove(key);
        exportLater(xml, [this, &xml, record, table] { exportDeleted(xml, *record, table); });
        return;
    }
    settleQueued(local);
    local.remove(key);
    exportDeleted(xml, *record, table);
}

bool QelCopy::writeChanged(QelExport& xml, MirrorTable& local, const Row& row, const std::string& table) {
    if (local.queues(row)) {
        const bool present = local.queueWrite(row);
        exportLater(xml, [this, &xml, &local, row, present, table] {
            exportWritten(xml, local, row, present ? "M" : "I", table);
        });
        return present;
    }
    settleQueued(local);
    const bool present = local.updateOrInsert(row);
    exportWritten(xml, local, row, present ? "M" : "I", table);
    return present;
}

void QelCopy::exportLater(QelExport& xml, std::function<void()> element) {
    // The element goes where the record's own would have gone, whenever it is written.
    const TableNode node = xml.XMLTableNode;
    const bool replaced = m_serviceCenterReplaced;
    m_pendingExports.push_back([this, &xml, node, replaced, element = std::move(element)] {
        xml.XMLTableNode = node;
        m_serviceCenterReplaced = replaced;
        element();
    });
}

void QelCopy::settleQueued(MirrorTable& local) {
    local.flushQueued(true);
    if (m_pendingExports.empty())
        return;
    QelExport& xml = exportOf(m_engine);
    const TableNode node = xml.XMLTableNode;
    const bool replaced = m_serviceCenterReplaced;
    for (const std::function<void()>& element : m_pendingExports)
        element();
    m_pendingExports.clear();
    xml.XMLTableNode = node;
    m_serviceCenterReplaced = replaced;
}

void QelCopy::readServiceCentersAhead(const std::vector<copyengine::AuditChange>& batch, std::int16_t company) {
    m_serviceCenters.clear();
    const std::string& getter = m_member.serviceCenterConfiguration;
    if (getter.empty())
        return;
    automation::Args codes;
    std::vector<std::string> asked;
    std::unordered_set<std::string> seen;
    for (const copyengine::AuditChange& change : batch) {
        std::string code = change.record->call(getter).toString();
        if (seen.insert(code).second) {
            codes.emplace_back(code);
            asked.push_back(std::move(code));
        }
    }
    const std::optional<db::ColumnArrays> arrays = db::columnArrays(codes, 1, asked.size());
    if (asked.empty() || !arrays || arrays->types != std::vector<std::string>{"varchar"})
        return;
    db::Connection& connection = *m_engine.DbConnection;
    try {
        // Read ahead only: where it fails, each record asks on its own and logs what it finds.
        db::Savepoint savepoint(connection);
        if (!m_serviceCentersQuery)
            m_serviceCentersQuery = connection.prepare(
                "SELECT a.n, c.CWOC FROM unnest(CAST(? AS varchar ARRAY)) WITH ORDINALITY AS a(k, n) "
                "JOIN CONFIGURATIONS c ON c.COMP = ? AND c.CCFG = a.k",
                db::ResultSize::Small);
        db::Statement& query = *m_serviceCentersQuery;
        query.execute({arrays->literals.front(), Variant(company)});
        std::vector<int> rows(asked.size(), 0);
        std::vector<Variant> found(asked.size());
        while (query.fetch()) {
            const std::size_t n = static_cast<std::size_t>(query.value(0).toInt32()) - 1;
            if (n >= asked.size())
                continue;
            ++rows[n];
            found[n] = query.value(1);
        }
        query.closeCursor();
        savepoint.release();
        // A configuration without a service center, or of several rows, is
        // left to the lookup of its own that says so in the log.
        for (std::size_t n = 0; n < asked.size(); ++n)
            if (rows[n] == 1 && !found[n].isNull())
                m_serviceCenters.emplace(asked[n], found[n].toString());
    } catch (...) {
        m_serviceCenters.clear();
    }
}

std::string QelCopy::serviceCenterOf(Object& record, std::int16_t company) {
    if (!m_serviceCenters.empty()) {
        const auto found = m_serviceCenters.find(record.call(m_member.serviceCenterConfiguration).toString());
        if (found != m_serviceCenters.end())
            return found->second;
    }
    return m_member.serviceCenterOf(m_engine, record, company);
}

void QelCopy::onlyChanged(const std::string& table, const std::string& busComponent) {
    m_engine.InsertedCount = 0;
    m_engine.UpdatedCount = 0;
    m_engine.DeletedCount = 0;
    const copyengine::ErrorTexts& texts = m_member.errors.changedCopy;
    try {
        const std::int16_t company = GetCompanyNumber(m_engine, busComponent);
        const copyengine::CopyMember copy = preparedCopy(busComponent, company);
        if (m_member.beforeCopy)
            m_member.beforeCopy(m_engine, table, company);
        const ObjectPtr manager = CreateObject(copy.managerProgId);
        manager->call("Initialize", busComponent);
        copyengine::AuditWindow window(m_host, copy, table, manager);
        const std::optional<DateTime> endLutm =
            window.end().isNull() ? std::nullopt : std::optional<DateTime>(window.end().toDate());

        QelExport& xml = exportOf(m_engine);
        recoverLeftovers(company);

        MirrorTable local(*m_engine.DbConnection, copy, m_engine.DbPlatform, {"COMP"});
        bool opened = false;
        const auto openExport = [&] {
            if (opened)
                return;
            xml.XMLTableNode = xml.QELInitializeXMLDocument(table, company);
            if (!xml.XMLTableNode)
                automation::raise(kExportUnavailable, m_member.errors.exportFailureSource, " Could not initialize XML");
            opened = true;
            finishWithTransaction(m_engine);
        };
        // The listing holds every change of the window that the new selection
        // takes in; the audit trail of the old one has nothing left to bring.
        const bool replacing = selectionChanged(copy, company);
        const bool unlisted = replacing && !replaceCompanyRows(xml, local, *manager, copy, company, table, openExport);
        ChangesAhead changes(
            window, [&](const std::vector<copyengine::AuditChange>& batch) { readAheadFor(local, batch, company); });
        while (!replacing && changes.next()) {
            openExport();
            Object& record = *changes.change().record;
            // A key its column cannot hold as it is: left out, as the full copy leaves it out.
            if (local.leavesOut(local.keyRow(record)))
                continue;
            std::string serviceCenter;
            m_serviceCenterReplaced = false;
            if (m_member.serviceCenterOf) {
                serviceCenter = serviceCenterOf(record, company);
                xmlCharacters(serviceCenter, &m_serviceCenterReplaced);
                xml.XMLTableNode = xml.GetServiceCenterNodeToUpdate(table, serviceCenter);
            }
            if (changes.change().deleted) {
                removeChanged(xml, local, changes.change().record, table);
                ++m_engine.DeletedCount;
                continue;
            }
            if (!changes.change().updated && !changes.change().inserted)
                continue;
            if (m_member.writer) {
                writeThroughWriter(xml, local, *manager, record, company, table);
                continue;
            }
            ObjectPtr listedRecord;
            const Row row = changedRow(local, *manager, record, company, &listedRecord);
            if (serviceCenter.empty() && listedRecord && m_member.listedServiceCenterOf) {
                const std::string listedCenter = m_member.listedServiceCenterOf(m_engine, *listedRecord, company);
                xmlCharacters(listedCenter, &m_serviceCenterReplaced);
                xml.XMLTableNode = xml.GetServiceCenterNodeToUpdate(table, listedCenter);
            }
            const bool present = writeChanged(xml, local, row, table);
            ++(present ? m_engine.UpdatedCount : m_engine.InsertedCount);
        }
        settleQueued(local);
        if (opened)
            xml.SaveAndCloseXMLDocument(false);
        if (endLutm && !unlisted) {
            m_engine.PendingLutm = *endLutm;
            m_engine.UpdateLastUpdateTime(table, *endLutm);
        }
        m_engine.LogCounts(table, m_engine.InsertedCount, m_engine.UpdatedCount, m_engine.DeletedCount);
    } catch (...) {
        const automation::Error error = automation::currentError();
        m_engine.LogError(error);
        if (m_engine.WorkRecordset && m_engine.WorkRecordset->State() == db::ObjectState::Open)
            m_engine.WorkRecordset->Close();
        automation::raiseAgainPlus100(error, texts.source, texts.description);
    }
}

}  // namespace qel
