#include "console/LoginProcedure.h"

#include <optional>

#include "common/automation/Object.h"
#include "common/config/ConfigGetters.h"
#include "common/db/Connection.h"
#include "common/db/ParametersRow.h"
#include "common/db/Recordset.h"
#include "common/db/SetupHints.h"
#include "console/ConfigSaving.h"
#include "console/ConsoleGlobals.h"
#include "console/ConsoleLog.h"
#include "console/DatabaseWork.h"
#include "console/MessageBoxes.h"
#include "console/TextConstants.h"
#include "console/modStart.h"

namespace console {

namespace {

using automation::Variant;

constexpr const char* kLoginRefusedForALock =
    "The database is busy: another program, usually a copy, holds it. Press OK again when it has ended.";
constexpr const char* kSqlServerText = "Microsoft SQL Server";
constexpr const char* kEntriesMayBeRight = "The entries may be right: press OK again when the server answers.";
// What the wait window names while a login waits: the login form, if any, is
// disabled and says nothing of the wait.
const WaitingFor kLoggingIn("logging in", WaitingOn::DatabaseConnect);
constexpr const char* kReadingExportFolders = "reading the export folders the database holds";
constexpr const char* kSavingLoginSettings = "saving the login settings";

// The database refused the user or the password (SQLSTATE class 28).
bool isLoginRefused(const db::Connection& connection) {
    for (const auto& diagnostic : connection.Errors())
        if (diagnostic.sqlState.rfind("28", 0) == 0)
            return true;
    return false;
}

Variant companyValue(const std::string& company) {
    return automation::IsNumeric(std::string_view(company)) ? Variant(automation::CLng(Variant(company))) : Variant(company);
}

// Fixes the database or schema the login works on; false after its box.
bool fixDatabase(const std::shared_ptr<db::Connection>& connection, const LoginSettings& s) {
    const std::string name(automation::trimBlanks(s.database));
    if (name.empty()) {
        BuildConnectionString(s.platform, s.dsn, s.user, s.password, defaultDatabaseOf(*connection, s.platform, s.user),
                              s.busComponent, s.logDirectory);
        return true;
    }
    try {
        runOnConnection(Waiter::Operator, connection,
                        [platform = s.platform, name](db::Connection& own) { applyDatabaseOrSchema(own, platform, name); },
                        kLoggingIn);
        return true;
    } catch (const DatabaseSilent&) {
        MsgBox(kDatabaseSilentText, Buttons::OK, Icon::Critical);
        return false;
    } catch (...) {
        MsgBox(std::string("Please verify the Database/Schema name.") +
                   (s.platform == kSqlServer ? " Database Name : " : " Schema Name : ") + s.database,
               Buttons::OK, Icon::Information);
        return false;
    }
}

LoginSettings settingsOf(const config::LoginFormValues& form) {
    LoginSettings s;
    s.platform = form.platformText == kSqlServerText ? kSqlServer : kOracle;
    s.dsn = form.dsn;
    s.user = form.user;
    s.password = form.password;
    s.savepass = form.savePassword ? 1 : 0;
    s.autologin = form.autoLogin ? 1 : 0;
    s.database = form.database;
    s.busComponent = form.busComponent;
    s.logDirectory = form.logDirectory;
    return s;
}

LoginSettings settingsOf(const config::DBConfig& c) {
    return LoginSettings{c.platform, c.dsn,      c.user,         c.password,    c.savepass,
                         c.autologin, c.database, c.busComponent, c.logDirectory};
}

// A connect the server refused or never answered in time: the entries may
// be right, the server is not there. The drivers put a refused password in
// SQLSTATE class 08 too, so the words decide.
bool serverDidNotAnswer(const db::Connection& connection) {
    constexpr const char* kNoServer[] = {"connection refused", "timeout expired", "timed out", "is the server running",
                                         "no route to host", "server closed the connection", "could not connect"};
    for (const auto& diagnostic : connection.Errors()) {
        const bool connectState = diagnostic.sqlState.rfind("08", 0) == 0 || diagnostic.sqlState.rfind("HYT", 0) == 0;
        const std::string words = automation::toLower(diagnostic.description);
        if (!connectState || words.find("authentication") != std::string::npos)
            continue;
        for (const char* noServer : kNoServer)
            if (words.find(noServer) != std::string::npos)
                return true;
    }
    return false;
}

// One statement writes: a try refused for a lock has written nothing.
void writeParameters(db::Connection& connection, const Variant& company, const config::ConfigData& data) {
    // More than one row is refused, as at the company check.
    db::SiteFacts site;
    try {
        site.company = company.toInt64();
    } catch (...) {
        // A company that is no number: the operator chooses among the rows.
    }
    site.webdirectory = data.webdirectory;
    site.masterdatadirectory = data.masterdatadirectory;
    site.logdirectory = data.logdirectory;
    if (!db::readParametersRow(connection, site, db::TextLayout::Lines)) {
        connection.Execute("INSERT INTO tsparameters ( comp,ldbp, webdirectory, masterdatadirectory, logdirectory)"
                           " values ( ? , 1,?,?,?)",
                           {company, Variant(data.webdirectory), Variant(data.masterdatadirectory),
                            Variant(data.logdirectory)});
    } else {
        connection.Execute("UPDATE tsparameters set webdirectory = ?, masterdatadirectory = ?",
                           {Variant(data.webdirectory), Variant(data.masterdatadirectory)});
    }
}

bool isBlank(const std::string& text) { return automation::trimBlanks(text).empty(); }

// The export folders the database holds; blank when it holds none.
std::pair<std::string, std::string> storedExportFolders(const std::shared_ptr<db::Connection>& connection) {
    auto stored = std::make_shared<std::pair<std::string, std::string>>();
    runOnConnection(
        Waiter::Operator, connection,
        [stored](db::Connection& own) {
            db::Recordset parameters(own);
            parameters.Open("SELECT webdirectory, masterdatadirectory FROM tsparameters");
            if (!parameters.isEOF()) {
                const Variant web = parameters.value("webdirectory");
                const Variant masterData = parameters.value("masterdatadirectory");
                *stored = {web.isNull() ? "" : web.toString(), masterData.isNull() ? "" : masterData.toString()};
            }
            parameters.Close();
        },
        kReadingExportFolders);
    return *stored;
}

// An empty export folder of the form never blanks one the database holds:
// a working Qel export would fail at its next change. The database's is
// kept and shown. False after its box when the read is refused.
bool keepStoredExportFolders(const std::shared_ptr<db::Connection>& connection, config::LoginFormValues& form) {
    if (!isBlank(form.webDirectory) && !isBlank(form.masterDataDirectory))
        return true;
    std::pair<std::string, std::string> stored;
    try {
        stored = storedExportFolders(connection);
    } catch (...) {
        tellOfARefusedLoginRead(*connection);
        return false;
    }
    std::string kept;
    if (isBlank(form.webDirectory) && !isBlank(stored.first)) {
        form.webDirectory = stored.first;
        kept += std::string(kNewLine) + "Web Directory: " + stored.first;
    }
    if (isBlank(form.masterDataDirectory) && !isBlank(stored.second)) {
        form.masterDataDirectory = stored.second;
        kept += std::string(kNewLine) + "Master Data Directory: " + stored.second;
    }
    if (!kept.empty())
        MsgBox("The Others tab leaves export folders empty that the database holds; the database's are kept, so "
               "that the Qel export goes on:" +
                   kept + kNewLine + "To change them, enter other folders on the Others tab and press OK.",
               Buttons::OK, Icon::Information);
    return true;
}

// How loading the main window went: a database busy or silent is its state,
// not a fault of the installation, and a later try may go through.
enum class Loading { Loaded, Failed, RefusedByTheDatabase };

// Loads the main window; an error it raises becomes the failure text.
Loading tryLoadMainWindow(const MainWindowLoader& loadMainWindow, std::string& failure) {
    try {
        return loadMainWindow(failure) ? Loading::Loaded : Loading::Failed;
    } catch (const DatabaseBusy& refusal) {
        failure = refusal.description();
        return Loading::RefusedByTheDatabase;
    } catch (...) {
        failure = automation::currentError().description();
        return Loading::Failed;
    }
}

// Opens the main window after a login through the form; false after its box.
bool openMainWindow(const MainWindowLoader& loadMainWindow) {
    std::string failure;
    const Loading loading = tryLoadMainWindow(loadMainWindow, failure);
    if (loading != Loading::Loaded) {
        WriteToLog("frmeditconfiguration: Kyx Console could not be loaded: " + failure);
        MsgBox(std::string("Kyx Console could not be loaded") +
                   (loading == Loading::RefusedByTheDatabase ? kNewLine + failure : std::string()),
               Buttons::OK, Icon::Critical);
    }
    return loading == Loading::Loaded;
}

}  // namespace

void SaveParameters(db::Connection& connection) {
    const config::ConfigData& data = globals().Config;
    Variant company;
    try {
        // The directory service waits as the database does, with Esc.
        company = companyValue(readCompanyWaitingShown(globals().BusComponent));
    } catch (...) {
        tellOfAFailedErpCall(globals().BusComponent);
        automation::raise(100, "SaveParameters", "Save Parameters failed");
    }
    try {
        runDatabaseWork(
            Waiter::Operator, connection.engine(),
            [company, data](db::Connection& own) { writeParameters(own, company, data); },
            WaitingFor(kSavingLoginSettings, WaitingOn::DatabaseWrite));
    } catch (const DatabaseBusy& busy) {
        WriteLoginFailure(busy);
        MsgBox(busyRefusalText("Press OK again when it has ended."), Buttons::OK, Icon::Critical);
        automation::raise(100, "SaveParameters", "Save Parameters failed");
    } catch (...) {
        WriteLoginFailure(automation::currentError());
        MsgBox(automation::currentError().description(), Buttons::OK, Icon::Information);
        automation::raise(100, "SaveParameters", "Save Parameters failed");
    }
}

bool LoginWithFormValues(const config::LoginFormValues& form, const MainWindowLoader& loadMainWindow) {
    // OK is one wait to the operator, however many the login makes, up to
    // the main window, whose load is an action of its own.
    std::optional<OperatorAction> action(std::in_place);
    const LoginSettings settings = settingsOf(form);
    BuildConnectionString(settings);
    const auto connection = std::make_shared<db::Connection>();
    try {
        runOnConnection(Waiter::Operator, connection,
                        [connectionString = globals().ConnString](db::Connection& own) {
                            openConsoleConnection(own, connectionString);
                        },
                        kLoggingIn);
    } catch (const DatabaseSilent&) {
        WriteLoginFailure(automation::currentError());
        MsgBox(std::string("Please verify the DSN, Username and Password Entries.") + kNewLine + kDatabaseSilentText +
                   kNewLine + kEntriesMayBeRight,
               Buttons::OK, Icon::Critical);
        return false;
    } catch (...) {
        const automation::Error failure = automation::currentError();
        WriteLoginFailure(failure);
        std::string text = "Please verify the DSN, Username and Password Entries.";
        Icon icon = Icon::Information;
        // A file another program holds before any of ours switched it to WAL
        // refuses the connection itself: the entries are right.
        if (refusedForALock(*connection)) {
            text += kNewLine + std::string(kLoginRefusedForALock);
            icon = Icon::Critical;
        } else if (serverDidNotAnswer(*connection)) {
            text += kNewLine + std::string(kDatabaseSilentText) + " " + failure.description() + kNewLine +
                    kEntriesMayBeRight;
            icon = Icon::Critical;
        } else if (const std::string hint = db::dataSourceNotFoundHint(*connection, globals().ConnString);
                   !hint.empty()) {
            text += kNewLine + hint;
        }
        MsgBox(text, Buttons::OK, icon);
        return false;
    }
    config::LoginFormValues values = form;
    if (!fixDatabase(connection, settings) || !ValidateLoginSettings(settings) || !IsProperJeqLink(connection) ||
        !keepStoredExportFolders(connection, values))
        return false;
    config::UpdateConfigFromScreen(globals().Config, values);
    try {
        SaveParameters(*connection);
    } catch (...) {
        return false;
    }
    connection->Close();
    std::string& path = globals().ConfigPath;
    if (!SaveConfiguration(path) && !path.empty())
        MsgBox("Login Screen: Save configuration failed");
    action.reset();
    return openMainWindow(loadMainWindow);
}

AutoLoginResult DoAutoLogin(const MainWindowLoader& loadMainWindow) {
    WriteToLog("Enter DoAutoLogin ...");
    const LoginSettings settings = settingsOf(config::GetDBConfig(globals().Config));
    if (settings.autologin != 1 || !ValidateLoginSettings(settings))
        return AutoLoginResult::NotLoggedIn;
    const auto connection = std::make_shared<db::Connection>();
    try {
        BuildConnectionString(settings);
        const std::string name(automation::trimBlanks(settings.database));
        runOnConnection(
            Waiter::Operator, connection,
            [connectionString = globals().ConnString, platform = settings.platform, name](db::Connection& own) {
                openConsoleConnection(own, connectionString);
                if (!name.empty())
                    applyDatabaseOrSchema(own, platform, name);
            },
            kLoggingIn);
        if (name.empty())
            BuildConnectionString(settings.platform, settings.dsn, settings.user, settings.password,
                                  defaultDatabaseOf(*connection, settings.platform, settings.user),
                                  settings.busComponent, settings.logDirectory);
    } catch (const DatabaseSilent&) {
        WriteLoginFailure(automation::currentError());
        MsgBox(kDatabaseSilentText, Buttons::OK, Icon::Critical);
        return AutoLoginResult::NotLoggedIn;
    } catch (...) {
        WriteLoginFailure(automation::currentError());
        if (isLoginRefused(*connection))
            MsgBox("Login Failed");
        else if (refusedForALock(*connection))
            // The login form follows, whose OK tries again.
            MsgBox(automation::currentError().description() + kNewLine + kLoginRefusedForALock, Buttons::OK,
                   Icon::Critical);
        else if (const std::string hint = db::dataSourceNotFoundHint(*connection, globals().ConnString);
                 !hint.empty())
            MsgBox(automation::currentError().description() + kNewLine + hint);
        else
            MsgBox(automation::currentError().description());
        return AutoLoginResult::NotLoggedIn;
    }
    if (!IsProperJeqLink(connection))
        return AutoLoginResult::NotLoggedIn;
    connection->Close();
    std::string failure;
    switch (tryLoadMainWindow(loadMainWindow, failure)) {
    case Loading::Loaded:
        break;
    case Loading::RefusedByTheDatabase:
        // The login form stays for a try when the database answers.
        MsgBox(failure, Buttons::OK, Icon::Critical);
        return AutoLoginResult::NotLoggedIn;
    case Loading::Failed:
        MsgBox("Kyx Console failed to start. Problem with the Installation of the product", Buttons::OK, Icon::Critical);
        MsgBox(failure);
        return AutoLoginResult::MainWindowFailed;
    }
    WriteToLog("Exit DoAutoLogin ...");
    return AutoLoginResult::MainWindowOpen;
}

}  // namespace console
