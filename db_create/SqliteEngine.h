#pragma once

#include <filesystem>

#include "db_create/DatabaseEngine.h"

namespace dbcreate {

// The server is an existing folder; the database is the file
// "<folder>/<database>.db". No login: user and password are not used.
class SqliteEngine final : public DatabaseEngine {
public:
    static constexpr const char* kDriver = "SQLite3";
    static constexpr const char* kTool = "sqlite3";

    explicit SqliteEngine(DbCreateRequest request);

    void connect() override;
    std::optional<std::string> findDatabase() override;
    void createDatabase() override;
    void disconnect() override {}
    ToolCommand scriptCommand(const std::string& scriptPath) const override;
    DsnEntry dsnEntry() const override;

private:
    std::string fileName() const;

    DbCreateRequest m_request;
    std::filesystem::path m_folder;
    std::filesystem::path m_file;
};

}  // namespace dbcreate
