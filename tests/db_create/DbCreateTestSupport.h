#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "db_create/DbCreateRequest.h"
#include "db_create/OperatorMessages.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabases.h"

namespace dbcreatetest {

// Gives this process an ODBC system folder of its own (the drivers of the
// test environment, no DSN), before anything in it touches ODBC: the
// installer keeps the folder it saw first.
void usePrivateOdbcSystemFolder();
std::filesystem::path odbcIniPath();
// odbc.ini back to one DSN that no test writes, so a test can see that the
// file was left alone or what was added.
void resetOdbcIni();
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);
// The names of the files in a folder.
std::set<std::string> filesIn(const std::filesystem::path& folder);

// Another program working on a SQLite database through the sqlite3 tool,
// one command at a time, each acknowledged.
class OtherProgram {
public:
    explicit OtherProgram(const std::filesystem::path& file);
    ~OtherProgram();
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    // Runs the statements and returns once the tool has.
    bool send(const std::string& statements);

private:
    QProcess m_process;
    int m_sent = 0;
};

// Another program that holds odbc.ini open for writing and writes nothing (a
// shell with the file open for appending), until it is destroyed.
// With a section name, it opens the file only once that section is in it
// (after a registration's write) and the constructor does not wait for that.
class WriterHoldingOdbcIni {
public:
    explicit WriterHoldingOdbcIni(const std::string& onceSectionIsThere = {});
    ~WriterHoldingOdbcIni();
    WriterHoldingOdbcIni(const WriterHoldingOdbcIni&) = delete;
    WriterHoldingOdbcIni& operator=(const WriterHoldingOdbcIni&) = delete;
    bool held() const { return m_held; }
    // Waits until the file is held; false when it never was.
    bool waitHeld();

private:
    QProcess m_shell;
    bool m_held = false;
};

// Records every message of a run and answers questions from a list (No when
// the list is empty).
class ScriptedMessages final : public dbcreate::OperatorMessages {
public:
    struct Shown {
        std::string text;
        dbcreate::MessageIcon icon;
        std::string title;
        bool question;
    };
    explicit ScriptedMessages(bool canAsk = true) : m_canAsk(canAsk) {}
    void show(const std::string& text, dbcreate::MessageIcon icon, const std::string& title) override;
    bool askYesNo(const std::string& text, const std::string& title) override;
    bool canAsk() const override { return m_canAsk; }
    // Each wait is recorded once; `onWait` answers (keep waiting when unset).
    bool keepWaiting(dbcreate::Waiting kind, const std::string& what) override;

    std::vector<std::string> texts() const;

    std::deque<bool> answers;
    std::vector<Shown> shown;
    std::vector<std::string> waits;
    std::function<bool(dbcreate::Waiting kind)> onWait;

private:
    bool m_canAsk;
};

// One database of a run on the engine: a folder of SQLite files, or the test
// PostgreSQL server, whose databases made here are dropped afterwards.
class EngineWorld {
public:
    explicit EngineWorld(testsupport::TestEngine engine);
    ~EngineWorld();

    testsupport::TestEngine engine() const { return m_engine; }
    const testsupport::TempDir& dir() const { return m_dir; }
    // A database name no other test uses, `length` bytes long when given;
    // dropped at the end on PostgreSQL.
    std::string uniqueName(const std::string& stem, std::size_t length = 0);
    // An empty database of a unique name, made without Ordune.
    std::string existingDatabase(const std::string& stem);
    dbcreate::DbCreateRequest request(const std::string& database, const std::string& script,
                                      const std::string& dsn) const;
    std::string creationScript() const;
    std::string writeScript(const std::string& name, const std::string& text) const;
    // A connection string through the DSN, with the login where the engine has one.
    std::string dsnConnectionString(const std::string& dsn) const;
    // The databases whose names equal `name` without regard to case.
    std::vector<std::string> databasesNamed(const std::string& name) const;
    long long count(const std::string& connectionString, const std::string& sql) const;
    // The environment a child process needs for the test server's password.
    QProcessEnvironment environment() const;

private:
    testsupport::TestEngine m_engine;
    testsupport::TempDir m_dir;
    std::vector<std::string> m_made;
};

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
ProcessResult runProgram(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

}  // namespace dbcreatetest
