#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/automation/Object.h"
#include "copy_server/CopyEntry.h"
#include "copy_server/IDataCopyEvents.h"

namespace fendrow {

class clsDataCopy;

// Runs the job of the process and reports it: to the console that started it
// (found in the instance registry), to the remote request the job belongs to,
// and failures to the system's event log. An unattended job reports to no
// one but the event log and never touches the session bus.
class clsDataCopyHandler : public IDataCopyEvents {
public:
    explicit clsDataCopyHandler(CopyEntryTables entryTables);
    ~clsDataCopyHandler() override;

    void HandleDataCopy(const std::string& ConnString, const std::string& DBName, std::int16_t TableID,
                        std::int16_t SyncMethod, const std::string& LogDirectory, const std::string& BusComponent,
                        std::int32_t DatabasePlatform);
    // A table copy failed (reported as failed).
    bool anyCopyFailed() const { return m_copyFailed; }
    // The job ended in the start-up failure log.
    bool jobFailed() const { return m_jobFailed; }
    // A table was in use by another job and not copied.
    bool anyAlreadyInProgress() const { return m_alreadyInProgress; }

    // Shows a text in the alert box of the job's console, when one is
    // registered; never throws (for failures before the job is handed over).
    static void alertConsole(const std::string& text);

    // The engine's events (DataCopyJob_...).
    void DataCopyStarted(const automation::Variant& iTime, const automation::Variant& iTableName) override;
    void DataCopyError(const automation::Variant& iTime, const automation::Variant& iTableName,
                       const automation::Variant& ieNumber, const automation::Variant& ieMessage) override;
    void DataCopyComplete(const automation::Variant& iTime, const automation::Variant& iTableName,
                          const automation::Variant& icount, const automation::Variant& ucount,
                          const automation::Variant& dcount) override;
    void DataCopyAlreadyInProgress(const automation::Variant& iTime, const automation::Variant& iTableName) override;
    void DataCopydone() override;

private:
    static automation::ObjectPtr consoleOfJob();
    void connectToRemoteRequest();
    std::string tableLabel(const automation::Variant& iTableName) const;
    void writeToMessageBox(const automation::Variant& iTime, const std::string& text);
    void updateSyncStatus(const automation::Variant& iTableName, std::int16_t status);
    void updateStatusByTable(const automation::Variant& iTableName, std::int32_t status);
    void deliverAfterCopy(const std::function<void()>& report);

    CopyEntryTables m_entryTables;
    automation::ObjectPtr ConsoleMessHandler;
    automation::ObjectPtr RemoteRequestHandler;
    std::string RemoteErrMess;
    std::string StatusMessage;
    std::unique_ptr<clsDataCopy> DataCopyJob;
    bool m_copyFailed = false;
    bool m_jobFailed = false;
    bool m_alreadyInProgress = false;
    bool m_reportUndelivered = false;
};

}  // namespace fendrow
