#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/automation/Object.h"
#include "copy_server/engine/CopyHost.h"
#include "copy_server/engine/CopyMember.h"
#include "copy_server/engine/MirrorTable.h"

namespace copyengine {

// The audit window of a changed-only copy of `table`: from its last update
// time to the clock less the audit margin, so that the ERP's changes whose
// transactions may still be open are left to the next window. `lutm` is the
// last update time the window leaves: the settled instant in local time.
// A last update time after the settled instant was left ahead by an earlier
// copy (at most an hour, by a copy just after the clock jumped forward), or
// the margin was raised: the window then starts an hour before the settled
// instant, which covers whatever that copy left unread, and `source` logs it.
struct AuditWindowBounds {
    automation::ObjectPtr from;
    automation::ObjectPtr to;
    automation::Variant lutm;
};
AuditWindowBounds auditWindowBounds(CopyHost& host, const std::string& table, const std::string& source);

// The audit reader of a changed-only copy, set up from a member's audit
// parameters and output fields over the window from the table's last update
// time to the end auditWindowBounds() gives. Shared by the generic and the hand-written
// changed-only copies.
class AuditWindow {
public:
    AuditWindow(CopyHost& host, const CopyMember& member, const std::string& table,
                const automation::ObjectPtr& manager);

    // Advances to the next audit entry; false at the end.
    bool next();
    automation::Object& record() { return *m_record; }
    const automation::ObjectPtr& recordPointer() const { return m_record; }
    bool isDeleted();
    bool isUpdated();
    bool isInserted();
    // The window's end as a local date; Null when it cannot be converted.
    const automation::Variant& end() const { return m_end; }

private:
    automation::ObjectPtr m_reader;
    automation::ObjectPtr m_status;
    automation::ObjectPtr m_entry;
    automation::ObjectPtr m_record;
    automation::Variant m_end;
};

// Audit entries read ahead, so that their keys' local rows are read together.
inline constexpr std::size_t kReadAhead = 200;

// One audit entry read ahead: its record and what kind of change it is.
struct AuditChange {
    automation::ObjectPtr record;
    bool deleted = false;
    bool updated = false;
    bool inserted = false;
};

// The window's next entries, up to kReadAhead; empty at its end.
std::vector<AuditChange> readAhead(AuditWindow& window);

// Calls `body`; an error is logged and raised again with number + 100 and the
// given texts (the error handler every copy of the family has).
template <class Body>
void runLogged(CopyHost& host, const ErrorTexts& texts, Body&& body) {
    try {
        body();
    } catch (...) {
        const automation::Error error = automation::currentError();
        host.logError(error);
        automation::raiseAgainPlus100(error, texts.source, texts.description);
    }
}

// Closes a manager without letting a failure of Close hide the error at hand.
void closeQuietly(const automation::ObjectPtr& manager);

// Creates the manager, initialises it for the business component and calls
// `body` with it; `body` closes it. An error is logged, the manager closed
// quietly and the error raised again with number + 100 and the given texts.
void runWithManager(CopyHost& host, const std::string& managerProgId, const std::string& busComponent,
                    const ErrorTexts& texts, const std::function<void(automation::Object& manager)>& body);

// The row of a listed record where the member's own fill is not all of it;
// runs on the reading thread, so it touches no database.
using FillListed = std::function<Row(automation::Object& record)>;
// Writes every record of a listing as a row of a full copy, counting each.
void replaceListed(MirrorTable& local, automation::Object& elements, std::int32_t& inserted,
                   const FillListed& fill = nullptr);

// Ends the writing of a full copy: the rows still pending are written, an order
// table's audit table is cleared and its full-copy record finished, the last
// update time becomes the copy's start and the count is logged.
void finishFullCopy(CopyHost& host, const std::string& table, MirrorTable& local, bool recordsFullSync);

// What a changed-only copy does with a deleted record of its audit window, and
// with an updated or inserted one (`updated` tells which).
using DeletedHandler = std::function<void(MirrorTable& local, automation::Object& record)>;
using ChangedHandler =
    std::function<void(MirrorTable& local, automation::Object& manager, automation::Object& record, bool updated)>;

// What a changed-only copy's handlers need besides the records.
struct ChangedCopyNeeds {
    // The local columns the handlers read with localValue(); with whether
    // each key has a local row, they are read for many records at once.
    std::vector<std::string> lookups;
    // Writes what the handlers held back, after the last record.
    std::function<void()> finish;
    // Where set, every audited change goes here instead, whatever its kind,
    // and counts what it writes itself.
    std::function<void(MirrorTable& local, automation::Object& manager, automation::Object& record)> settle;
};

// A changed-only copy of `member`: the counts start at 0, every deleted record
// of the audit window is handed to `onDeleted` and counted, every updated or
// inserted one to `onChanged`, in the window's order; then `needs.finish`
// runs, the last update time moves to the window's end and the counts are
// logged. An error is logged and raised again with number + 100 and the
// member's changed-copy texts.
void runChangedCopy(CopyHost& host, const CopyMember& member, const std::string& table,
                    const std::string& busComponent, const DeletedHandler& onDeleted,
                    const ChangedHandler& onChanged, const ChangedCopyNeeds& needs = {});

// Updates the row when the local table has it (`present`), inserts it
// otherwise, and counts which.
void writeChanged(CopyHost& host, MirrorTable& local, const Row& row, bool present);

// The row of the first record of a second listing of a changed record; the
// audit record's row without the complete-only columns when the ERP no longer
// lists it.
Row relistedRow(MirrorTable& local, const automation::Variant& listed, automation::Object& auditRecord);

// Moves the table's last update time to the end of a changed-only copy's
// window; an end that is Null leaves it as it was.
void advanceLastUpdate(CopyHost& host, const std::string& table, const automation::Variant& end);

}  // namespace copyengine
