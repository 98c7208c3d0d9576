/*
 * Runs one copy job and relays its engine's events. HandleDataCopy first finds the console of an
 * attended job. It then creates a clsDataCopy engine with itself as listener and runs either every
 * Qel table or the one table asked for. The engine's Started, Complete, AlreadyInProgress and
 * Error events each update the console's message box and sync status, and the remote request's
 * per-table status. Console reports made after a copy go through deliverAfterCopy, so a console
 * that fails stops further reports without changing the copy's outcome. DataCopydone drops both
 * handles, and the three flags tell the caller how the job ended.
 */
#include "copy_server/clsDataCopyHandler.h"

#include <iostream>

#include "common/automation/DateTime.h"
#include "common/automation/Error.h"
#include "common/jobs/JobCodes.h"
#include "common/registry/InstanceRegistry.h"
#include "common/registry/RegistryNames.h"
#include "copy_server/clsDataCopy.h"
#include "copy_server/modDeclarations.h"
#include "copy_server/modEventLog.h"
#include "copy_server/modLogFiles.h"

namespace fendrow {

using automation::Variant;

namespace {

constexpr char kCrLf[] = "\r\n";
// "Could not save the XML Document": the run of all Qel tables copied and
// committed its tables, and then failed to make their changes its file.
constexpr std::int32_t kExportSaveFailed = 2050;

// Writes the count as a 64-bit integer, so a count of 42 in any numeric Variant becomes "42".
std::string countText(const Variant& count) { return std::to_string(count.toInt64()); }

}  // namespace

clsDataCopyHandler::clsDataCopyHandler(CopyEntryTables entryTables) : m_entryTables(std::move(entryTables)) {}

clsDataCopyHandler::~clsDataCopyHandler() = default;

void clsDataCopyHandler::HandleDataCopy(const std::string& ConnString, const std::string& DBName,
                                        std::int16_t TableID, std::int16_t SyncMethod,
                                        const std::string& LogDirectory, const std::string& BusComponent,
                                        std::int32_t DatabasePlatform) {
    try {
        // An attended job needs its console. A null handle raises 100 here, which the catch below
        // records as a failed job.
        if (!g_Unattended) {
            ConsoleMessHandler = consoleOfJob();
            if (!ConsoleMessHandler)
                automation::raise(100, "Handle Data Copy",
                                  "Could not get Message handler of an executing Service Synchronization Server");
            if (g_IsRemoteRequest)
                connectToRemoteRequest();
        }
        DataCopyJob = std::make_unique<clsDataCopy>(m_entryTables);
        DataCopyJob->setListener(this);
        // Reset for every job, so the catch block judges an error by this job's mode and not by a
        // previous one.
        g_AllQELMode = false;
        if (TableID == jobs::AllQELTablesID) {
            g_AllQELMode = true;
            DataCopyJob->CopyAllQELTables(ConnString, DBName, SyncMethod, LogDirectory, BusComponent,
                                          Variant(DatabasePlatform));
        } else {
            DataCopyJob->StartDataCopy(ConnString, DBName, TableID, SyncMethod, LogDirectory, BusComponent,
                                       Variant(DatabasePlatform));
        }
    } catch (...) {
        const automation::Error failure = automation::currentError();
        // The run's file not saved is a failed copy, not a job that ended at start-up.
        if (g_AllQELMode && failure.number() == kExportSaveFailed)
            m_copyFailed = true;
        else
            m_jobFailed = true;
        // The last argument is false whenever a copy failure is on record, including one already
        // reported through DataCopyError before this throw.
        WriteStartupFailure(LogDirectory, failure, !m_copyFailed);
    }
}

automation::ObjectPtr clsDataCopyHandler::consoleOfJob() {
    // Creates a fresh registry object on each call and asks it for this process's instance. The
    // handle may be null, so every caller checks it.
    const automation::ObjectPtr instances = automation::CreateObject(registry::kInstanceHandleProgId);
    automation::Args args{Variant(g_InstanceNo)};
    return instances->callWith("getInstance", args).toObject();
}

// The request's receiver lives in the same console; without it the job
// still copies and reports to the console.
void clsDataCopyHandler::connectToRemoteRequest() {
    try {
        RemoteRequestHandler = registry::getExternRequests(g_InstanceNo);
    } catch (const std::exception& error) {
        std::cerr << "Fendrow: no receiver for remote request " << g_RequestID << ": " << error.what() << "\n";
    }
}

void clsDataCopyHandler::alertConsole(const std::string& text) {
    if (g_Unattended)
        return;
    // Every failure is swallowed, including creating the registry object, because the alert must
    // never throw.
    try {
        if (const automation::ObjectPtr console = consoleOfJob())
            console->call("WriteToAlertBox", Variant(automation::DateTime::now()), Variant(text));
    } catch (...) {
    }
}

std::string clsDataCopyHandler::tableLabel(const Variant& iTableName) const {
    const std::int32_t id = iTableName.toInt32();
    // For example, id 7 gives "<node> (<table>) ", so the suffix ": Started" follows after the
    // space.
    return GetNodeName(id) + " (" + GetTableName(id) + ") ";
}

void clsDataCopyHandler::writeToMessageBox(const Variant& iTime, const std::string& text) {
    // StatusMessage keeps the last text sent, even when the console call below throws.
    StatusMessage = text;
    ConsoleMessHandler->call("writeToMessageBox", iTime, Variant(StatusMessage));
}

void clsDataCopyHandler::updateSyncStatus(const Variant& iTableName, std::int16_t status) {
    ConsoleMessHandler->call("UpdateSyncStatus", Variant(iTableName.toInt32()), Variant(status));
}

void clsDataCopyHandler::updateStatusByTable(const Variant& iTableName, std::int32_t status) {
    // Only a remote request whose receiver was found gets per-table status. The receiver runs on
    // both attended and unattended jobs.
    if (!g_IsRemoteRequest || !RemoteRequestHandler)
        return;
    try {
        automation::Args args{Variant(g_RequestID), Variant(iTableName.toInt32()), Variant(status),
                              Variant(RemoteErrMess)};
        RemoteRequestHandler->callWith("UpdateStatusByTable", args);
    } catch (const std::exception& error) {
        std::cerr << "Fendrow: status of remote request " << g_RequestID << " not delivered: " << error.what()
                  << "\n";
    }
}

void clsDataCopyHandler::DataCopyStarted(const Variant& iTime, const Variant& iTableName) {
    // This report is not routed through deliverAfterCopy, so a failing console call throws out of
    // this event.
    if (!g_Unattended) {
        writeToMessageBox(iTime, tableLabel(iTableName) + ": Started");
        updateSyncStatus(iTableName, static_cast<std::int16_t>(jobs::SyncStatus::SyncStarted));
    }
    // Sent after the console update, and also for unattended jobs.
    updateStatusByTable(iTableName, static_cast<std::int32_t>(jobs::TableStatus::Started));
}

void clsDataCopyHandler::DataCopyComplete(const Variant& iTime, const Variant& iTableName, const Variant& icount,
                                          const Variant& ucount, const Variant& dcount) {
    if (!g_Unattended)
        deliverAfterCopy([&] {
            writeToMessageBox(iTime, tableLabel(iTableName) + ": Completed - " + countText(icount) + " inserted, " +
                                         countText(ucount) + " updated, " + countText(dcount) + " deleted");
            updateSyncStatus(iTableName, static_cast<std::int16_t>(jobs::SyncStatus::SyncCompleted));
        });
    updateStatusByTable(iTableName, static_cast<std::int32_t>(jobs::TableStatus::Completed));
}

void clsDataCopyHandler::DataCopyAlreadyInProgress(const Variant& iTime, const Variant& iTableName) {
    // Set before any report, so anyAlreadyInProgress holds even when the console has gone away.
    m_alreadyInProgress = true;
    if (!g_Unattended)
        deliverAfterCopy([&] { writeToMessageBox(iTime, tableLabel(iTableName) + ": Already in progress"); });
    updateStatusByTable(iTableName, static_cast<std::int32_t>(jobs::TableStatus::Redundant));
}

void clsDataCopyHandler::DataCopyError(const Variant& iTime, const Variant& iTableName, const Variant& ieNumber,
                                       const Variant& ieMessage) {
    // Marked failed first, so a failure to report cannot hide it from anyCopyFailed.
    m_copyFailed = true;
    const std::string table = GetTableName(iTableName.toInt32());
    // The event log gets the database, table and description for every failed copy, whether
    // attended or not.
    writeEventLogError(std::string(kCrLf) + "Database    : " + g_DbName + kCrLf + "Table       : " + table + kCrLf +
                       "Description : " + ieMessage.toString());
    if (g_Unattended)
        std::cerr << "Fendrow: the copy of table id " << iTableName.toInt32() << (table.empty() ? "" : " (" + table + ")")
                  << " failed: " << withLineFeeds(ieMessage.toString()) << "\n";
    if (!g_Unattended)
        deliverAfterCopy([&] {
            writeToMessageBox(iTime, tableLabel(iTableName) + ": Failed");
            ConsoleMessHandler->call("WriteToAlertBox", iTime,
                                     Variant("Data copy for table " + table + " failed." + kCrLf + "Error is " +
                                             std::to_string(ieNumber.toInt32()) + " " + ieMessage.toString() +
                                             kCrLf + std::string(54, '-')));
            updateSyncStatus(iTableName, static_cast<std::int16_t>(jobs::SyncStatus::SyncFailed));
        });
    updateStatusByTable(iTableName, static_cast<std::int32_t>(jobs::TableStatus::failed));
}

// The copy has ended, committed or not: a console that has gone away since
// changes nothing of that. The report is noted as undelivered in the table's
// log instead, and the job ends with the copy's own outcome.
void clsDataCopyHandler::deliverAfterCopy(const std::function<void()>& report) {
    // After the first undelivered report, and after DataCopydone has cleared the console, every
    // later report is skipped for the rest of this handler's life.
    if (m_reportUndelivered || !ConsoleMessHandler)
        return;
    try {
        report();
    } catch (...) {
        m_reportUndelivered = true;
        const automation::Error failure = automation::currentError();
        // Logged through the engine's LogError, which never throws. That keeps this catch from
        // raising again.
        if (DataCopyJob)
            DataCopyJob->LogError(automation::Error(failure.number(), "Report to the console",
                                                    "The console did not take the report of this copy: " +
                                                        failure.description()));
    }
}

void clsDataCopyHandler::DataCopydone() {
    // Dropping the handles releases the console and the remote receiver once the engine has
    // finished.
    ConsoleMessHandler.reset();
    RemoteRequestHandler.reset();
}

}  // namespace fendrow
