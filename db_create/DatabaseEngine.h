#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "db_create/DbCreateRequest.h"
#include "db_create/SystemDsnWriter.h"
#include "db_create/ToolRunner.h"

namespace dbcreate {

// What one engine does for a run: reach the server, find or create the
// database, give the command that runs a script in it, and describe the DSN
// that reaches it. One object per run; it remembers the database it found or
// made, so the script and the DSN use the name the server has.
class DatabaseEngine {
public:
    static constexpr const char* kDsnDescription = "..to connect to VUX Database";

    // Asked again and again while the run waits on the database for another
    // program, with a text that says so; false gives the wait up.
    using KeepWaiting = std::function<bool(const std::string& what)>;

    virtual ~DatabaseEngine() = default;
    static std::unique_ptr<DatabaseEngine> forRequest(const DbCreateRequest& request);

    void waitWith(KeepWaiting keepWaiting) { m_keepWaiting = std::move(keepWaiting); }

    // Refuses what the engine cannot take (names, server, driver) before
    // anything is made.
    virtual void checkInputs() const = 0;
    // Refuses, before anything is made, a script the engine's tool would run
    // only in part or commit before failing.
    virtual void checkScript([[maybe_unused]] const std::string& scriptPath) const {}
    virtual void connect() = 0;
    // The existing database whose name matches the request's, upper-cased and
    // trimmed of blanks on both sides, as the server spells it; the first one
    // in the server's order.
    virtual std::optional<std::string> findDatabase() = 0;
    // Makes the database; on an engine that can, it stays out of sight until
    // keepNewDatabase.
    virtual void createDatabase() = 0;
    // Before a script runs in an existing database: on an engine that can, it
    // runs in a copy, which keepNewDatabase puts in its place.
    virtual void copyExistingDatabase() {}
    // Before the turn at odbc.ini: takes what keepNewDatabase would wait for
    // (another program's lock on the database), so the turn is never held
    // while the run waits on the database.
    virtual void prepareToKeep() {}
    // Gives what the run made its place: the new database its name, the
    // copy of an existing one its content.
    virtual void keepNewDatabase() {}
    // After a failure: removes the database made in this run where the engine
    // can, and the copy of an existing one. True when a new one is gone.
    virtual bool discardNewDatabase() { return false; }
    // After the run was stopped, or its script ran outside the run's
    // transaction: removes the database made in this run, also where a
    // failure would keep it. True when it is gone.
    virtual bool removeNewDatabase() { return discardNewDatabase(); }
    // Once the run goes on with the database: removes what earlier runs that
    // are gone (killed outright) left behind, where the engine can tell.
    virtual void removeLeftovers() const {}
    // True when only the run, not a signal handler, can remove a database it
    // made (a server's database is dropped through a connection).
    virtual bool removalNeedsTheRun() const { return false; }
    virtual void disconnect() = 0;
    virtual ToolCommand scriptCommand(const std::string& scriptPath) const = 0;
    // The tool's failure as the operator is to read it: where the tool names
    // a cause that is not the script's (a check of the run's own, a
    // statement the run's setting refuses), the true one; and after it, where
    // they may help, lines on what the error tends to mean on this engine.
    virtual std::string scriptFailure([[maybe_unused]] const std::string& scriptPath, const std::string& toolText) const {
        return toolText;
    }
    // After a failed script: whether what it did may have been committed
    // outside the run's transaction, which the tool said, or the server tells.
    virtual bool scriptCommittedOutside(const ToolResult& result) const { return result.committedOutside; }
    virtual DsnEntry dsnEntry() const = 0;

protected:
    static bool sameDatabaseName(const std::string& existing, const std::string& wanted);

    KeepWaiting m_keepWaiting;
};

}  // namespace dbcreate
