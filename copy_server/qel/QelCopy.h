#pragma once

#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/automation/Object.h"
#include "common/db/Statement.h"
#include "copy_server/clsDataCopy.h"
#include "copy_server/engine/CopyRoutines.h"
#include "copy_server/engine/DataCopyHost.h"
#include "copy_server/engine/MirrorTable.h"
#include "copy_server/qel/QelExport.h"
#include "copy_server/qel/QelMember.h"

namespace qel {

// The copy routine of the Qel family, run for one member: the entry, the
// full copy (the company's rows replaced by the listed records, whose keys
// other companies' rows give up) and the changed-only copy (the ERP
// audit trail since the table's last update time, every applied change
// written into the Qel export). Each copy runs inside the engine's
// transaction; the export file is named for good only once it commits.
class QelCopy {
public:
    QelCopy(fendrow::clsDataCopy& engine, const QelMember& member);

    void entry(const std::string& table, const std::string& busComponent, std::int16_t syncMethod);
    void fullCopy(const std::string& table, const std::string& busComponent);
    void onlyChanged(const std::string& table, const std::string& busComponent);

private:
    // FillQEL<word>Record: the member's columns, then COMP; `listed` false
    // leaves the columns only a listed record carries alone.
    copyengine::Row fill(copyengine::MirrorTable& local, automation::Object& record, bool listed,
                         std::int16_t company) const;
    // The row of a changed record; `listedRecord` receives the re-listed
    // record it was filled from, if any.
    copyengine::Row changedRow(copyengine::MirrorTable& local, automation::Object& manager, automation::Object& record,
                               std::int16_t company, automation::ObjectPtr* listedRecord = nullptr) const;
    void exportDeleted(QelExport& xml, automation::Object& record, const std::string& table);
    // The company's selection noted after a full copy; whether a changed-only
    // copy finds it changed (a first copy that finds none notes it).
    void noteSelection(const copyengine::CopyMember& copy, std::int16_t company);
    bool selectionChanged(const copyengine::CopyMember& copy, std::int16_t company);
    void logUnlisted(const copyengine::CopyMember& copy, std::int16_t company);
    // The changed-only copy after a change of selection: the company's rows
    // become the listed ones, as after a full copy, and the export carries
    // each written row ("I" or "M") and each removed one ("D"), in the
    // document `openExport` opens once the ERP answered the listing.
    // False when the ERP listed nothing for the selection: the rows stay.
    bool replaceCompanyRows(QelExport& xml, copyengine::MirrorTable& local, automation::Object& manager,
                            const copyengine::CopyMember& copy, std::int16_t company, const std::string& table,
                            const std::function<void()>& openExport);
    void exportWritten(QelExport& xml, copyengine::MirrorTable& local, const copyengine::Row& row,
                       const std::string& status, const std::string& table);
    void logNoExportFile(const std::string& table, std::int16_t company);
    void logReplaced(const std::string& table, const std::string& keyText);
    // Under this table's guard, before anything moves its lutm: the export
    // files jobs left between a commit and the file's final name.
    void recoverLeftovers(std::int16_t company);
    // The records of a listing (an enumeration or a list object), in order.
    void forEachListed(const automation::Variant& listed, const std::function<void(automation::Object&)>& visit) const;
    // The whole listing of the member with these bounds, kept so that a list
    // object too large for its 16-bit index can be listed again in parts.
    automation::Variant listWhole(automation::Object& manager, const copyengine::CopyMember& copy);
    // A list object's records, listed again from a later first key value
    // wherever the index cannot reach the last one.
    void forEachInParts(automation::Variant listed, const std::function<void(automation::Object&)>& visit) const;
    void forEachInRange(automation::Variant listed, automation::Args bounds,
                        const std::function<void(automation::Object&)>& visit) const;
    automation::Variant lowestReachableKey(automation::Object& records, const automation::Variant& first) const;
    automation::ObjectPtr listRecords(const automation::Variant& listed) const;
    automation::ObjectPtr listRecordAt(automation::Object& records, std::int32_t index) const;
    automation::Variant visitPart(automation::Object& records,
                                  const std::function<void(automation::Object&)>& visit) const;
    std::optional<automation::Variant> splittingBound(automation::Object& records,
                                                      const automation::Variant& lowest) const;
    void visitBelow(automation::Object& records, const automation::Variant& bound,
                    const std::function<void(automation::Object&)>& visit) const;
    [[noreturn]] void raiseListOverflow(const automation::Variant& key) const;
    automation::Variant firstKeyOf(automation::Object& record) const;
    // The first record of a listing; nullptr for Nothing or an empty listing.
    automation::ObjectPtr firstListed(const automation::Variant& listed) const;
    // The member's copy values with the pre-step's bounds for this company.
    copyengine::CopyMember preparedCopy(const std::string& busComponent, std::int16_t company) const;
    // The record's current ERP record, listed again by its key; nullptr when the
    // listing has none or answers a record of other keys.
    automation::ObjectPtr listedAgain(copyengine::MirrorTable& local, automation::Object& manager,
                                      automation::Object& record) const;
    void writeThroughWriter(QelExport& xml, copyengine::MirrorTable& local, automation::Object& manager,
                            automation::Object& record, std::int16_t company, const std::string& table);
    QelExport::Logger logger();
    // On PostgreSQL, before a batch of audit entries is applied: whether
    // their keys have local rows, and the service centers of their configurations.
    void readAheadFor(copyengine::MirrorTable& local, const std::vector<copyengine::AuditChange>& batch,
                      std::int16_t company);
    void readServiceCentersAhead(const std::vector<copyengine::AuditChange>& batch, std::int16_t company);
    // A changed record's removal and write: on PostgreSQL, for keys read
    // ahead, they wait for the batch's few statements, and so does their
    // export element (the elements keep their order). Returns whether the write updated.
    void removeChanged(QelExport& xml, copyengine::MirrorTable& local, const automation::ObjectPtr& record,
                       const std::string& table);
    bool writeChanged(QelExport& xml, copyengine::MirrorTable& local, const copyengine::Row& row,
                      const std::string& table);
    void exportLater(QelExport& xml, std::function<void()> element);
    // Writes what waits and adds the export elements that wait for it.
    void settleQueued(copyengine::MirrorTable& local);
    // The member's service center of a record, from the batch's read where it has it.
    std::string serviceCenterOf(automation::Object& record, std::int16_t company);
    // The two ways a full copy writes the listed records.
    void writeEachListed(copyengine::MirrorTable& local, const automation::Variant& listed, std::int16_t company);
    bool writeAllListed(copyengine::MirrorTable& local, const automation::Variant& listed, std::int16_t company);
    void replaceAllListed(copyengine::MirrorTable& local, const automation::Variant& listed, std::int16_t company);

