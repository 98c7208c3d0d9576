#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace db {

enum class Engine { SqlServer, Oracle, SQLite, PostgreSQL, Other };

// What differs between the engines behind a DSN. The programs send SQL Server
// forms (platform 1) or Oracle forms (platform 2); on SQLite and PostgreSQL the
// few engine-only statements are rewritten here, and nowhere else.
class Dialect {
public:
    // From SQLGetInfo(SQL_DBMS_NAME).
    static Dialect fromDbmsName(std::string_view dbmsName);
    explicit Dialect(Engine engine = Engine::Other) : m_engine(engine) {}

    Engine engine() const { return m_engine; }
    // "SET DATEFORMAT YMD", "UPDATE STATISTICS t", "Alter session set
    // current_schema= s", N'...' literals and [name] quoting; other text is
    // returned unchanged. An empty result means "send nothing".
    std::string rewrite(std::string_view sql) const;
    // The table an "UPDATE STATISTICS t" statement names; nothing for any
    // other statement.
    static std::optional<std::string> statisticsTable(std::string_view sql);
    // The statement that makes `database` the default database or schema, or
    // "" where the engine has no such notion (SQLite).
    std::string useDatabaseStatement(std::string_view database) const;

    // SQLite has no date type: dates are stored as text in one canonical form
    // ("yyyy-mm-dd hh:mm:ss") so that equality on a date key works.
    bool storesDatesAsText() const { return m_engine == Engine::SQLite; }
    // The statement after which the connection's commits are on the disk
    // when COMMIT returns, or "" where they are already: SQLite's driver runs
    // WAL with synchronous NORMAL, which syncs the log only at a checkpoint;
    // PostgreSQL does not wait for its WAL when the database or the role set
    // synchronous_commit off (see Connection::makeCommitsDurable).
    std::string durableCommitsStatement() const;
    // The engine's own row address, for tables without key columns ("" if none).
    std::string rowIdColumn() const;

private:
    Engine m_engine;
};

}  // namespace db
