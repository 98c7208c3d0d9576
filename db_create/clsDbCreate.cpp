#include "db_create/clsDbCreate.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "common/automation/Error.h"
#include "common/automation/Variant.h"
#include "db_create/DatabaseEngine.h"
#include "db_create/RunStopped.h"
#include "db_create/StopSignals.h"
#include "db_create/SystemDsnWriter.h"

namespace dbcreate {

namespace {

constexpr const char* kSource = "Create Database";

bool blank(const std::string& text) { return automation::trimBlanks(text).empty(); }

// Both modes may hand the path in double quotes; the tool gets it bare, as
// one argument, so blanks in it need no quoting.
std::string unquoted(std::string path) {
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    return path;
}

// Only a regular file this user may read: a pipe or device could block the
// run for good or never end.
void checkScriptFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
        automation::raise(999, kSource, "The script file '" + path + "' cannot be read");
    if (!S_ISREG(status.st_mode))
        automation::raise(999, kSource, "The script file '" + path + "' is not a regular file");
}

// However a wait ends, the operator no longer sees it.
class WaitEnd {
public:
    explicit WaitEnd(OperatorMessages& messages) : m_messages(messages) {}
    ~WaitEnd() { m_messages.waitEnded(); }
    WaitEnd(const WaitEnd&) = delete;
    WaitEnd& operator=(const WaitEnd&) = delete;

private:
    OperatorMessages& m_messages;
};

std::string toolFailure(const ToolCommand& command, const ToolResult& result) {
    if (!result.errorText.empty())
        return result.errorText;
    return "The tool '" + command.tool + "' ended with exit status " + std::to_string(result.exitCode);
}

}  // namespace

clsDbCreate::clsDbCreate(OperatorMessages& messages) : m_messages(messages) {}

bool clsDbCreate::OrduneAndDSN(const DbCreateRequest& request) {
    // A stop signal during the run stops its tool and removes its temporary files.
    const StopSignals stopSignals;
    const std::unique_ptr<DatabaseEngine> engine = DatabaseEngine::forRequest(request);
    engine->waitWith([this](const std::string& what) { return m_messages.keepWaiting(Waiting::ForDatabase, what); });
    // Once the script has run, a stop signal waits until what the run made is
    // in place with its DSN, or removed: a wait for the turn at odbc.ini looks
    // up for it (RunStopped), and the held signal ends the program after.
    std::optional<StopSignals::Hold> holdStops;
    try {
        if (request.createDb) {
            checkBeforeAnyChange(*engine, request);
            createDatabase(*engine, request, holdStops);
        }
        if (!holdStops)
            holdStops.emplace();
        if (request.createDb) {
            const WaitEnd waitEnd(m_messages);
            engine->prepareToKeep();
        }
        // Only now, with the database and its tables ready, may an existing
        // DSN of that name be replaced.
        if (request.createDsn) {
            m_dsnRegistered = CreateSystemDSN(*engine, request);
            m_dsnStepDone = true;
        } else {
            keepDatabase(*engine);
        }
    } catch (const RunStopped& stopped) {
        if (stopped.dsnWritten)
            reportStopAfterDsn(request, stopped.reason);
        else
            reportStop(*engine, request, stopped.reason);
        return false;
    } catch (...) {
        // A stop that came while the tool failed removes what the run made, as
        // any stop does.
        if (holdStops && StopSignals::stopPending()) {
            reportStop(*engine, request, "");
            return false;
        }
        // What the run made is in place or removed: a stop may act again.
        holdStops.reset();
        engine->disconnect();
        reportFailure(automation::currentError());
        return false;
    }
    holdStops.reset();
    const std::string text = summary(request);
    if (!blank(text))
        m_messages.show(text, MessageIcon::Information);
    return !m_failureShown;
}

// Every field is checked before the database is made, so a refusal leaves the
// server and odbc.ini as they were. Without the database step nothing changes
// before the DSN step, which makes the same checks itself.
void clsDbCreate::checkBeforeAnyChange(const DatabaseEngine& engine, const DbCreateRequest& request) const {
    engine.checkInputs();
    if (!blank(request.sqlScript)) {
        checkScriptFile(unquoted(request.sqlScript));
        engine.checkScript(unquoted(request.sqlScript));
    }
    if (request.createDsn && !blank(request.dsnName)) {
        SystemDsnWriter::check(engine.dsnEntry());
        SystemDsnWriter::checkWritable();
    }
}

