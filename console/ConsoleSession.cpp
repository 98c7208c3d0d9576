/*
 * Carries the main window's work that needs no widgets. registerInstance creates the message
 * handler and enters it in the instance registry, InitMenusFromConfig sets the sync switches from
 * the configuration, and loadCatalogue connects and reads the table list, the tree and the in-use
 * flags. Database work goes through runDatabaseWork or runOnConnection, which run it on a worker
 * thread while the window waits, then return its result or rethrow its failure here. Failures are
 * written to m_errorLog, and error 100 is the number passed on to callers. unload or
 * unloadOnStopSignal ends the session, and the destructor drops a registry entry still held.
 */
#include "console/ConsoleSession.h"

#include "common/jobs/InUseGuards.h"

#include <filesystem>

#include "common/automation/DateTime.h"
#include "common/config/ConfigFile.h"
#include "common/config/ConfigGetters.h"
#include "common/db/Connection.h"
#include "console/ConfigSaving.h"
#include "console/ConsoleGlobals.h"
#include "console/DatabaseWork.h"
#include "console/MessageBoxes.h"
#include "console/modStart.h"
#include "console/remote/clsMessHandler.h"

namespace console {

namespace {

using automation::Variant;

// The leading blank separates the word from the label: "Auto Sync :" + " ON" gives "Auto Sync :
// ON".
const char* onOff(bool on) { return on ? " ON" : " OFF"; }

// What the console itself changes in its configuration while it runs: the
// two switches, and with the window's state the rest of these.
constexpr std::string_view kSyncSwitchKeys[] = {"timer", "tablequeuetimer"};
// Used by unloadOnStopSignal: both sync switches plus the window's state keys, written over what
// the file holds now.
constexpr std::string_view kWindowStateKeys[] = {"timer",        "tablequeuetimer", "gridcols", "paneratio",
                                                 "currenttable", "screen",          "autologin"};

// A file read back but another program wrote it before ours could replace
// it: read again, a few times.
constexpr int kSaveAttempts = 3;

}  // namespace

std::string timeOfDayText() { return automation::DateTime::now().format("hh:nn:ss"); }

ConsoleSession::ConsoleSession() = default;

// releaseInstance does nothing when the entry was already dropped, so a load that failed or an
// unload already done adds no second RemoveInstance.
ConsoleSession::~ConsoleSession() { releaseInstance(); }

void ConsoleSession::registerInstance() {
    // The handler is created first because AddInstance receives it as its argument.
    m_MessHandler = std::make_shared<clsMessHandler>(m_boxes, m_tables);
    m_InstanceHandler = automation::CreateObject("Halvik.InstanceHandle");
    automation::Args args{Variant(m_MessHandler)};
    globals().InstanceNo = m_InstanceHandler->callWith("AddInstance", args).toInt16();
    // Set only after AddInstance returned, so a failed registration leaves releaseInstance nothing
    // to remove.
    m_registered = true;
}

std::string ConsoleSession::caption() const {
    // For example instance 3 gives kProgramTitle followed by ": 3".
    return std::string(kProgramTitle) + ": " + std::to_string(globals().InstanceNo);
}

void ConsoleSession::writeMessage(const std::string& text) {
    // Before registerInstance, or after an unload reset the handler, the message is dropped.
    if (m_MessHandler)
        m_MessHandler->call("writeToMessageBox", timeOfDayText(), text);
}

void ConsoleSession::InitMenusFromConfig() {
    // Everything is cleared first so that each Click below turns its switch on, and writes its ON
    // message, rather than flipping a value left from before.
    m_autoSync = m_serialSync = m_autoLoginChecked = false;
    m_autoLoginEnabled = true;
    const config::ConfigData& data = globals().Config;
    if (config::IsAutoSyncOn(data))
        mSync_Click();
    if (config::IsSerialSyncOn(data))
        mSerial_Click();
    // Auto login is offered only when the password is saved; without that the menu entry is
    // disabled and stays unchecked.
    if (config::IsSavePasswordOn(data)) {
        if (config::IsAutoLoginOn(data))
            mLogin_Click();
    } else {
        m_autoLoginEnabled = false;
    }
}

void ConsoleSession::mSync_Click() {
    // Toggling changes memory only; keepSyncSwitches is what stores the state in the file.
    m_autoSync = !m_autoSync;
    writeMessage(m_autoSync ? "Auto Sync is turned ON" : "Auto Sync is turned OFF");
}

void ConsoleSession::mSerial_Click() {
    m_serialSync = !m_serialSync;
    writeMessage(m_serialSync ? "Serial Sync is turned ON" : "Serial Sync is turned OFF");
}

void ConsoleSession::mLogin_Click() { m_autoLoginChecked = !m_autoLoginChecked; }

void ConsoleSession::keepSyncSwitches() {
    config::ConfigData& data = globals().Config;
    // Stored as "1" or "0", then only these two keys are written.
    data.timer = m_autoSync ? "1" : "0";
    data.tablequeuetimer = m_serialSync ? "1" : "0";
    saveConfigurationQuietly("keepSyncSwitches", kSyncSwitchKeys);
}

void ConsoleSession::saveConfigurationQuietly(const char* source, std::span<const std::string_view> ownKeys) {
    const std::string& path = globals().ConfigPath;
    // With no file in use nothing is written here; the close asks for a file name instead.
    if (path.empty())
        return;
    config::WriteResult written;
    for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
        // The file as it stands: the configuration selector may have changed
        // other keys since the login, and only ours are to be written.
        const std::optional<config::FileVersion> version = config::versionOf(path);
        config::ConfigData onDisk;
        // A file that cannot be versioned or read gets the whole in-memory configuration instead,
        // and there is no retry.
        if (!version || !config::ReadConfigFile(path, onDisk)) {
            written = config::SaveConfiguration(path, globals().Config, config::SaveTarget::ExistingFile);
            break;
        }
        for (std::string_view key : ownKeys)
            *onDisk.find(key) = *globals().Config.find(key);
        written = config::writeConfigLines(path, config::consoleConfigLines(onDisk), config::SaveTarget::ExistingFile,
                                           version);
        // The write is passed the version read above, and it is tried again only when the file
        // changed between the read and the write.
        if (!written.changedMeanwhile)
            break;
    }
    // Whatever failed, including attempts used up, is logged with the reason and never shown in a
    // box.
    if (!written)
        m_errorLog.WriteErrorToLogfile(automation::Error(100, source, "Could Not Save Configuration: " + written.reason));
}

