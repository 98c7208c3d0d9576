#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace db {

class Connection;

// A named lock that belongs to a live holder: it is held for as long as the
// connection (PostgreSQL: a session advisory lock) or the process (SQLite:
// an open-file-description lock on a file beside the database) that took it
// lives, and the engine or the kernel drops it when the holder dies. Other
// engines have no such lock here: supported() is false and tryLock() always
// succeeds, leaving the decision to the caller's own row test.
class SessionLock {
public:
    SessionLock(Connection& connection, std::string_view name);
    ~SessionLock();
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

    bool supported() const { return m_kind != Kind::None; }
    // Takes the lock without waiting; false when another holder has it.
    bool tryLock();
    // Waits until the lock is free, then takes it.
    void lock();
    void unlock();
    bool locked() const { return m_locked; }

    // The 32-bit key of a name (FNV-1a of its bytes).
    static std::int32_t keyOf(std::string_view name);
    // The file beside a SQLite database that carries its locks.
    static std::string lockFileOf(const std::string& databaseFile) { return databaseFile + ".guard"; }

private:
    enum class Kind { None, Advisory, LockFile };

    bool take(bool wait);

    Connection& m_connection;
    std::int32_t m_key = 0;
    Kind m_kind = Kind::None;
    std::string m_lockFile;
    int m_fd = -1;
    bool m_locked = false;
};

}  // namespace db