void clsDbCreate::createDatabase(DatabaseEngine& engine, const DbCreateRequest& request,
                                 std::optional<StopSignals::Hold>& holdStops) {
    engine.connect();
    if (engine.findDatabase()) {
        m_tablesWanted = tablesWantedInExisting(request);
    } else {
        // A database that only the run can remove (not the signal handler)
        // holds stop signals from its making on: the tool's wait looks up
        // for them and the run removes the database before the signal acts.
        if (engine.removalNeedsTheRun())
            holdStops.emplace();
        engine.createDatabase();
        m_databaseCreated = true;
        m_tablesWanted = true;
    }
    engine.removeLeftovers();
    // The statistics options of other engines have no counterpart on these two.
    engine.disconnect();
    // What the script made is put in place with the DSN (keepDatabase).
    try {
        if (m_tablesWanted && !blank(request.sqlScript)) {
            if (!m_databaseCreated) {
                const WaitEnd waitEnd(m_messages);
                engine.copyExistingDatabase();
            }
            runScript(engine, request, unquoted(request.sqlScript));
        }
    } catch (...) {
        if (engine.discardNewDatabase())
            m_databaseCreated = false;
        throw;
    }
}

// A database that cannot be put in place was not made by this run: another
// program took its name meanwhile, or the existing one could not be written.
void clsDbCreate::keepDatabase(DatabaseEngine& engine) {
    try {
        engine.keepNewDatabase();
        m_databaseKept = true;
    } catch (...) {
        m_keepFailed = true;
        m_databaseCreated = false;
        throw;
    }
}

bool clsDbCreate::tablesWantedInExisting(const DbCreateRequest& request) {
    const std::string exists =
        "Database '" + request.databaseName + "' already exists on Server '" + request.serverName + "'";
    // Without an operator to ask, an existing database is never filled.
    if (!m_messages.canAsk())
        automation::raise(999, kSource,
                          exists + "\nThe command line never fills an existing database: drop it or choose another "
                                   "name, or fill it from the dialog, which asks first");
    return m_messages.askYesNo(exists + "\n\nDo you still want to Create Tables in this Database?",
                               "Database Creation");
}

void clsDbCreate::runScript(DatabaseEngine& engine, const DbCreateRequest& request, const std::string& scriptPath) {
    const std::string path = std::filesystem::absolute(scriptPath).string();
    const ToolCommand command = engine.scriptCommand(path);
    const std::string what = "Running the script '" + path + "' in the database '" + request.databaseName + "'";
    const WaitEnd waitEnd(m_messages);
    const ToolResult result = ToolRunner::run(command, [this, &what] {
        return !StopSignals::stopPending() && m_messages.keepWaiting(Waiting::ForTool, what);
    });
    const bool toolFailed = result.exitCode != 0 || result.errorReported;
    if (!toolFailed && result.reachedEnd) {
        m_scriptStarted = true;
        return;
    }
    // Nothing of a script that ends early is kept: its transaction was undone.
    std::string failure = !toolFailed && result.errorText.empty()
                              ? "The script file '" + path + "' was not run to its end"
                              : engine.scriptFailure(path, toolFailure(command, result));
    if (engine.scriptCommittedOutside(result))
        failure += "\n" + removeAfterOwnCommit(engine, request);
    automation::raise(999, kSource, failure);
}

// A script that ended the run's transaction may have committed part of its
// work: a database this run made is dropped, as a stopped run's is, so that
// none is kept with what the run reports as failed.
std::string clsDbCreate::removeAfterOwnCommit(DatabaseEngine& engine, const DbCreateRequest& request) {
    const std::string cause = "the script ended the run's transaction";
    bool removed = false;
    try {
        removed = m_databaseCreated && engine.removeNewDatabase();
    } catch (...) {
        return "As " + cause + ", what it did before may have been committed. " +
               automation::currentError().description();
    }
    if (!removed)
        return "As " + cause + ", what it did before may have been committed: it stays in the database '" +
               request.databaseName + "'.";
    m_databaseCreated = false;
    return "The database '" + request.databaseName + "' that this run made on the Server '" + request.serverName +
           "' was removed, because " + cause + ": what it did before may have been committed there.";
}

// The database is put in place once the run has read odbc.ini in its turn, so a
// run stopped while it waits leaves no database without its DSN. A DSN that
// cannot be registered leaves the database in place, as a failing DSN step
// always did.
bool clsDbCreate::CreateSystemDSN(DatabaseEngine& engine, const DbCreateRequest& request) {
    if (blank(request.dsnName)) {
        keepDatabase(engine);
        return false;
    }
    try {
        if (!request.createDb)
            checkDatabaseExists(engine, request);
        const WaitEnd waitEnd(m_messages);
        m_dsnReplaced = SystemDsnWriter::write(
            engine.dsnEntry(), [this](const std::string& what) { return m_messages.keepWaiting(Waiting::ForTurn, what); },
            [this, &engine] { keepDatabase(engine); });
        return true;
    } catch (const RunStopped&) {
        throw;
    } catch (...) {
        if (m_keepFailed)
            throw;
        const automation::Error error = automation::currentError();
        keepDatabase(engine);
        // A DSN written but not confirmed is most likely there: the database is not called DSN-less.
        const bool written = error.number() == SystemDsnWriter::kWrittenButUncheckedError;
        m_messages.show("System DSN Creation Failed. " + error.description() +
                            (written ? std::string() : withoutDsnRemedy(request)),
                        MessageIcon::None);
        m_failureShown = true;
        return false;
    }
}