bool ConsoleSession::ConnectToDatabase() {
    const auto connection = std::make_shared<db::Connection>();
    // Copied by value so the worker thread's lambda reads nothing from globals while the window's
    // thread runs.
    const std::string connectionString = globals().ConnString;
    const std::string name(automation::trimBlanks(globals().DBName));
    const std::int16_t platform = globals().DatabasePlatform;
    try {
        runOnConnection(
            Waiter::Operator, connection,
            [connectionString, name, platform](db::Connection& own) {
                openConsoleConnection(own, connectionString);
                if (!name.empty())
                    applyDatabaseOrSchema(own, platform, name);
            },
            WaitingFor("connecting to the database", WaitingOn::DatabaseConnect));
        // Replaced only after the open succeeded, so the previous connection stays in place until
        // then.
        m_VuxConn = connection;
        return true;
    } catch (const DatabaseSilent&) {
        // The connection stays with the work that was left.
        m_errorLog.WriteErrorToLogfile();
        return false;
    } catch (...) {
        // The failed connection is kept so that ConnectionActive sees it is not open and connects
        // again.
        m_VuxConn = connection;
        m_errorLog.WriteErrorToLogfile();
        return false;
    }
}

bool ConsoleSession::ConnectionActive() {
    // No statement runs on this connection: each work opens one of its own,
    // which tells of a database that does not answer, and a probe here would
    // wait on the window's thread for a server that no longer answers.
    if (m_VuxConn && m_VuxConn->isOpen())
        return true;
    // A missing or closed connection leads to a new connect, whose failure is logged and returns
    // false.
    return ConnectToDatabase();
}

void ConsoleSession::InitializeInUseFlags(const std::string& waitingFor) {
    // engine() raising ObjectVariableNotSet when there is no connection also ends up as 100
    // "Database Connection Lost" below.
    try {
        // Only the guards of copy servers that are gone: a job still running
        // keeps its table.
        runDatabaseWork(
            Waiter::Operator, engine("InitializeInUseFlags"),
            [](db::Connection& own) { jobs::releaseStaleGuards(own); },
            WaitingFor(waitingFor, WaitingOn::DatabaseWrite));
    } catch (const DatabaseBusy&) {
        m_errorLog.WriteErrorToLogfile();
        // Busy is rethrown unchanged, so callers can tell a held lock from a lost connection.
        throw;
    } catch (...) {
        m_errorLog.WriteErrorToLogfile();
        automation::raise(100, "InitializeInUseFlags", "Database Connection Lost");
    }
}

