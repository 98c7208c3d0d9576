#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

struct sqlite3;

namespace dbcreate {

// The copy of an existing SQLite database that a script runs on. Both ways
// the content goes through SQLite's own backup: the target is written in
// place, in one transaction, so it keeps its inode, mode, owner and links,
// and a copy cut short leaves it as it was. The database stays open from the
// copy to the write-back, so that a change another program commits to it
// meanwhile is seen and not overwritten. Failures raise error 999 naming
// the file.
class SqliteCopy {
public:
    // Copies `original` into the existing (empty) database file `copy`.
    SqliteCopy(const std::filesystem::path& original, const std::filesystem::path& copy);
    ~SqliteCopy();

    // Writes the copy's content back into the original; refused, leaving the
    // original as it is, when another program has changed it since the copy.
    void writeBack();

private:
    struct CloseDatabase {
        void operator()(sqlite3* database) const;
    };
    using Database = std::unique_ptr<sqlite3, CloseDatabase>;

    std::int64_t dataVersion() const;

    std::filesystem::path m_original;
    std::filesystem::path m_copy;
    Database m_originalDatabase;
    std::int64_t m_versionCopied = 0;
};

}  // namespace dbcreate