// A database this run made or filled is not left without a word when its DSN
// could not be registered.
std::string clsDbCreate::withoutDsnRemedy(const DbCreateRequest& request) const {
    if (!m_databaseKept || (!m_databaseCreated && !m_scriptStarted))
        return {};
    return "\n\nThe database '" + request.databaseName + "' stays on the Server '" + request.serverName +
           "' without this DSN: register the DSN from the dialog with only \"Create DSN\" checked, or remove the "
           "database.";
}

// A stop while the DSN, already written, was being checked: the database and
// its DSN stay, as both are in place; the check is what is reported missing.
void clsDbCreate::reportStopAfterDsn(const DbCreateRequest& request, const std::string& reason) {
    m_messages.waitEnded();
    m_dsnStepDone = true;
    m_failureShown = true;
    if (StopSignals::stopPending())
        return;
    m_messages.show("System DSN Creation Failed. '" + request.dsnName + "' was written into the System DSN list, " +
                        "but not checked after: " + reason,
                    MessageIcon::None);
}

// A DSN alone reaches a database that is there: the file in the folder, or
// the database on the server, as its name is spelled there.
void clsDbCreate::checkDatabaseExists(DatabaseEngine& engine, const DbCreateRequest& request) const {
    SystemDsnWriter::check(engine.dsnEntry());
    engine.checkInputs();
    engine.connect();
    const bool found = engine.findDatabase().has_value();
    engine.disconnect();
    if (!found)
        automation::raise(999, kSource,
                          "The database '" + request.databaseName + "' does not exist on the Server '" +
                              request.serverName + "'");
}

// A stopped or cancelled run removes the database it made, even one a failure
// would keep. After a stop signal no box is shown: the signal ends the
// program once the run returns; a database it could not remove is named on
// standard error all the same, with how to remove it.
void clsDbCreate::reportStop(DatabaseEngine& engine, const DbCreateRequest& request, const std::string& reason) {
    m_messages.waitEnded();
    std::string removal;
    bool removed = false;
    try {
        engine.disconnect();
        removed = engine.removeNewDatabase();
        if (removed)
            m_databaseCreated = false;
    } catch (...) {
        removal = automation::currentError().description();
    }
    m_failureShown = true;
    if (StopSignals::stopPending()) {
        if (!removal.empty())
            std::fputs(("Database Creation Failed. The run was stopped. " + removal + "\n").c_str(), stderr);
        return;
    }
    // A database put in place before the stop (a wait for odbc.ini that came
    // after it) and not removed stays without its DSN: said so.
    m_messages.show("Database Creation Failed. " + reason + (removal.empty() ? "" : ".\n" + removal) +
                        (removed ? "" : withoutDsnRemedy(request)),
                    MessageIcon::None);
}

void clsDbCreate::reportFailure(const automation::Error& error) {
    m_failureShown = true;
    if (error.number() == automation::ErrorNumber::CannotCreateObject) {
        m_messages.show("Database Creation Failed : SQL Server components do not exists on this computer\n" +
                            error.description(),
                        MessageIcon::Information, "Create Database");
    } else if (!m_databaseCreated) {
        m_messages.show("Database Creation Failed " + error.description(), MessageIcon::None);
    } else if (!m_scriptStarted) {
        m_messages.show("Databse Created, but Table insertion failed " + error.description(), MessageIcon::None);
    } else if (!m_dsnStepDone) {
        m_messages.show("System DSN entry Failed " + error.description(), MessageIcon::None);
    }
}

std::string clsDbCreate::summary(const DbCreateRequest& request) const {
    std::string text;
    if (m_databaseCreated)
        text += "Database '" + request.databaseName + "' created on the Server '" + request.serverName + "'\n\n";
    if (m_scriptStarted)
        text += "Tables inserted into the database '" + request.databaseName + "'\n\n";
    if (m_dsnRegistered)
        text += "'" + request.dsnName + (m_dsnReplaced ? "' replaced in" : "' added to") + " the System DSN list";
    return text;
}

}  // namespace dbcreate