void ConsoleSession::ClearAuditTables() {
    // One transaction: a table another program holds, or one that is missing,
    // leaves all three as they were rather than some emptied and some not.
    runDatabaseWork(
        Waiter::Operator, engine("ClearAuditTables"),
        [](db::Connection& own) {
            db::Transaction transaction(own);
            for (const char* statement : {"DELETE FROM tssoc200_audit WHERE 1 = 1",
                                          "DELETE FROM tssoc210_audit WHERE 1 = 1",
                                          "DELETE FROM tssoc206_audit WHERE 1 = 1"})
                own.Execute(statement);
            // Commit comes only after all three deletes succeeded; a throw from any of them skips
            // it, and the failure reaches the caller without being logged here.
            transaction.commit();
        },
        WaitingFor("emptying the audit tables", WaitingOn::DatabaseWrite));
}

db::Engine ConsoleSession::engine(const char* source) const {
    // Raises instead of dereferencing a null connection, and names the calling method as the
    // error's source.
    if (!m_VuxConn)
        automation::raise(automation::ErrorNumber::ObjectVariableNotSet, source, "Object variable not set");
    return m_VuxConn->engine();
}

bool ConsoleSession::Initialize_tablelist(const std::string& waitingFor) {
    try {
        const std::optional<Tables::Entries> entries = runDatabaseRead<std::optional<Tables::Entries>>(
            Waiter::Operator, engine("Initialize_tablelist"),
            [](db::Connection& own) { return Tables::readTableList(own); }, waitingFor);
        // When the read returns no list, the current table list stays as it was and the result is
        // false.
        if (entries)
            m_tables.adopt(*entries);
        return entries.has_value();
    } catch (const DatabaseBusy&) {
        m_errorLog.WriteErrorToLogfile();
        throw;
    } catch (...) {
        m_errorLog.WriteErrorToLogfile();
        automation::raise(100, "Initialize Table List - ", "Failed to Initialize tablelist");
    }
}

void ConsoleSession::PopulateTree(const std::string& waitingFor) {
    const std::int16_t platform = globals().DatabasePlatform;
    // The tree is built on the worker and assigned only on success, so a failure leaves the old
    // tree in m_tree.
    m_tree = runDatabaseRead<TableTree>(
        Waiter::Operator, engine("PopulateTree"),
        [platform](db::Connection& own) {
            TableTree tree;
            tree.PopulateTree(own, platform);
            return tree;
        },
        waitingFor);
}

ConsoleSession::LoadResult ConsoleSession::loadCatalogue() {
    // Load order: connect, list, tree, flags, then per-table states. Each step needs the one
    // before it.
    if (!ConnectToDatabase())
        return LoadResult::NoConnection;
    bool listed = false;
    try {
        listed = Initialize_tablelist("reading the list of tables");
    } catch (...) {
        // The sync statuses are reset on both paths, whether the list read threw or returned.
        m_tables.ResetTableSyncStatus();
        throw;
    }
    m_tables.ResetTableSyncStatus();
    if (!listed)
        return LoadResult::TablesEmpty;
    try {
        PopulateTree("reading the tree of tables");
    } catch (const DatabaseBusy&) {
        // Busy errors and errors already numbered 100 pass through unchanged. Any other error is
        // logged and replaced by 100 "Error is Building Vux Tree".
        throw;
    } catch (const automation::Error& error) {
        if (error.number() == 100)
            throw;
        m_errorLog.WriteErrorToLogfile(error);
        automation::raise(100, "", "Error is Building Vux Tree");
    }
    try {
        // No window of the console may be on the screen yet to show the wait.
        InitializeInUseFlags("releasing the in-use flags of copy servers that are gone");
    } catch (const DatabaseSilent&) {
        // The release may have been stored: "not reset" could be false.
        writeMessage("Database did not answer, in-use flags may not be reset.");
    } catch (const DatabaseBusy& busy) {
        // A copy holds the database: the console starts all the same, and
        // Serial Sync's checks or Reset Tables release the flags later.
        writeMessage("Database is busy, in-use flags not reset: " + busy.description());
    }
    CurrRecord = 0;
    std::error_code ignored;
    // The error_code overload returns an empty path instead of throwing, which leaves AppDir
    // empty.
    globals().AppDir = std::filesystem::current_path(ignored).string();
    m_tables.InitScheduleStates();
    return LoadResult::Loaded;
}

