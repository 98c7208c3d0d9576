#pragma once

#include <memory>

#include "common/db/Connection.h"
#include "db_create/DatabaseEngine.h"

namespace dbcreate {

// The server is "host[:port]"; the run logs in to its maintenance database
// "postgres" through the PostgreSQL ODBC driver, and runs scripts through psql.
class PostgresEngine final : public DatabaseEngine {
public:
    static constexpr const char* kDriver = "PostgreSQL Unicode";
    static constexpr const char* kTool = "psql";

    static constexpr const char* kDefaultPort = "5432";

    struct Address {
        std::string host;
        std::string port;
    };
    // "host", "host:port", "[v6 address]" or "[v6 address]:port"; an empty
    // port when none is given.
    static Address parseServer(const std::string& server);
    // The same, with the default port where none is given.
    static Address addressOf(const std::string& server);
    // An identifier in double quotes, inner double quotes doubled.
    static std::string quotedIdentifier(const std::string& name);
    // What a role without CREATEDB is told: the commands that give it the
    // right on that server, as they can be run.
    static std::string createDbRemedy(const std::string& role, const Address& address);

    explicit PostgresEngine(DbCreateRequest request);
    ~PostgresEngine() override;

    void checkInputs() const override;
    void checkScript(const std::string& scriptPath) const override;
    void connect() override;
    std::optional<std::string> findDatabase() override;
    void createDatabase() override;
    bool removeNewDatabase() override;
    void disconnect() override;
    ToolCommand scriptCommand(const std::string& scriptPath) const override;
    bool removalNeedsTheRun() const override { return true; }
    std::string scriptFailure(const std::string& scriptPath, const std::string& toolText) const override;
    bool scriptCommittedOutside(const ToolResult& result) const override;
    DsnEntry dsnEntry() const override;

private:
    std::string adminConnectionString(const std::string& database = "postgres") const;
    bool committedAfter(const std::string& transaction) const;
    void rollBackPreparedTransactions() const;
    void dropNewDatabase();
    std::string leftBehindText(const std::string& reason) const;

    DbCreateRequest m_request;
    Address m_address;
    std::string m_database;
    bool m_created = false;
    std::unique_ptr<db::Connection> m_connection;
};

}  // namespace dbcreate
