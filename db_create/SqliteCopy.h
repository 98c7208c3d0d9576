#pragma once

#include <filesystem>

namespace dbcreate {

// Copies the content of one SQLite database into another through SQLite's
// own backup: the target is written in place, in one transaction, so it keeps
// its inode, mode, owner and links, and a copy cut short leaves it as it was.
// Raises error 999 naming the target when the copy fails.
void copySqliteDatabase(const std::filesystem::path& from, const std::filesystem::path& into);

}  // namespace dbcreate
