#pragma once

#include <optional>
#include <string>

#include "db_create/DbCreateRequest.h"
#include "db_create/OperatorMessages.h"
#include "db_create/StopSignals.h"

namespace automation {
class Error;
}

namespace dbcreate {

class DatabaseEngine;

// One run of the utility: creates the database, fills it from the script
// through the engine's own command-line tool, and registers the system DSN
// that reaches it. Reports everything itself, through `messages`.
class clsDbCreate {
public:
    explicit clsDbCreate(OperatorMessages& messages);

    // Runs the steps the request asks for. True when no failure was reported
    // (the command line turns it into the exit status).
    bool OrduneAndDSN(const DbCreateRequest& request);

private:
    void checkBeforeAnyChange(const DatabaseEngine& engine, const DbCreateRequest& request) const;
    void createDatabase(DatabaseEngine& engine, const DbCreateRequest& request,
                        std::optional<StopSignals::Hold>& holdStops);
    bool tablesWantedInExisting(const DbCreateRequest& request);
    void runScript(DatabaseEngine& engine, const DbCreateRequest& request, const std::string& scriptPath);
    std::string removeAfterOwnCommit(DatabaseEngine& engine, const DbCreateRequest& request);
    void keepDatabase(DatabaseEngine& engine);
    bool CreateSystemDSN(DatabaseEngine& engine, const DbCreateRequest& request);
    void checkDatabaseExists(DatabaseEngine& engine, const DbCreateRequest& request) const;
    void reportStop(DatabaseEngine& engine, const DbCreateRequest& request, const std::string& reason);
    void reportStopAfterDsn(const DbCreateRequest& request, const std::string& reason);
    std::string withoutDsnRemedy(const DbCreateRequest& request) const;
    void reportFailure(const automation::Error& error);
    std::string summary(const DbCreateRequest& request) const;

    OperatorMessages& m_messages;
    bool m_databaseCreated = false;
    bool m_scriptStarted = false;
    bool m_dsnStepDone = false;
    bool m_tablesWanted = false;
    bool m_dsnRegistered = false;
    bool m_dsnReplaced = false;
    bool m_failureShown = false;
    bool m_keepFailed = false;
    bool m_databaseKept = false;  // what the run made or filled is in place
};

}  // namespace dbcreate
