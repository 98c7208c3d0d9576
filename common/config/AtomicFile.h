#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace config {

struct WriteResult {
    bool ok = false;
    std::string reason;  // why it failed, for logs; empty on success
    // The file was not the version the caller expected (another program wrote
    // it meanwhile), so nothing was written: read it again and retry.
    bool changedMeanwhile = false;

    explicit operator bool() const { return ok; }
};

// What tells one version of a file from the next: the file itself, its size
// and the times of its last change. A program that rewrites the file in
// place, or replaces it, changes at least one of them.
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileVersion& other) const;
};

// The version of the file `path` names (links followed); a default one, which
// stands for no file, when there is none; none when it cannot be reached.
std::optional<FileVersion> versionOf(const std::string& path);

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
// (mayWriteFile); its replacement keeps its permissions, its extended
// attributes (a POSIX ACL among them) and its owner and group as far as this
// user may set them; an attribute that cannot be kept fails the write. A file
// with other hard links is written in place instead, so that every link sees
// the new text: after a copy of the old text beside it, which puts the old
// text back when the write fails. A new file gets `newFileMode` whatever the
// umask says. With `expected`, the write happens only when the file is still
// that version (a default one: still no file) just before it is replaced;
// else nothing is written and changedMeanwhile is set.
WriteResult writeFileAtomically(const std::string& path, std::string_view content, mode_t newFileMode,
                                const std::optional<FileVersion>& expected = std::nullopt);

// True when the file `path` names (links followed) is a regular file this user
// may write, in a folder this user may not make files in: writeFileAtomically
// refuses it, writeFileInPlace can write it.
bool onlyWritableInPlace(const std::string& path);

// Writes `content` over the file `path` names (links followed), in place,
// without a file beside it: for a file whose folder takes no new files. The
// old text is held meanwhile and put back when the write fails; a program
// reading the file during the write may see a part of it.
WriteResult writeFileInPlace(const std::string& path, std::string_view content);

// The longest file name the folder takes.
std::size_t longestNameIn(const std::string& folder);

// A hidden name for work on the file `name` in `folder`: "." + name + `tail`,
// with `name` cut short where needed so that the whole, and `reserve` bytes
// more (for names made from it), fit the folder. A name that fits there
// always has a work name that fits too.
std::string hiddenWorkName(const std::string& folder, const std::string& name, std::string_view tail,
                           std::size_t reserve = 0);

}  // namespace config
