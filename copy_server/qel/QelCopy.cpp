#include "copy_server/qel/QelCopy.h"

#include "common/automation/Error.h"
#include "common/db/Statement.h"
#include "copy_server/modDeclarations.h"
#include "copy_server/suite/SuiteCopy.h"

namespace qel {

using automation::CreateObject;
using automation::DateTime;
using automation::Object;
using automation::ObjectPtr;
using automation::Variant;
using suite::MirrorTable;
using suite::Row;

namespace {

constexpr std::int32_t kExportUnavailable = 2030;
constexpr const char* kDirectoryMoniker = "java:com.quarnet.services.directory.DirectoryServiceProvider";

std::optional<DateTime> storedLutm(fendrow::clsDataCopy& engine, const std::string& table) {
    db::Statement query(*engine.DbConnection, "SELECT lutm FROM tstables WHERE tablename = ?");
    query.execute({Variant(fendrow::storedTableName(table))});
    std::optional<DateTime> lutm;
    if (query.fetch() && !query.value(0).isNull())
        lutm = query.value(0).toDate();
    query.closeCursor();
    return lutm;
}

std::string keyText(const std::vector<Variant>& values) {
    std::string text;
    for (const Variant& value : values)
        text += (text.empty() ? "" : ", ") + exportText(value);
    return text;
}

}  // namespace

std::int16_t GetCompanyNumber(fendrow::clsDataCopy& engine, const std::string& busComponent) {
    try {
        const ObjectPtr provider = automation::GetObject(kDirectoryMoniker);
        const ObjectPtr service = automation::requireObject(provider->call("getDirectoryService"), "directory service");
        const ObjectPtr component =
            automation::requireObject(service->call("retrieveBusComponent", busComponent), "bus component");
        const Variant number = component->call("getAttributeValue", "companynumber");
        return automation::CInt(Variant(automation::CLng(number)));
    } catch (...) {
        const automation::Error error = automation::currentError();
        engine.LogError(error);
        automation::raiseAgainPlus100(error, "QEL - Get Company Number",
                                      " Company number of the component could not not retrieved.");
    }
}

QelExport& exportOf(fendrow::clsDataCopy& engine) {
    if (!engine.XMLExport)
        engine.XMLExport = std::make_shared<QelExport>(
            fendrow::g_WebDirectory, fendrow::g_MasterDataDirectory, fendrow::g_AllQELMode,
            [&engine](const automation::Error& error) { engine.LogError(error); });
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
    const ObjectPtr result = automation::requireObject(listed, m_member.copy.listMethod);
    if (const auto& list = m_member.listObject) {
        const ObjectPtr records = automation::requireObject(result->call(list->recordSet), list->recordSet);
        // The record set counts and indexes its records as 16-bit integers.
        const std::int16_t size = automation::CInt(records->call(list->size));
        for (std::int16_t i = 0; i < size; ++i)
            visit(*automation::requireObject(records->call(list->itemAt, i), list->itemAt));
        return;
    }
    while (result->call("hasMoreElements").toBool())
        visit(*automation::requireObject(result->call("nextElement"), "record"));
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

Row QelCopy::changedRow(MirrorTable& local, Object& manager, Object& record, std::int16_t company) const {
    if (m_member.relist == Relist::None)
        return fill(local, record, true, company);
    // The audit record lacks the listed-only columns: list the record by its
    // key once more; without a listed record they keep what they hold.
    automation::Args bounds;
    for (const suite::Relisting& key : m_member.copy.relisting) {
        const Variant value = record.call(key.keyGetter);
        bounds.insert(bounds.end(), {value, value});
        bounds.insert(bounds.end(), key.trailingBounds.begin(), key.trailingBounds.end());
    }
    const Variant listed = manager.callWith(m_member.copy.listMethod, bounds);
    // An empty listing counts as no listing at all, whichever test the member
    // makes, rather than failing on a first record that is not there.
    const ObjectPtr first = firstListed(listed);
    return first ? fill(local, *first, true, company) : fill(local, record, false, company);
}

void QelCopy::fullCopy(const std::string& table, const std::string& busComponent) {
    m_engine.InsertedCount = 0;
    ObjectPtr manager;
    try {
        const std::int16_t company = GetCompanyNumber(m_engine, busComponent);
        if (m_member.beforeCopy)
            m_member.beforeCopy(m_engine, table, company);
        manager = CreateObject(m_member.copy.managerProgId);
        manager->call("Initialize", busComponent);
        // Taken before the listing, so that a change made while the ERP lists
        // is seen again by the next changed-only copy.
        m_engine.PendingLutm = DateTime::now();
        automation::Args bounds = m_member.copy.listBounds;
        const Variant listed = manager->callWith(m_member.copy.listMethod, bounds);
        if (listed.isNothing()) {
            manager->call("Close");
            return;
        }
        MirrorTable local(*m_engine.DbConnection, m_member.copy, m_engine.DbPlatform, {"COMP"});
        const std::string& name = m_member.copy.dispatchName;
        if (m_member.marksWholeTable)
            m_engine.DbConnection->Execute("UPDATE " + name + " SET UPD_FLAG = 1");
        else
            m_engine.DbConnection->Execute("UPDATE " + name + " SET UPD_FLAG = 1 WHERE COMP = ?", {Variant(company)});
        forEachListed(listed, [&](Object& record) {
            // The row of any company with the listed key gives way.
            local.replace(fill(local, record, true, company));
            ++m_engine.InsertedCount;
        });
        local.flush();
        m_engine.DbConnection->Execute("DELETE FROM " + name + " WHERE UPD_FLAG = 1");
        m_engine.UpdateLastUpdateTime(table, m_engine.PendingLutm);
        m_engine.LogCounts(table, m_engine.InsertedCount, 0, 0);
        manager->call("Close");
    } catch (...) {
        const automation::Error error = automation::currentError();
        m_engine.LogError(error);
        m_engine.CancelAndCloseWorkRecordset();
        suite::closeQuietly(manager);
        automation::raiseAgainPlus100(error, m_member.errors.fullCopy.source, m_member.errors.fullCopy.description);
    }
}

void QelCopy::logReplaced(const std::string& table, const std::string& key) {
    m_engine.LogError(automation::Error(0, "QEL export " + table,
                                        "Characters XML cannot hold were written as '?' in the record " + key));
}

void QelCopy::exportDeleted(QelExport& xml, Object& record, const std::string& table) {
    std::vector<Variant> values;
    for (const std::string& getter : m_member.deleteGetters)
        values.push_back(record.call(getter));
    bool replaced = false;
    const std::string text = DeleteInfotoXMLString(m_member.exportKeys, values, "D", logger(), &replaced);
    if (replaced)
        logReplaced(table, keyText(values));
    xml.addRecordNodetoXML(xml.XMLTableNode, text);
}

void QelCopy::exportWritten(QelExport& xml, MirrorTable& local, const Row& row, const std::string& status,
                            const std::string& table) {
    bool replaced = false;
    const std::string text = RecordsettoXMLString(m_member.exportKeys, local.storedRow(row), status, logger(), &replaced);
    if (replaced) {
        std::vector<Variant> keys;
        for (const std::string& key : m_member.copy.keys)
            keys.push_back(row.values[local.columnIndex(key)]);
        logReplaced(table, keyText(keys));
    }
    xml.addRecordNodetoXML(xml.XMLTableNode, text);
}

void QelCopy::onlyChanged(const std::string& table, const std::string& busComponent) {
    m_engine.InsertedCount = 0;
    m_engine.UpdatedCount = 0;
    m_engine.DeletedCount = 0;
    const suite::ErrorTexts& texts = m_member.errors.changedCopy;
    try {
        const std::int16_t company = GetCompanyNumber(m_engine, busComponent);
        if (m_member.beforeCopy)
            m_member.beforeCopy(m_engine, table, company);
        const ObjectPtr manager = CreateObject(m_member.copy.managerProgId);
        manager->call("Initialize", busComponent);
        const std::optional<DateTime> startLutm = storedLutm(m_engine, table);
        suite::AuditWindow window(m_host, m_member.copy, table, manager);
        const std::optional<DateTime> endLutm =
            window.end().isNull() ? std::nullopt : std::optional<DateTime>(window.end().toDate());

        QelExport& xml = exportOf(m_engine);
        // Under this table's guard: the files an earlier copy of it left between its commit and the rename.
        recoverLeftoverFiles(xml.folderOf(company), table, startLutm);
        if (!xml.allTables())
            xml.setPendingLutm(endLutm);

        MirrorTable local(*m_engine.DbConnection, m_member.copy, m_engine.DbPlatform, {"COMP"});
        bool opened = false;
        while (window.next()) {
            if (!opened) {
                xml.XMLTableNode = xml.QELInitializeXMLDocument(table, company);
                if (!xml.XMLTableNode)
                    automation::raise(kExportUnavailable, m_member.errors.exportFailureSource,
                                      " Could not initialize XML");
                opened = true;
            }
            Object& record = window.record();
            if (m_member.serviceCenterOf)
                xml.XMLTableNode =
                    xml.GetServiceCenterNodeToUpdate(table, m_member.serviceCenterOf(m_engine, record, company));
            if (window.isDeleted()) {
                local.remove(local.keyRow(record));
                exportDeleted(xml, record, table);
                ++m_engine.DeletedCount;
                continue;
            }
            if (!window.isUpdated() && !window.isInserted())
                continue;
            const Row row = changedRow(local, *manager, record, company);
            const bool present = local.exists(row);
            suite::writeChanged(m_host, local, row, present);
            exportWritten(xml, local, row, present ? "M" : "I", table);
        }
        if (opened)
            xml.SaveAndCloseXMLDocument(false);
        if (endLutm) {
            m_engine.PendingLutm = *endLutm;
            // The run of all tables moves every lutm only after its one file is saved.
            if (xml.allTables())
                xml.pendingLutms.push_back({table, startLutm, *endLutm});
            else
                m_engine.UpdateLastUpdateTime(table, *endLutm);
        }
        m_engine.LogCounts(table, m_engine.InsertedCount, m_engine.UpdatedCount, m_engine.DeletedCount);
        if (opened && !xml.allTables()) {
            const std::shared_ptr<QelExport> document = m_engine.XMLExport;
            m_engine.AfterTransaction = [document](bool committed) { document->finish(committed); };
        }
    } catch (...) {
        const automation::Error error = automation::currentError();
        m_engine.LogError(error);
        if (m_engine.WorkRecordset && m_engine.WorkRecordset->State() == db::ObjectState::Open)
            m_engine.WorkRecordset->Close();
        automation::raiseAgainPlus100(error, texts.source, texts.description);
    }
}

}  // namespace qel
