#pragma once

#include <QByteArray>
#include <QProcess>

#include <string>

namespace testsupport {

// Another program holding a SQLite file: a `sqlite3` shell that runs
// `statements` (which take the lock) and keeps it until release() commits.
class SqliteShellLock {
public:
    SqliteShellLock(const std::string& file, const std::string& statements);
    ~SqliteShellLock() { release(); }
    SqliteShellLock(const SqliteShellLock&) = delete;
    SqliteShellLock& operator=(const SqliteShellLock&) = delete;

    // The shell ran the statements and holds the lock.
    bool held() const { return m_output.contains("held"); }
    // What the shell printed so far.
    const QByteArray& output() const { return m_output; }
    void release();

private:
    QProcess m_shell;
    QByteArray m_output;
};

}  // namespace testsupport
