/*
 * Prepares and checks a console login. The form's values are checked, a missing log directory can
 * be created, and the connection values are stored in the console globals. The ERP's company
 * number is then read on a thread with the wait shown and compared with the company the database
 * already holds. Failures are reported through two helpers that must run while the failing
 * exception is being handled. The database or schema named at login is switched to last.
 */
#include "console/modStart.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "common/automation/Object.h"
#include "common/db/Connection.h"
#include "common/db/ParametersRow.h"
#include "common/db/Recordset.h"
#include "common/db/SetupHints.h"
#include "console/ConsoleGlobals.h"
#include "console/ConsoleLog.h"
#include "console/DatabaseWork.h"
#include "console/MessageBoxes.h"
#include "console/TextConstants.h"

namespace console {

namespace {

using automation::trimBlanks;

// Trims first, so a value of only blanks counts as missing.
bool isBlank(const std::string& text) { return trimBlanks(text).empty(); }

// The log directory exists, or the operator lets us create it (one level).
bool ensureLogDirectory(const std::string& logDirectory) {
    // The path is built from the trimmed text, while the box below shows the text as given.
    const std::filesystem::path folder{std::string(trimBlanks(logDirectory))};
    std::error_code ignored;
    // The error_code overload keeps an unreadable path from throwing: it just counts as not a
    // directory.
    if (std::filesystem::is_directory(folder, ignored))
        return true;
    const Answer answer = MsgBox("Directory " + logDirectory + " doesn't exist" + kNewLine + "Create directory?",
                                 Buttons::YesNo, Icon::Question);
    if (answer != Answer::Yes)
        return false;
    std::error_code error;
    // Only the last level is created, so a missing parent folder makes this fail and shows the
    // warning.
    if (!std::filesystem::create_directory(folder, error) || error) {
        MsgBox(std::string("Error in Log Directory Name.") + kNewLine + "Ensure that a fully valid pathname is entered",
               Buttons::OK, Icon::Warning);
        return false;
    }
    return true;
}

// A user or password with ";" or braces would end its attribute early and let
// the rest pass as further attributes; ODBC's braces keep it one value.
std::string connectionValue(const std::string& value) {
    // Values without these characters go through unchanged: "secret" stays "secret", while "a;b"
    // becomes "{a;b}".
    if (value.find_first_of(";{}") == std::string::npos)
        return value;
    std::string braced = "{";
    for (const char c : value) {
        braced += c;
        // Inside braces a closing brace is doubled, so "p}w" becomes "{p}}w}" and the value still
        // ends only at the final brace.
        if (c == '}')
            braced += '}';
    }
    return braced + "}";
}

bool isPlainIdentifier(const std::string& name) {
    // The lambda takes unsigned char so isalnum stays defined for bytes above 127; an empty name
    // is never plain.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '$' || c == '#';
    });
}

}  // namespace

// Fields are checked in the array's order and only the first blank one is named; the log directory
// is only looked at once all four are filled.
bool ValidateLoginSettings(const LoginSettings& s) {
    struct Required {
        const std::string& value;
        const char* message;
    };
    // Each entry refers to a member of `s`, which outlives the loop.
    const Required required[] = {
        {s.dsn, "DSN should be specified"},
        {s.user, "User name should be specified"},
        {s.busComponent, "Korimo Vantra connection component must be filled"},
        {s.logDirectory, "Log Directory should be specified"},
    };
    for (const Required& field : required) {
        if (isBlank(field.value)) {
            MsgBox(field.message, Buttons::OK, Icon::Information);
            return false;
        }
    }
    return ensureLogDirectory(s.logDirectory);
}

void BuildConnectionString(std::int32_t platform, const std::string& dsn, const std::string& user,
                           const std::string& password, const std::string& database,
                           const std::string& busComponent, const std::string& logDirectory) {
    ConsoleGlobals& g = globals();
    g.DatabasePlatform = static_cast<std::int16_t>(platform);
    // Only user and password are braced when needed; the DSN goes in as given. User "ab", password
    // "x;y" gives "DSN=d;UID=ab;PWD={x;y};".
    g.ConnString = "DSN=" + dsn + ";" + "UID=" + connectionValue(user) + ";" + "PWD=" + connectionValue(password) + ";";
    g.DBName = database;
    g.BusComponent = busComponent;
    g.LogDirectory = logDirectory;
}

std::string readCompanyAttribute(const std::string& busComponent) {
    using automation::requireObject;
    // Each call's result feeds the next: directory service, then the bus component, then its
    // attribute; anything any of them raises reaches the caller.
    const auto provider = automation::GetObject("java:com.quarnet.services.directory.DirectoryServiceProvider");
    const auto service = requireObject(provider->call("getDirectoryService"));
    const auto component = requireObject(service->call("retrieveBusComponent", busComponent));
    return component->call("getAttributeValue", "companynumber").toString();
}

std::string companyAsked(const std::string& busComponent) {
    return "the company of bus component '" + busComponent + "'";
}

std::string readCompanyWaitingShown(const std::string& busComponent) {
    // The lambda takes its own copy of the component name, so the read does not depend on the
    // caller's string.
    return runErpRead<std::string>([busComponent] { return readCompanyAttribute(busComponent); },
                                   WaitingFor("reading " + companyAsked(busComponent), WaitingOn::Erp));
}

