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

// Writes `content` as the whole new file at `path`: first into a temporary file
// in the same folder, flushed to disk, then renamed over the old one. A failure
// at any step leaves the old file as it was. The file gets `mode` whatever the
// umask says.
WriteResult writeFileAtomically(const std::string& path, std::string_view content, mode_t mode);

}  // namespace config
