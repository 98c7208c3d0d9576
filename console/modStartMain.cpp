/*
 * Runs the console's start-up and the hooks around its main window. Main reads the command line,
 * makes the log and lib folders beside the program, shows the splash, then either auto-logs in
 * with a readable configuration file or opens the configuration form. loadMainWindow is the loader
 * both login paths call; it separates a database refusal from other load failures.
 * endWindowsOnStopSignal passes a stop signal to any open main window.
 */
#include "console/modStartMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <filesystem>

#include "common/automation/DateTime.h"
#include "common/config/CommandLine.h"
#include "common/config/ConfigFile.h"
#include "common/config/ConfigPath.h"
#include "console/ConsoleGlobals.h"
#include "console/ConsoleLog.h"
#include "console/DatabaseWork.h"
#include "console/LoginProcedure.h"
#include "console/StopSignalWatch.h"
#include "console/MessageBoxes.h"
#include "console/WaitingForDatabase.h"
#include "console/frmConsole.h"
#include "console/frmEditConfiguration.h"
#include "console/frmSplash.h"

namespace console {

namespace {

std::string folderBesideProgram(const char* name) {
    const std::string folder = QCoreApplication::applicationDirPath().toStdString() + "/" + name;
    // Creates nested folders as needed and throws when it cannot, which lands in Main's catch.
    std::filesystem::create_directories(folder);
    return folder;
}

void writeTraceBanner() {
    WriteToLog("**************Logging Server Console Activities **************");
    WriteToLog(" Time : " + automation::DateTime::now().format("hh:nn:ss"));
    WriteToLog("Log Flag :" + automation::numberToText(static_cast<std::int64_t>(globals().TraceFlag)));
    WriteToLog("**************************************************************");
}

// Main's fallback result: the event loop is only worth running while some top-level window exists.
bool anyWindowOpen() { return !QApplication::topLevelWidgets().isEmpty(); }

}  // namespace

bool loadMainWindow(std::string& failure) {
    auto* window = new frmConsole;
    if (!window->Form_Load(failure)) {
        // Read before the window is deleted; a database refusal is raised as DatabaseBusy so the
        // login paths can report a busy database rather than a plain load failure.
        const bool refused = window->refusedByTheDatabase();
        delete window;
        if (refused)
            throw DatabaseBusy(0, "Form_Load", failure);
        return false;
    }
    window->show();
    return true;
}

void endWindowsOnStopSignal(int signal) {
    const std::string name = StopSignalWatch::nameOf(signal);
    WriteToLog("Ending on " + name);
    // Only main console windows are told; other top-level windows are left as they are.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<frmConsole*>(widget))
            window->endOnStopSignal(name);
    }
}

bool Main(const std::vector<std::string>& arguments, bool showSplash) {
    ConsoleGlobals& g = globals();
    try {
        const config::ConsoleArguments commandLine = config::parseConsoleCommandLine(arguments);
        // Only the first command-line error is raised; it ends in the catch below with "Exiting
        // Application".
        if (!commandLine.errors.empty())
            automation::raise(automation::ErrorNumber::Overflow, "Main", commandLine.errors.front());
        g.TraceFlag = commandLine.traceLevel;
        g.ConfigPath = commandLine.configPath;
        // The log folder and trace file are set before the splash, while the lib folder is made
        // after it.
        g.LogFolder = folderBesideProgram("log");
        g.TraceLogFile = g.LogFolder + "/Ostrela.log";
        if (showSplash) {
            frmSplash splash;
            splash.exec();
        }
        g.LibFolder = folderBesideProgram("lib");
        if (!g.ConfigPath.empty()) {
            // A relative configuration path is resolved against the lib folder.
            g.ConfigPath = config::MakeFullPath(g.ConfigPath, g.LibFolder);
            if (config::ReadConfigFile(g.ConfigPath, g.Config)) {
                // No window of the console is up yet: the login's wait shows
                // one of its own, and Esc ends it.
                WaitingForDatabase::showWhileTheOperatorWaits();
                switch (DoAutoLogin(loadMainWindow)) {
                case AutoLoginResult::MainWindowOpen:
                    return true;
                case AutoLoginResult::MainWindowFailed:
                    automation::raise(100, "Auto Login", "Failed to load Console Form");
                case AutoLoginResult::NotLoggedIn:
                    break;
                }
            } else {
                MsgBox(std::string(config::kReadErrorMessage) + "\nPath tried: " + g.ConfigPath, Buttons::OK,
                       Icon::Information);
                // Cleared so the configuration form starts without the file that could not be
                // read.
                g.ConfigPath.clear();
            }
        }
        (new frmEditConfiguration(loadMainWindow))->show();
        writeTraceBanner();
        return true;
    } catch (...) {
        MsgBox("Exiting Application", Buttons::OK, Icon::Critical);
        // True if a window opened before the failure, so the caller still runs the event loop for
        // it.
        return anyWindowOpen();
    }
}

}  // namespace console