const std::array<std::string, 7>& ConsoleSession::gridHeader() {
    // Column order matches the fields PopulateGrid writes into each row.
    static const std::array<std::string, 7> header{"Table",  "Table Name", "Auto Sync",  "Schedule",
                                                   "Last Update Time", "Status", "Application"};
    return header;
}

std::array<std::string, 7> ConsoleSession::PopulateGrid(int tableId) const {
    WriteToLog("Enter PopulateGrid ...");
    const TableRecord& table = m_tables[tableId];
    std::array<std::string, 7> row{
        table.TableName,
        table.NodeName,
        table.reqd ? "Yes" : "No",
        table.csch,
        table.lutm ? table.lutm->toText() : "No Update Yet",
        Tables::SyncStatusText(m_tables.TableSyncStatus(tableId)),
        table.AppName,
    };
    WriteToLog("Exit PopulateGrid ...");
    return row;
}

std::vector<std::array<std::string, 7>> ConsoleSession::gridRows(int nodeIndex) const {
    std::vector<std::array<std::string, 7>> rows;
    // The tree decides which table ids belong to the node. Each id becomes one row, in the order
    // the tree returns them.
    for (const int id : m_tree.gridTableIds(nodeIndex, m_tables))
        rows.push_back(PopulateGrid(id));
    return rows;
}

std::array<ConsoleSession::StatusPanel, 5> ConsoleSession::statusPanels() const {
    const ConsoleGlobals& g = globals();
    // A database file's path is shown as it is: in upper case it would name another file.
    const std::string database =
        g.DBName.find('/') == std::string::npos ? automation::toUpper(g.DBName) : g.DBName;
    const std::string company = std::to_string(g.ErpCompanyNumber);
    const std::string autoSync = std::string("Auto Sync :") + onOff(m_autoSync);
    const std::string serialSync = std::string("Serial Sync :") + onOff(m_serialSync);
    // Each panel pairs its shown text with a tooltip, and the last two use the same string for
    // both.
    return {{
        {g.LogDirectory, "Log Directory : " + g.LogDirectory},
        {database, "Connected to Database : " + database},
        {company, "Connected to ERP Company : " + company},
        {autoSync, autoSync},
        {serialSync, serialSync},
    }};
}

void ConsoleSession::releaseInstance() {
    if (!m_registered)
        return;
    // Cleared before the call so that a RemoveInstance that throws is not attempted again.
    m_registered = false;
    try {
        m_InstanceHandler->call("RemoveInstance", globals().InstanceNo);
    } catch (...) {
        m_errorLog.WriteErrorToLogfile();
    }
    // The handler is dropped even when the removal failed and was logged.
    m_InstanceHandler.reset();
}

void ConsoleSession::unload(const config::MainWindowState& window) {
    try {
        releaseInstance();
        m_MessHandler.reset();
        config::UpdateConfigFromScreen(globals().Config, window);
        std::string& path = globals().ConfigPath;
        const bool save =
            !path.empty() || MsgBox("Do you want to save configuration settings? ", Buttons::YesNo) == Answer::Yes;
        // The failure box appears only when the path is non-empty once SaveConfiguration has
        // returned.
        if (save && !SaveConfiguration(path) && !path.empty())
            MsgBox("Could Not Save Configuration", Buttons::OK, Icon::Information);
    } catch (...) {
        m_errorLog.WriteErrorToLogfile();
    }
    // Runs outside the try, so the connection is closed even when saving failed. Close errors are
    // ignored.
    if (m_VuxConn) {
        try {
            m_VuxConn->Close();
        } catch (...) {
        }
        m_VuxConn.reset();
    }
    frmConsoleLoaded = false;
}

void ConsoleSession::unloadOnStopSignal(const config::MainWindowState& window, const std::string& signalName) {
    // Kept apart from the next block so that a failure writing the message box still lets the
    // registry release and the save go ahead.
    try {
        writeMessage("Console ended by " + signalName);
        if (m_MessHandler)
            m_MessHandler->call("writeMessBoxToLog");
    } catch (...) {
        m_errorLog.WriteErrorToLogfile();
    }
    try {
        releaseInstance();
        m_MessHandler.reset();
        config::UpdateConfigFromScreen(globals().Config, window);
        // Only the window-state keys are written, with no box and with other keys as the file has
        // them; the connection stays open.
        saveConfigurationQuietly("unloadOnStopSignal", kWindowStateKeys);
    } catch (...) {
        m_errorLog.WriteErrorToLogfile();
    }
    frmConsoleLoaded = false;
}

}  // namespace console
