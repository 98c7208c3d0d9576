#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace config {

struct WriteResult {
    bool ok = false;
    std::string reason;  // why it failed, for logs; empty on success

    explicit operator bool() const { return ok; }
};

// True when this user may write the file at `path`: its owner's write
// permission is set (no read-only mark, which even root respects here) and the
// system grants this user write access.
bool mayWriteFile(const std::string& path);

// Whether writeFileAtomically could replace (or make) the file `path` names,
// without writing anything: the link followed, the file a regular one this
// user may write, its folder one this user may make files in.
WriteResult mayReplaceFile(const std::string& path);

// Writes `content` as the whole new file that `path` names; a symbolic link is
// followed to the file it names, which is made when the link leads nowhere.
// The content goes first into a temporary file in that file's folder, flushed
// to disk, then renamed over the old one: a failure at any step leaves the old
// file as it was. An existing file must be a regular file this user may write
// (mayWriteFile); its replacement keeps its permissions, and its owner and
// group as far as this user may set them. A new file gets `newFileMode`
// whatever the umask says.
WriteResult writeFileAtomically(const std::string& path, std::string_view content, mode_t newFileMode);

// The longest file name the folder takes.
std::size_t longestNameIn(const std::string& folder);

// A hidden name for work on the file `name` in `folder`: "." + name + `tail`,
// with `name` cut short where needed so that the whole, and `reserve` bytes
// more (for names made from it), fit the folder. A name that fits there
// always has a work name that fits too.
std::string hiddenWorkName(const std::string& folder, const std::string& name, std::string_view tail,
                           std::size_t reserve = 0);

}  // namespace config
