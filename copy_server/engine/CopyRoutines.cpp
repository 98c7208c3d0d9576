#include "copy_server/engine/CopyRoutines.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include "common/automation/DateTime.h"
#include "common/automation/Error.h"
#include "copy_server/engine/RowPipe.h"
#include "copy_server/engine/StopRequest.h"

namespace copyengine {

using automation::Args;
using automation::CreateObject;
using automation::DateTime;
using automation::Object;
using automation::ObjectPtr;
using automation::Variant;

void closeQuietly(const ObjectPtr& manager) {
    if (!manager)
        return;
    try {
        manager->call("Close");
    } catch (...) {
    }
}

// Instants are compared, not wall clocks: around a daylight-saving change a
// later instant can show an earlier local time.
AuditWindowBounds auditWindowBounds(CopyHost& host, const std::string& table, const std::string& source) {
    const ObjectPtr stored = host.lastUpdateJavaDate(table);
    const DateTime settled = host.settledUtc();
    const Variant settledLocal(DateTime::fromUtc(settled));
    const DateTime start = DateTime::fromSeconds(
        static_cast<std::int64_t>(std::floor(stored->call("getTime").toDouble() / 1000.0)));
    if (!(settled < start))
        return {stored, host.javaDateAt(settled), settledLocal};
    // A last update time ahead of the settled instant: the margin was raised,
    // or the clock went back, by how much and when nothing tells, so a change
    // made since the earlier copy can bear any time up to now. (Further ahead
    // than the margin reaches, the job makes the copy a full one instead.) The
    // window reaches back over the whole audit trail, up to the stored time
    // (what earlier copies read is read again, which is harmless), and the
    // last update time goes back to the settled instant.
    host.logError(automation::Error(
        0, source.empty() ? table : source,
        "The last update time of " + table + ", " + DateTime::fromUtc(start).toText() +
            ", lies after this copy's settled time " + settledLocal.toDate().toText() +
            ": the whole audit trail is read, so that none an earlier copy left unread is missed"));
    return {host.javaDateAt(DateTime::fromSeconds(0)), stored, settledLocal};
}

AuditWindow::AuditWindow(CopyHost& host, const CopyMember& member, const std::string& table,
                         const ObjectPtr& manager) {
    const ObjectPtr record = CreateObject(member.recordProgId);
    const ObjectPtr criteria = CreateObject("audit.auditCriteria");
    const ObjectPtr period = CreateObject("audit.period");
    std::vector<ObjectPtr> parameters;
    for (std::size_t i = 0; i < member.auditParameters.size(); ++i)
        parameters.push_back(CreateObject("audit.Parameter"));
    m_reader = CreateObject("audit.AuditReader");
    m_status = CreateObject("audit.RecordStatus");

    const AuditWindowBounds window = auditWindowBounds(host, table, member.changedCopyError.source);
    m_end = window.lutm;
    period->call("setFrom", window.from);
    period->call("setTo", window.to);
    criteria->call("setPeriod", period);
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const AuditParameter& p = member.auditParameters[i];
        parameters[i]->call("setFieldName", p.field);
        parameters[i]->call("setFrom", p.from);
        parameters[i]->call("setTo", p.to);
    }
    for (const ObjectPtr& parameter : parameters)
        criteria->call("addParameter", parameter);
    for (const std::string& field : member.auditOutputFields)
        criteria->call("addOutputField", field);
    m_reader->call("Initialize", manager, record, criteria);
}

bool AuditWindow::next() {
    stoprequest::raiseIfRequested();
    if (!m_reader->call("hasMoreElements").toBool())
        return false;
    m_entry = automation::requireObject(m_reader->call("nextElement"), "audit entry");
    const Variant tuple = m_entry->call("getTuple");
    m_record = automation::requireObject(m_reader->call("getCurrentObject", tuple), "audit record");
    return true;
}

bool AuditWindow::isDeleted() { return m_status->call("isDeleted", m_entry).toBool(); }
bool AuditWindow::isUpdated() { return m_status->call("isUpdated", m_entry).toBool(); }
bool AuditWindow::isInserted() { return m_status->call("isInserted", m_entry).toBool(); }

void runWithManager(CopyHost& host, const std::string& managerProgId, const std::string& busComponent,
                    const ErrorTexts& texts, const std::function<void(Object& manager)>& body) {
    ObjectPtr manager;
    try {
        manager = CreateObject(managerProgId);
        manager->call("Initialize", busComponent);
        body(*manager);
    } catch (...) {
        const automation::Error error = automation::currentError();
        host.logError(error);
        closeQuietly(manager);
        automation::raiseAgainPlus100(error, texts.source, texts.description);
    }
}