    fendrow::clsDataCopy& m_engine;
    copyengine::DataCopyHost m_host;
    const QelMember& m_member;
    // The current record's service center had characters XML cannot hold.
    bool m_serviceCenterReplaced = false;
    // The service centers read ahead for the current batch, by configuration code.
    std::unordered_map<std::string, std::string> m_serviceCenters;
    std::unique_ptr<db::Statement> m_serviceCentersQuery;
    std::vector<std::function<void()>> m_pendingExports;
    automation::Object* m_listManager = nullptr;
    automation::Args m_listBounds;
    std::string m_listMethod;
};

// The ERP company number of a bus component (16-bit; a larger number is an
// overflow). Logged and raised again + 100 under "QEL - Get Company Number".
std::int16_t GetCompanyNumber(fendrow::clsDataCopy& engine, const std::string& busComponent);

// The handler of a failed full copy, inside its catch: logs the error, gives
// up the work recordset and the manager, and raises it again + 100 with the texts.
[[noreturn]] void failFullCopy(fendrow::clsDataCopy& engine, const automation::ObjectPtr& manager,
                               const copyengine::ErrorTexts& texts);

// The table's last update time as tstables holds it; none for a table without a row.
std::optional<automation::DateTime> storedLutm(fendrow::clsDataCopy& engine, const std::string& table);

// The service center (CWOC) of a configuration in the local table
// "configurations" for the company; "" when there is none, with an error
// record in the table's log. Never raises.
std::string getObjServiceCenter(fendrow::clsDataCopy& engine, const std::string& configuration,
                                std::int16_t company);

// The export document of the engine's job, made on first use from the
// export directories the engine read.
QelExport& exportOf(fendrow::clsDataCopy& engine);

// The export document writes the copy's elements right before the copy's
// transaction commits, and learns whether it did.
void finishWithTransaction(fendrow::clsDataCopy& engine);

}  // namespace qel
