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

// Writes `content` as the whole new file that `path` names; a symbolic link is
// followed to the file it names, which is made when the link leads nowhere.
// The content goes first into a temporary file in that file's folder, flushed
// to disk, then renamed over the old one: a failure at any step leaves the old
// file as it was. An existing file must be a regular file this user may write
// (mayWriteFile); its replacement keeps its permissions, and its owner and
// group as far as this user may set them. A new file gets `newFileMode`
// whatever the umask says.
WriteResult writeFileAtomically(const std::string& path, std::string_view content, mode_t newFileMode);

}  // namespace config