namespace {

constexpr std::size_t kRowsPerHandOver = 256;

// The reading side of a full copy: every listed record filled as a row, the
// rows handed over a batch at a time; a failure ends the pipe with it.
void readListed(const MirrorTable& local, Object& elements, const FillListed& fill, RowPipe& pipe) {
    try {
        std::vector<Row> batch;
        while (elements.call("hasMoreElements").toBool()) {
            stoprequest::raiseIfRequested();
            const ObjectPtr record = automation::requireObject(elements.call("nextElement"), "record");
            batch.push_back(fill ? fill(*record) : local.fill(*record, true));
            if (batch.size() < kRowsPerHandOver)
                continue;
            if (!pipe.push(std::move(batch)))
                return;
            batch.clear();
        }
        if (!batch.empty() && !pipe.push(std::move(batch)))
            return;
        pipe.finish();
    } catch (...) {
        pipe.finish(std::current_exception());
    }
}

}  // namespace

// The ERP is read on a thread of its own while this one writes the rows read
// before, so that neither waits for the other. Only the reader touches the
// listing and the ERP objects, only this thread the database.
void replaceListed(MirrorTable& local, Object& elements, std::int32_t& inserted, const FillListed& fill) {
    RowPipe pipe;
    std::thread reader([&] { readListed(local, elements, fill, pipe); });
    try {
        while (const std::optional<std::vector<Row>> batch = pipe.pop()) {
            for (const Row& row : *batch)
                if (local.replace(row))
                    ++inserted;
        }
    } catch (...) {
        pipe.cancel();
        reader.join();
        throw;
    }
    reader.join();
}

void finishFullCopy(CopyHost& host, const std::string& table, MirrorTable& local, bool recordsFullSync) {
    local.flush();
    if (recordsFullSync) {
        host.clearAuditTable(table);
        host.finishFullSync(table);
    }
    host.updateLastUpdateTime(table, host.pendingLutm());
    host.logCounts(table, host.insertedCount(), 0, 0);
}

std::vector<AuditChange> readAhead(AuditWindow& window) {
    std::vector<AuditChange> changes;
    while (changes.size() < kReadAhead && window.next()) {
        AuditChange change{window.recordPointer()};
        change.deleted = window.isDeleted();
        if (!change.deleted) {
            change.updated = window.isUpdated();
            change.inserted = !change.updated && window.isInserted();
        }
        changes.push_back(std::move(change));
    }
    return changes;
}

void runChangedCopy(CopyHost& host, const CopyMember& member, const std::string& table,
                    const std::string& busComponent, const DeletedHandler& onDeleted,
                    const ChangedHandler& onChanged, const ChangedCopyNeeds& needs) {
    host.insertedCount() = 0;
    host.updatedCount() = 0;
    host.deletedCount() = 0;
    runLogged(host, member.changedCopyError, [&] {
        const ObjectPtr manager = CreateObject(member.managerProgId);
        manager->call("Initialize", busComponent);
        AuditWindow window(host, member, table, manager);
        MirrorTable local(host.connection(), member, host.platform());
        for (std::vector<AuditChange> changes = readAhead(window); !changes.empty(); changes = readAhead(window)) {
            std::vector<Row> keys;
            for (const AuditChange& change : changes)
                keys.push_back(local.keyRow(*change.record));
            if (local.looksUpAhead())
                local.lookUpAhead(keys, needs.lookups);
            for (std::size_t i = 0; i < changes.size(); ++i) {
                const AuditChange& change = changes[i];
                // A key its column cannot hold as it is: left out, as the full copy leaves it out.
                if (local.leavesOut(keys[i]))
                    continue;
                if (needs.settle && (change.deleted || change.updated || change.inserted)) {
                    needs.settle(local, *manager, *change.record);
                } else if (change.deleted) {
                    onDeleted(local, *change.record);
                    ++host.deletedCount();
                } else if (change.updated || change.inserted) {
                    onChanged(local, *manager, *change.record, change.updated);
                }
            }
            local.flushQueued();
        }
        if (needs.finish)
            needs.finish();
        advanceLastUpdate(host, table, window.end());
        host.logCounts(table, host.insertedCount(), host.updatedCount(), host.deletedCount());
    });
}

void writeChanged(CopyHost& host, MirrorTable& local, const Row& row, bool present) {
    // A key read ahead waits for the batch's few statements.
    if (local.queues(row)) {
        local.queueWrite(row, present);
        ++(present ? host.updatedCount() : host.insertedCount());
        return;
    }
    if (present) {
        local.update(row);
        ++host.updatedCount();
    } else {
        local.insert(row);
        ++host.insertedCount();
    }
}

Row relistedRow(MirrorTable& local, const Variant& listed, Object& auditRecord) {
    if (const ObjectPtr elements = listed.isObject() ? listed.toObject() : nullptr) {
        if (elements->call("hasMoreElements").toBool()) {
            const Variant element = elements->call("nextElement");
            if (const ObjectPtr record = element.isObject() ? element.toObject() : nullptr)
                return local.fill(*record, true);
        }
    }
    return local.fill(auditRecord, false);
}

void advanceLastUpdate(CopyHost& host, const std::string& table, const Variant& end) {
    if (end.isNull())
        return;
    host.setPendingLutm(end.toDate());
    host.updateLastUpdateTime(table, host.pendingLutm());
}

}  // namespace copyengine
