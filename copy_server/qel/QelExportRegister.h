#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "copy_server/qel/QelFolderOwner.h"

namespace db {
class Connection;
class SessionLock;
}  // namespace db

namespace qel {

// What the local database knows of a company's Qel export files: the TIME
// of the last file and the mark of the last copy that committed an export,
// written in that copy's own transaction. A temporary file that carries the
// mark belongs to a committed copy; any other one was rolled back. The
// export lock serialises, per company, every copy from the moment it stamps
// its changes until their file is in the folder, so that files appear in
// the order of their TIME, and TIME is the order of the commits.
//
// Once the file of the mark has its final name, the mark is stored with the
// prefix "p" (published); a mark without it whose file is neither left over
// nor published was lost with its folder.
// How long a copy waits for the company's export lock, in seconds (a
// whole number from 1 to 86400 in the copy server's environment).
inline constexpr const char* kExportLockWaitVariable = "OSTREL_EXPORT_LOCK_WAIT_SECONDS";
inline constexpr int kDefaultExportLockWaitSeconds = 300;
inline constexpr std::int32_t kExportLockTimeout = 2050;
int exportLockWaitSeconds();

class QelExportRegister {
public:
    struct Last {
        std::string stamp;  // yyyymmddhhnnss; "" before the first file
        std::string mark;
        bool published = false;  // the file of the mark got its final name
    };

    QelExportRegister(db::Connection& connection, std::int16_t company);
    ~QelExportRegister();
    QelExportRegister(const QelExportRegister&) = delete;
    QelExportRegister& operator=(const QelExportRegister&) = delete;

    // Makes the register of a database made before it existed, in a
    // transaction of its own under a lock of the database: called outside
    // any copy's transaction, so that no copy ever waits for another one's
    // uncommitted table while holding the export lock.
    static void prepare(db::Connection& connection);

    std::int16_t company() const { return m_company; }
    // The company's export lock: waits for it, up to exportLockWaitSeconds (then raises).
    void lock();
    void unlock();
    bool locked() const;

    Last last();
    // Inside the copy's transaction: its mark, and the stamp of its file.
    void record(const std::string& stamp, const std::string& mark);
    // The file of `mark` has its final name (nothing when the mark moved on).
    void published(const std::string& mark);
    // A leftover of an earlier version published with `stamp`: later TIMEs come after it.
    void advance(const std::string& stamp);

    // The local database the copies work on: the SQLite file (its path, device
    // and inode), or the PostgreSQL database, the schema the job selected and
    // the server (its port, and its system number where the account may read it).
    DatabaseIdentity databaseIdentity();

    // A new mark, unique to one commit.
    static std::string newMark();

private:
    void ensureTable();

    db::Connection& m_connection;
    std::int16_t m_company;
    std::unique_ptr<db::SessionLock> m_lock;
    bool m_tableKnown = false;
};

}  // namespace qel
