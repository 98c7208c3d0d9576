#include "console/schedules/DataCopyJobs.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "common/automation/DateTime.h"
#include "common/automation/Error.h"
#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/Recordset.h"
#include "common/jobs/DataCopyCommandLine.h"
#include "common/jobs/InUseGuards.h"
#include "console/ConsoleGlobals.h"
#include "console/ConsoleLog.h"
#include "console/DatabaseWork.h"
#include "console/ConsoleSession.h"
#include "console/remote/RemoteRequests.h"
#include "console/schedules/CopyServerLaunch.h"
#include "console/schedules/ConsoleClock.h"

namespace console {

namespace {

using automation::Variant;

// Only for copy servers whose end cannot be watched (see ProcessEndWatch).
constexpr int kReapIntervalMs = 1000;
// Copy servers running at once unless OSTREL_MAX_COPY_SERVERS says otherwise:
// each holds one database connection, well inside PostgreSQL's default 100.
constexpr int kDefaultMaxCopyServers = 10;
constexpr std::size_t kTableField = 2;
constexpr std::size_t kRequestField = 6;

std::int32_t numberOr(const std::vector<std::string>& fields, std::size_t index, std::int32_t fallback) {
    if (index >= fields.size())
        return fallback;
    std::int32_t value = fallback;
    const std::string& text = fields[index];
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

struct JobKey {
    std::int32_t tableId = 0;
    std::int32_t requestId = -1;
};

JobKey jobKeyOf(const std::string& args) {
    const std::vector<std::string> fields = jobs::splitCommandLine(args);
    return {numberOr(fields, kTableField, 0), numberOr(fields, kRequestField, -1)};
}

int maxCopyServersSetting() {
    const char* text = std::getenv("OSTREL_MAX_COPY_SERVERS");
    int value = 0;
    if (text && *text) {
        const std::string_view setting(text);
        const auto [end, error] = std::from_chars(setting.data(), setting.data() + setting.size(), value);
        if (error == std::errc() && end == setting.data() + setting.size() && value > 0)
            return value;
    }
    return kDefaultMaxCopyServers;
}

// The console's environment with the database password set, or taken out when there is none.
std::vector<std::string> environmentWithPassword(const std::string& password) {
    const std::string prefix = std::string(jobs::kPasswordVariable) + "=";
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::string_view(*entry).substr(0, prefix.size()) != prefix)
            environment.emplace_back(*entry);
    if (!password.empty())
        environment.push_back(prefix + password);
    return environment;
}

std::string defaultCopyServerProgram() {
    return (QCoreApplication::applicationDirPath() + "/Fendrow").toStdString();
}

}  // namespace

bool processIsRunning(std::int64_t pid) {
    if (pid <= 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    // A process nobody has reaped yet has ended all the same.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const std::size_t close = line.rfind(')');
    const char state = close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 'R';
    return state != 'Z' && state != 'X';
}

DataCopyJobs::DataCopyJobs(ConsoleSession& session, RemoteRequests& requests)
    : m_session(session),
      m_requests(requests),
      m_program(defaultCopyServerProgram()),
      m_maxRunning(maxCopyServersSetting()) {
    m_reaper.setInterval(kReapIntervalMs);
    connect(&m_reaper, &QTimer::timeout, this, [this] { reapFinishedJobs(); });
    m_starter.setSingleShot(true);
    m_starter.setInterval(0);
    connect(&m_starter, &QTimer::timeout, this, [this] { startWaitingJob(); });
}

DataCopyJobs::~DataCopyJobs() = default;

std::string DataCopyJobs::jobArguments(std::int32_t TableID, std::int16_t SyncMethod, std::int32_t RequestID,
                                       const std::string& CopyParameter) const {
    const ConsoleGlobals& g = globals();
    jobs::DataCopyCommandLine job;
    job.ConnString = jobs::connectionStringWithoutPassword(g.ConnString);
    job.DBName = g.DBName;
    job.TableID = static_cast<std::int16_t>(TableID);
    job.SyncMethod = SyncMethod;
    job.LogDirectory = g.LogDirectory;
    job.BusComponent = g.BusComponent;
    job.RequestID = RequestID;
    job.CopyParameter = CopyParameter;
    job.DatabasePlatform = g.DatabasePlatform;
    job.InstanceNo = g.InstanceNo;
    return job.build();
}

void DataCopyJobs::TriggerDataCopyJob(std::int32_t TableID, std::int16_t SyncMethod, std::int32_t RequestID,
                                      const std::string& CopyParameter) {
    try {
        if (!m_session.ConnectionActive())
            automation::raise(100, "ConnectionActive", "Database Connection Lost");
        if (TableID < 1 || TableID > jobs::MaxTableID)
            automation::raise(automation::ErrorNumber::Overflow, "TriggerDataCopyJob", "Overflow");
        const std::string args = jobArguments(TableID, SyncMethod, RequestID, CopyParameter);
        if (m_session.serialSyncOn())
            queueJob(args);
        else
            startWhenFree(args);
    } catch (...) {
        logError(automation::currentError());
        if (RequestID >= 0)
            m_requests.markUnfinishedFailed(RequestID, TableID);
        automation::raise(100, "TriggerDataCopyJob", "Failed");
    }
}

void DataCopyJobs::queueJob(const std::string& args) {
    if (!m_queue.AddRequestToTableRequestQueue(args)) {
        // The waiting equal job runs instead; a request of its own that this
        // job belonged to must not wait for it.
        const JobKey waiting = jobKeyOf(m_queue.slot(TableRequestQueue::slotOf(args)).Args);
        if (waiting.requestId != jobKeyOf(args).requestId)
            dropJob(args);
    }
    markBold(jobKeyOf(args).tableId, true);
}

void DataCopyJobs::dropJob(const std::string& args) {
    const JobKey job = jobKeyOf(args);
    if (job.requestId >= 0)
        m_requests.markUnfinishedFailed(job.requestId, job.tableId);
}

bool DataCopyJobs::StartDataCopyProcess(const std::string& Args) {
    CopyServerLaunch launch;
    launch.program = m_program;
    launch.arguments = {Args};
    launch.workingDirectory = globals().AppDir;
    // The password reaches this child only, never a command line.
    const std::string password = db::ConnectionString::value(globals().ConnString, "PWD").value_or("");
    launch.environment = environmentWithPassword(password);
    launch.standardErrorFile = nextErrorFile();
    std::string reason;
    const std::int64_t pid = launch.start(reason);
    if (pid <= 0) {
        logError(automation::Error(53, "StartDataCopyProcess", "File not found: " + m_program));
        writeToMessageBox(timeOfDayText(), "Could Not Start data copy Application");
        tellOfAFailedStart(jobKeyOf(Args).tableId,
                           "the copy server '" + m_program + "' could not be started: " + reason);
        dropJob(Args);
        return false;
    }
    const JobKey job = jobKeyOf(Args);
    // Watched at once; the copy server is our child, so its number stays its
    // own until we have reaped it.
    auto endWatch = std::make_unique<ProcessEndWatch>(pid, [this] { reapFinishedJobs(); });
    m_running.push_back({pid, job.requestId, job.tableId, launch.standardErrorFile,
                         m_session.tables().reportCount(job.tableId), std::move(endWatch)});
    pollForUnwatchedEnds();
    return true;
}

void DataCopyJobs::removeErrorFolder() { m_errorFiles.reset(); }

std::string DataCopyJobs::nextErrorFile() {
    // A temporary-files cleaner may remove the folder while the console runs:
    // a new one takes its place, or every later start would fail on its file.
    if (m_errorFiles && !QDir(m_errorFiles->path()).exists())
        m_errorFiles.reset();
    if (!m_errorFiles) {
        m_errorFiles = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/Ostrel-jobs-XXXXXX");
        if (!m_errorFiles->isValid())
            m_errorFiles.reset();
    }
    if (!m_errorFiles)
        return {};
    return m_errorFiles->filePath(QString("job-%1.err").arg(++m_jobsStarted)).toStdString();
}

std::string startUpFailureOf(const std::string& standardError) {
    // "Fendrow: the job ended at start-up (logged in PATH): Error is - N: text",
    // or, when its log folder cannot be written, the folder's fault on one line
    // and "Error is - N: text" on the next.
    constexpr std::string_view kRecord = "Error is - ";
    const std::size_t at = standardError.find(kRecord);
    if (at == std::string::npos)
        return {};
    const std::size_t end = standardError.find('\n', at);
    return standardError.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

void DataCopyJobs::tellOfAnEndAtStartUp(const RunningJob& job) {
    if (job.errorFile.empty())
        return;
    std::string words;
    {
        std::ifstream file(job.errorFile, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        words = text.str();
    }
    std::error_code ignored;
    std::filesystem::remove(job.errorFile, ignored);
    if (!words.empty())
        std::cerr << words;
    const std::string reason = startUpFailureOf(words);
    if (reason.empty() || m_session.tables().reportCount(job.tableId) != job.reportsAtStart)
        return;
    tellOfAFailedStart(job.tableId, reason);
}

void DataCopyJobs::tellOfAFailedStart(std::int32_t tableId, const std::string& reason) {
    std::string table = "All Qel tables";
    if (tableId >= 1 && tableId < kMaxTables && !m_session.tables()[tableId].TableName.empty()) {
        const TableRecord& record = m_session.tables()[tableId];
        table = record.NodeName + " (" + record.TableName + ")";
    }
    logError(automation::Error(1, "DataCopyJobs", table + ": the copy ended at start-up: " + reason));
    writeToMessageBox(timeOfDayText(), table + " : Failed at start-up - " + reason);
    try {
        if (const automation::ObjectPtr& handler = m_session.MessHandler())
            handler->call("WriteToAlertBox", Variant(automation::DateTime::now()),
                          Variant("Data copy for table " + table + " failed at start-up." + "\r\n" +
                                  reason + "\r\n" + std::string(54, '-')));
    } catch (...) {
    }
    if (tableId >= 1 && tableId < kMaxTables)
        m_session.tables().reportSyncStatus(tableId, SyncFailed);
}

// Jobs start from the event loop, one per turn and never more than the
// limit at once, so that a large request neither blocks the console nor
// starts more copy servers than the database can serve.
void DataCopyJobs::startWhenFree(const std::string& args) {
    m_waiting.push_back(args);
    m_starter.start();
}

void DataCopyJobs::startWaitingJob() {
    if (m_waiting.empty())
        return;
    if (static_cast<int>(m_running.size()) >= m_maxRunning) {
        // The reaper starts the next one when a copy server has ended.
        pollForUnwatchedEnds();
        return;
    }
    const std::string args = std::move(m_waiting.front());
    m_waiting.pop_front();
    StartDataCopyProcess(args);
    if (!m_waiting.empty())
        m_starter.start();
}

bool DataCopyJobs::hasEnded(const RunningJob& job) {
    if (job.endWatch && job.endWatch->watching() && !job.endWatch->ended())
        return false;
    // Our own child: reaped here, so that it leaves no zombie behind. One
    // reaped already (the console ignoring its children's ends) has ended too.
    const pid_t pid = static_cast<pid_t>(job.pid);
    int status = 0;
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    return reaped == pid || (reaped < 0 && errno == ECHILD);
}

void DataCopyJobs::pollForUnwatchedEnds() {
    const bool anyUnwatched = std::any_of(m_running.begin(), m_running.end(), [](const RunningJob& job) {
        return !job.endWatch || !job.endWatch->watching();
    });
    if (!anyUnwatched)
        m_reaper.stop();
    else if (!m_reaper.isActive())
        m_reaper.start();
}

void DataCopyJobs::reapFinishedJobs() {
    std::vector<RunningJob> ended;
    for (auto job = m_running.begin(); job != m_running.end();) {
        if (hasEnded(*job)) {
            ended.push_back(std::move(*job));
            job = m_running.erase(job);
        } else {
            ++job;
        }
    }
    for (const RunningJob& job : ended) {
        tellOfAnEndAtStartUp(job);
        if (job.requestId >= 0)
            m_requests.markUnfinishedFailed(job.requestId, job.tableId);
    }
    if (!ended.empty() && !m_waiting.empty())
        m_starter.start();
    pollForUnwatchedEnds();
}

void DataCopyJobs::tmrQueueMonitor_Timer() {
    try {
        if (!m_queue.hasDueRequest())
            return;
        // A copy server just started may not have taken its table yet.
        if (AreCopyJobsRunning() || AnCopyProcessIsBusy())
            return;
        if (const std::optional<TableRequest> next = m_queue.GetNextRequestFromTableRequestQueue()) {
            markBold(next->TableID, false);
            StartDataCopyProcess(next->Args);
        }
    } catch (...) {
        logError(automation::currentError());
        writeToMessageBox(automation::DateTime::now().toText(), "Serial Synchronization Failed");
    }
}

void DataCopyJobs::ClearTableRequestQueue() {
    for (const TableRequest& request : m_queue.ClearTableRequestQueue()) {
        markBold(request.TableID, false);
        dropJob(request.Args);
    }
}

bool DataCopyJobs::AnCopyProcessIsBusy() {
    WriteToLog("Enter AnCopyProcessIsBusy ...");
    try {
        db::Connection* connection = m_session.VuxConn();
        if (!connection)
            automation::raise(automation::ErrorNumber::ObjectVariableNotSet, "AnCopyProcessIsBusy",
                              "Object variable not set");
        bool busy = true;
        try {
            busy = runDatabaseRead<bool>(Waiter::Background, connection->engine(), [](db::Connection& own) {
                // A flag whose copy server is gone must not hold the queue up.
                jobs::releaseStaleGuards(own);
                db::Recordset inUse(own);
                inUse.Open("SELECT count(*) FROM tstables WHERE in_use = 1");
                const bool flagged = inUse.Fields(std::size_t{0}).Value().toInt32() != 0;
                inUse.Close();
                return flagged;
            });
        } catch (const DatabaseBusy&) {
            // Another writer holds the database: the queue asks again on its next tick.
            WriteToLog("AnCopyProcessIsBusy: database busy");
        }
        WriteToLog("Exit AnCopyProcessIsBusy ...");
        return busy;
    } catch (...) {
        logError(automation::currentError());
        automation::raise(100, "AnCopyProcessIsBusy", "Failed");
    }
}

bool DataCopyJobs::AreCopyJobsRunning() {
    reapFinishedJobs();
    return !m_running.empty() || !m_waiting.empty();
}

bool DataCopyJobs::AreRemoteRequestsRunning() const { return m_requests.AreRemoteRequestsRunning(); }

void DataCopyJobs::markBold(std::int32_t tableId, bool bold) {
    // Calendar jobs and the all-tables job have no node of their own.
    if (tableId < 1 || tableId > kMaxTables)
        return;
    if (m_session.tree().indexOfKey(m_session.tables().GetNodeKeyByTableID(tableId)) < 0)
        return;
    m_session.tree().HandleBoldingOfVuxTree(static_cast<std::int16_t>(tableId), bold, m_session.tables());
    if (onBoldMarksChanged)
        onBoldMarksChanged();
}

void DataCopyJobs::writeToMessageBox(const std::string& time, const std::string& text) {
    try {
        if (const automation::ObjectPtr& handler = m_session.MessHandler())
            handler->call("writeToMessageBox", Variant(time), Variant(text));
    } catch (...) {
    }
}

void DataCopyJobs::logError(const automation::Error& error) { m_session.errorLog().WriteErrorToLogfile(error); }

}  // namespace console
