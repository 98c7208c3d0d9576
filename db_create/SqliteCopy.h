#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_backup;

namespace dbcreate {

// The copy of an existing SQLite database that a script runs on. Both ways
// the content goes through SQLite's own backup: the target is written in
// place, in one transaction, so it keeps its inode, mode, owner and links,
// and a copy cut short leaves it as it was. The database stays open from the
// copy to the write-back; the write-back first takes the database's write
// lock and only then compares its version with the one copied, holding the
// lock until the content is in, so no change another program commits is
// overwritten. Every wait for another program's lock is bounded, tells the
// caller (who may give it up) and gives way to a held stop signal. Failures
// raise error 999 naming the file; a wait given up throws RunStopped.
class SqliteCopy {
public:
    // Asked again and again while another program holds the database; false
    // gives the wait up.
    using KeepWaiting = std::function<bool()>;
    // At most this long a run waits for another program's lock.
    static constexpr int kLockLimitSeconds = 60;

    // Copies `original` into the existing (empty) database file `copy`.
    SqliteCopy(const std::filesystem::path& original, const std::filesystem::path& copy,
               const KeepWaiting& keepWaiting = {});
    ~SqliteCopy();
    SqliteCopy(const SqliteCopy&) = delete;
    SqliteCopy& operator=(const SqliteCopy&) = delete;

    // Takes the original's write lock and keeps it until the write-back or
    // the end of this object; refused, leaving the original as it is, when
    // another program has changed it since the copy.
    void lockOriginal(const KeepWaiting& keepWaiting = {});
    // Writes the copy's content back into the original, locking it first
    // where lockOriginal has not.
    void writeBack(const KeepWaiting& keepWaiting = {});

    // What a script on an existing database needs free in its folder: the
    // copy, and the journal that holds the original's pages while the copy
    // is written back.
    static std::uintmax_t roomNeeded(const std::filesystem::path& original);

private:
    struct CloseDatabase {
        void operator()(sqlite3* database) const;
    };
    using Database = std::unique_ptr<sqlite3, CloseDatabase>;
    struct FinishBackup {
        void operator()(sqlite3_backup* backup) const;
    };
    using Backup = std::unique_ptr<sqlite3_backup, FinishBackup>;
    struct BusyWait;

    std::uint32_t dataVersion() const;
    void failWait(const BusyWait& wait, int result, const std::filesystem::path& named) const;

    std::filesystem::path m_original;
    std::filesystem::path m_copy;
    Database m_originalDatabase;
    std::unique_ptr<BusyWait> m_busyWait;
    std::uint32_t m_versionCopied = 0;
    // Declared last: the write-back ends (rolled back, unless it finished)
    // before the databases close.
    Database m_copyDatabase;
    Backup m_writeBack;
};

}  // namespace dbcreate