void tellOfAFailedErpCall(const std::string& busComponent) {
    // The failure is logged before the box is shown.
    WriteLoginFailure(automation::currentError());
    bool busy = false;
    try {
        // Rethrows the exception being handled, only to sort a busy middleware from other
        // failures; called outside a handler this would end the program.
        throw;
    } catch (const ErpBusy&) {
        busy = true;
    } catch (...) {
    }
    // A busy middleware gets the critical icon, any other failure the information icon.
    MsgBox(erpFailureText(companyAsked(busComponent), "Log in again when it answers."), Buttons::OK,
           busy ? Icon::Critical : Icon::Information);
}

bool IsProperJeqLink(const std::shared_ptr<db::Connection>& connection) {
    WriteToLog("Enter IsProperJeqLink");
    ConsoleGlobals& g = globals();
    std::int16_t company = 0;
    try {
        // The middleware may wait for its store or a slow bus: on a thread of
        // its own, with the wait shown and Esc.
        company = automation::CInt(automation::Variant(readCompanyWaitingShown(g.BusComponent)));
    } catch (...) {
        // Any exception from the read or from turning its text into a number is reported as an ERP
        // failure, and the login stops.
        tellOfAFailedErpCall(g.BusComponent);
        return false;
    }
    try {
        // The company the database holds data of; Null for none yet.
        auto stored = std::make_shared<automation::Variant>(automation::Variant::null());
        // Of several rows, the one of this company with the configured folders is offered to keep.
        db::SiteFacts site;
        site.company = company;
        site.webdirectory = g.Config.webdirectory;
        site.masterdatadirectory = g.Config.masterdatadirectory;
        site.logdirectory = g.LogDirectory;
        // Named: at start-up no window of the console is up to show the wait.
        runOnConnection(
            Waiter::Operator, connection,
            [stored, site](db::Connection& own) {
                // More than one row is refused, naming the rows and how to keep one.
                if (const auto row = db::readParametersRow(own, site, db::TextLayout::Lines))
                    *stored = row->comp;
            },
            "reading the company whose data the database holds");
        // Proper stays true when the database holds no company yet or holds this one.
        bool proper = true;
        {
            const automation::Variant& comp = *stored;
            // Stored 12 with a component reading company 12 passes; stored 12 against 7 shows the
            // conflict box and refuses the link.
            if (!comp.isNull() && comp.toDouble() != company) {
                MsgBox(std::string("Data Synch Conflict: ") + kNewLine +
                           "The Korimo Vantra Component is configured to " + "read data from company " +
                           automation::numberToText(static_cast<std::int64_t>(company)) + " , " + kNewLine +
                           "whereas the database '" + g.DBName + "'" +
                           " contains data updated from a different company ",
                       Buttons::OK, Icon::Critical);
                proper = false;
            }
        }
        // The company read is kept in the globals even when the link is refused.
        g.ErpCompanyNumber = company;
        WriteToLog("Exit IsProperJeqLink ...");
        return proper;
    } catch (...) {
        // Anything failing after the ERP read, the database read included, is reported as a
        // refused read.
        tellOfARefusedLoginRead(*connection);
        return false;
    }
}

void tellOfARefusedLoginRead(const db::Connection& connection) {
    WriteLoginFailure(automation::currentError());
    try {
        // Same rethrow as for the ERP: the precondition is that a handler is running.
        throw;
    } catch (const DatabaseBusy&) {
        // Maintenance locking the table against readers, or a server that no
        // longer answers: the entries are right, the database is busy.
        MsgBox(refusedReadText(), Buttons::OK, Icon::Critical);
    } catch (...) {
        const ConsoleGlobals& g = globals();
        const std::string description = automation::currentError().description();
        // The hint is appended only when one is found for the error's words.
        const std::string hint = db::missingSystemTableHint(description, connection.engine(), g.DatabasePlatform,
                                                            g.DBName, db::HintReader::LoginForm);
        MsgBox(hint.empty() ? description : description + kNewLine + hint, Buttons::OK, Icon::Information);
    }
}

void applyDatabaseOrSchema(db::Connection& connection, std::int32_t platform, const std::string& name) {
    const db::Dialect& dialect = connection.dialect();
    const std::string statement = platform == kSqlServer ? dialect.useDatabaseStatement(name)
                                                         : dialect.rewrite("Alter session set current_schema= " + name);
    // An engine without databases or schemas (SQLite) has nothing to switch.
    if (statement.empty())
        return;
    // The name is checked only after the empty-statement return, so on an engine with nothing to
    // switch any name passes.
    if (!isPlainIdentifier(name))
        automation::raise(5, "applyDatabaseOrSchema", "Not a database or schema name: " + name);
    if (platform == kSqlServer)
        connection.setDefaultDatabase(name);
    else
        connection.Execute("Alter session set current_schema= " + name);
}

std::string defaultDatabaseOf(db::Connection& connection, std::int32_t platform, const std::string& user) {
    // On any platform but SQL Server the user's name serves as the schema.
    return platform == kSqlServer ? connection.DefaultDatabase() : user;
}

}  // namespace console
