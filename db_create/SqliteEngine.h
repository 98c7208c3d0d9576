#pragma once

#include <filesystem>
#include <optional>

#include "db_create/DatabaseEngine.h"
#include "db_create/RunWorkFile.h"
#include "db_create/SqliteCopy.h"

namespace dbcreate {

// The server is an existing folder; the database is the file
// "<folder>/<database>.db". No login: user and password are not used. A new
// database is built under a hidden temporary name in the folder,
// ".<database>.db.ordune-run-<token>" (RunWorkFile: locked while this run
// lives), and gets its own name only when its script succeeded; a script for
// an existing one runs in a copy under such a name, whose content replaces the
// database's only when the script succeeded. Either way the script counts as
// run only when the tool has read it to its end.
class SqliteEngine final : public DatabaseEngine {
public:
    static constexpr const char* kDriver = "SQLite3";
    static constexpr const char* kTool = "sqlite3";

    explicit SqliteEngine(DbCreateRequest request);
    ~SqliteEngine() override;

    void checkInputs() const override;
    void connect() override {}
    std::optional<std::string> findDatabase() override;
    void createDatabase() override;
    void copyExistingDatabase() override;
    void prepareToKeep() override;
    void keepNewDatabase() override;
    bool discardNewDatabase() override;
    void removeLeftovers() const override;
    void disconnect() override {}
    ToolCommand scriptCommand(const std::string& scriptPath) const override;
    std::string scriptFailure(const std::string& scriptPath, const std::string& toolText) const override;
    DsnEntry dsnEntry() const override;

private:
    std::string fileName() const;
    void checkRoomForCopy() const;
    SqliteCopy::KeepWaiting waitingForDatabase() const;

    DbCreateRequest m_request;
    std::filesystem::path m_folder;
    std::filesystem::path m_file;
    std::filesystem::path m_building;  // the new database or the copy until it is kept
    std::optional<RunWorkFile> m_buildingFile;  // its lock, held as long as it is built
    bool m_copyOfExisting = false;
    std::optional<SqliteCopy> m_copy;  // the existing database, open until its copy is written back
};

}  // namespace dbcreate
