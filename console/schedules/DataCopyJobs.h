#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "console/schedules/ProcessEndWatch.h"
#include "console/schedules/TableRequestQueue.h"

namespace automation {
class Error;
}

class QTemporaryDir;

namespace console {

class ConsoleSession;
class RemoteRequests;

// The single way the console starts copy jobs: builds a job's arguments,
// starts the copy server beside the console or queues the job while Serial
// Sync is on, and runs the queue one job after another. It keeps the copy
// servers it started, so it knows which still run and can close the remote
// request of a job that ended without a word.
class DataCopyJobs : public QObject {
    Q_OBJECT
public:
    DataCopyJobs(ConsoleSession& session, RemoteRequests& requests);
    ~DataCopyJobs() override;

    // Starts (from the event loop, within the limit of copy servers running
    // at once) or queues one job; raises 100 "TriggerDataCopyJob" / "Failed".
    void TriggerDataCopyJob(std::int32_t TableID, std::int16_t SyncMethod, std::int32_t RequestID,
                            const std::string& CopyParameter);
    // The job's ten arguments joined by "{}"; the connection string without its password.
    std::string jobArguments(std::int32_t TableID, std::int16_t SyncMethod, std::int32_t RequestID,
                             const std::string& CopyParameter) const;
    // Starts the copy server with one job; never raises. False when it could not start.
    bool StartDataCopyProcess(const std::string& Args);

    // The serial queue's consumer: at most one job per tick, none while a copy runs.
    void tmrQueueMonitor_Timer();
    // Serial Sync switched off: every waiting job is dropped and un-bolded.
    void ClearTableRequestQueue();
    // Some table is in use by a copy.
    bool AnCopyProcessIsBusy();
    // Some copy server this console started is still running or waits to start.
    bool AreCopyJobsRunning();
    // Copy servers started and not yet ended, and jobs waiting for one of them to end.
    std::size_t runningCount() const { return m_running.size(); }
    std::size_t waitingCount() const { return m_waiting.size(); }
    // At most this many copy servers run at once (OSTREL_MAX_COPY_SERVERS, default 10).
    int maxRunning() const { return m_maxRunning; }
    void setMaxRunning(int limit) { m_maxRunning = limit > 0 ? limit : 1; }
    bool AreRemoteRequestsRunning() const;
    // Removes the folder of the copy servers' error files: the console ends.
    void removeErrorFolder();

    // Forgets the copy servers that have ended; their remote-request tables
    // that never got a final status become failed. Runs when a copy server's
    // end is seen, and every second for those whose end cannot be watched.
    void reapFinishedJobs();

    const TableRequestQueue& queue() const { return m_queue; }
    // The copy server program; by default "Fendrow" in the console's own folder.
    const std::string& copyServerProgram() const { return m_program; }
    void setCopyServerProgram(std::string path) { m_program = std::move(path); }

    // Told when a table's tree node was made bold or plain.
    std::function<void()> onBoldMarksChanged;

private:
    struct RunningJob {
        std::int64_t pid = 0;
        std::int32_t requestId = -1;
        std::int32_t tableId = 0;
        // Where the copy server says why it ended at start-up (its standard error).
        std::string errorFile;
        // The table's reports when it started: none since, and it ended at start-up.
        std::uint64_t reportsAtStart = 0;
        // Tells of its end when it happens; without one its end is polled for.
        std::unique_ptr<ProcessEndWatch> endWatch;
    };

    static bool hasEnded(const RunningJob& job);
    // The polling reaper runs while some copy server's end cannot be watched.
    void pollForUnwatchedEnds();

    // A file of its own for the standard error of the next copy server; empty
    // when none can be made (its words then go where the console's go).
    std::string nextErrorFile();
    // A copy server that ended without a report of its table and said why it
    // ended at start-up: its table shows "Failed", the message and alert
    // boxes say why. Its words also go on to the console's standard error.
    void tellOfAnEndAtStartUp(const RunningJob& job);
    // A job that ended (or never started) before its table was reported:
    // the table shows "Failed", the message and alert boxes say why.
    void tellOfAFailedStart(std::int32_t tableId, const std::string& reason);

    void queueJob(const std::string& args);
    void startWhenFree(const std::string& args);
    void startWaitingJob();
    void dropJob(const std::string& args);
    void markBold(std::int32_t tableId, bool bold);
    void writeToMessageBox(const std::string& time, const std::string& text);
    void logError(const automation::Error& error);

    ConsoleSession& m_session;
    RemoteRequests& m_requests;
    TableRequestQueue m_queue;
    std::vector<RunningJob> m_running;
    std::deque<std::string> m_waiting;
    std::string m_program;
    int m_maxRunning;
    QTimer m_reaper;
    QTimer m_starter;
    std::unique_ptr<QTemporaryDir> m_errorFiles;
    std::uint64_t m_jobsStarted = 0;
};

// What a copy server wrote to its standard error when its job ended at
// start-up: its record of the reason ("Error is - " and the error); empty
// when it wrote none.
std::string startUpFailureOf(const std::string& standardError);

// True while the process with that id exists and has not ended.
bool processIsRunning(std::int64_t pid);

}  // namespace console
