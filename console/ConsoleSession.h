#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/automation/Object.h"
#include "common/config/ConfigUpdate.h"
#include "common/db/Dialect.h"
#include "console/ConsoleBoxes.h"
#include "console/ConsoleLog.h"
#include "console/TableTree.h"
#include "console/Tables.h"

namespace db {
class Connection;
}

namespace console {

// What the main window does without its widgets: its message handler and
// registry entry, its database connection, the catalogue and tree, the
// settings menus and the shutdown. The window shows what this holds.
class ConsoleSession {
public:
    ConsoleSession();
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Load, first part: own message handler, registered with the instance
    // registry; sets InstanceNo.
    void registerInstance();
    std::string caption() const;
    void InitMenusFromConfig();

    enum class LoadResult { Loaded, NoConnection, TablesEmpty };
    // Load, second part: connection, table list, tree, in-use flags and the
    // per-table states. Errors other than the two results are raised.
    LoadResult loadCatalogue();

    bool ConnectToDatabase();
    // The console's connection is open; a closed one is opened anew.
    bool ConnectionActive();
    // Releases the in-use flags of copy servers that are gone; a lock that
    // outlasts the operator's wait raises DatabaseBusy, any other error 100
    // "Database Connection Lost". `waitingFor` names the wait in the wait window.
    void InitializeInUseFlags(const std::string& waitingFor = {});
    // Empties the three audit tables, all or none; a lock that outlasts the
    // operator's wait raises DatabaseBusy, any other failure its own error.
    void ClearAuditTables();
    // The table list again; raises 100 "Failed to Initialize tablelist" on a
    // bad row, DatabaseBusy when the database is busy or does not answer.
    // `waitingFor` names the wait for a window of its own.
    bool Initialize_tablelist(const std::string& waitingFor = {});
    // The tree of tables again; raises as TableTree::PopulateTree does, and
    // DatabaseBusy as Initialize_tablelist.
    void PopulateTree(const std::string& waitingFor = {});

    void mSync_Click();
    void mSerial_Click();
    void mLogin_Click();
    // The operator switched Auto Sync or Serial Sync: both are stored in the
    // configuration file in use at once, so that they outlive a power loss or
    // a console killed outright. Only those two keys: what another program
    // wrote into the file meanwhile stays. Without a file nothing is written
    // (the close asks for its name); a failed write is logged, and the close
    // tries again.
    void keepSyncSwitches();
    bool autoSyncOn() const { return m_autoSync; }
    bool serialSyncOn() const { return m_serialSync; }
    bool autoLoginChecked() const { return m_autoLoginChecked; }
    bool autoLoginEnabled() const { return m_autoLoginEnabled; }

    // The grid of a tree node: one row of seven texts per table.
    std::vector<std::array<std::string, 7>> gridRows(int nodeIndex) const;
    std::array<std::string, 7> PopulateGrid(int tableId) const;
    static const std::array<std::string, 7>& gridHeader();

    struct StatusPanel {
        std::string text;
        std::string toolTip;
    };
    std::array<StatusPanel, 5> statusPanels() const;

    // Drops the registry entry; safe to call more than once, and called by the
    // destructor, so a failed load never leaves the console registered.
    void releaseInstance();
    // Unload: registry entry released, window state into the configuration,
    // configuration saved (asking for a name when none is in use), connection closed.
    void unload(const config::MainWindowState& window);
    // Unload on a stop signal: what a close does after its Yes, without a
    // question or a box, for no one may be there to answer. A line on the
    // message box, the box written to its log, the registry entry released,
    // the window's state saved to the configuration file in use (a failure
    // logged), its other keys left as the file has them. The connection is left to the process's end: a wait of the
    // window may still be running on it.
    void unloadOnStopSignal(const config::MainWindowState& window, const std::string& signalName);

    Tables& tables() { return m_tables; }
    const Tables& tables() const { return m_tables; }
    TableTree& tree() { return m_tree; }
    ConsoleBoxes& boxes() { return m_boxes; }
    ErrorLog& errorLog() { return m_errorLog; }
    db::Connection* VuxConn() { return m_VuxConn.get(); }
    const automation::ObjectPtr& MessHandler() const { return m_MessHandler; }

    std::int32_t CurrRecord = 0;
    bool frmConsoleLoaded = false;
    bool BypassQueryUnload = false;

private:
    void writeMessage(const std::string& text);
    // Writes `ownKeys` of the configuration into the file in use, if any,
    // without a box; its other keys stay as the file has them now.
    void saveConfigurationQuietly(const char* source, std::span<const std::string_view> ownKeys);
    // The engine of the console's connection; `source` names the caller when there is none.
    db::Engine engine(const char* source) const;

    std::shared_ptr<db::Connection> m_VuxConn;
    Tables m_tables;
    TableTree m_tree;
    ConsoleBoxes m_boxes;
    ErrorLog m_errorLog;
    automation::ObjectPtr m_MessHandler;
    automation::ObjectPtr m_InstanceHandler;
    bool m_registered = false;
    bool m_autoSync = false;
    bool m_serialSync = false;
    bool m_autoLoginChecked = false;
    bool m_autoLoginEnabled = true;
};

// The current time of day as the message lines show it.
std::string timeOfDayText();

}  // namespace console
