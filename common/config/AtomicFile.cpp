#include "common/config/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace config {

namespace {

// As many links in a row as the kernel follows before it gives up.
constexpr int kMaxLinksInARow = 40;
// The extended attribute that holds a file's access ACL.
constexpr const char* kAccessAcl = "system.posix_acl_access";

WriteResult failure(const std::string& what, const std::string& path, int error) {
    return {false, what + " '" + path + "': " + std::strerror(error)};
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The rename is only durable once the folder's entry is on disk; a failure here
// loses nothing, so it is not reported.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The name `path` stands for: symbolic links followed, one after another, to
// the name the last one gives, whether or not a file has that name. False with
// `error` set when a link cannot be read or the links go round in a circle.
bool followLinks(std::string& path, int& error) {
    for (int hops = 0; hops < kMaxLinksInARow; ++hops) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return true;
        std::vector<char> target(PATH_MAX);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) == target.size()) {
            error = length < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        const std::string next(target.data(), static_cast<std::size_t>(length));
        path = next.front() == '/' ? next : folderOf(path) + "/" + next;
    }
    error = ELOOP;
    return false;
}

// Owner and group of the file replaced, where this user may set them; a user
// who may not keeps the group when a member of it, else becomes the owner.
void keepOwner(int fd, const struct stat& replaced) {
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
}

// The file that `linkOrFile` names, checked as mayReplaceFile says; `existing`
// gets its status when there is one.
WriteResult examine(std::string& path, std::optional<struct stat>& existing) {
    const std::string linkOrFile = path;
    if (int error = 0; !followLinks(path, error))
        return failure("Cannot follow the link", linkOrFile, error);
    if (struct stat status {}; ::stat(path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode))
            return {false, "'" + path + "' is not a regular file"};
        if (!mayWriteFile(path))
            return {false, "'" + path + "' may not be written by this user"};
        existing = status;
    } else if (errno != ENOENT) {
        return failure("Cannot reach", path, errno);
    }
    // The temporary file and the rename need the folder.
    if (const std::string folder = folderOf(path); ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return failure("Cannot make files in", folder, errno);
    return {true, {}};
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

FileVersion versionFrom(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

// Whether the file at `path` is still the version the caller read.
bool stillVersion(const std::string& path, const std::optional<FileVersion>& expected) {
    if (!expected)
        return true;
    const std::optional<FileVersion> now = versionOf(path);
    return now && *now == *expected;
}

WriteResult changedMeanwhile(const std::string& path) {
    WriteResult result{false, "'" + path + "' was changed by another program meanwhile"};
    result.changedMeanwhile = true;
    return result;
}

// The names of the extended attributes of `path`; empty where the file
// system keeps none.
bool attributeNames(const std::string& path, std::vector<std::string>& names, int& error) {
    std::vector<char> list;
    for (;;) {
        const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        if (size < 0) {
            error = errno;
            return error == ENOTSUP;
        }
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::listxattr(path.c_str(), list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {
            error = errno;
            return false;
        }
    }
    for (std::size_t at = 0; at < list.size();) {
        const std::string name(list.data() + at);
        names.push_back(name);
        at += name.size() + 1;
    }
    return true;
}

// Every extended attribute of the replaced file, its ACL among them, goes onto
// the new one; an access ACL the new file got from its folder's default goes,
// when the replaced file had none. Another user's access may hang on it.
WriteResult keepAttributes(int fd, const std::string& replaced) {
    std::vector<std::string> names;
    if (int error = 0; !attributeNames(replaced, names, error))
        return failure("Cannot list the extended attributes of", replaced, error);
    bool hadAcl = false;
    for (const std::string& name : names) {
        hadAcl = hadAcl || name == kAccessAcl;
        std::vector<char> value;
        ssize_t size = ::getxattr(replaced.c_str(), name.c_str(), nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            size = ::getxattr(replaced.c_str(), name.c_str(), value.data(), value.size());
        }
        if (size < 0 && errno == ENODATA)
            continue;  // removed meanwhile
        if (size < 0 || ::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0)
            return failure("Cannot keep the extended attribute '" + name + "' of", replaced, errno);
    }
    if (!hadAcl && ::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return failure("Cannot remove the inherited ACL of the new", replaced, errno);
    return {true, {}};
}

bool readAll(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// The whole file from its start becomes `content`.
bool overwrite(int fd, std::string_view content) {
    return ::lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, content) &&
           ::ftruncate(fd, static_cast<off_t>(content.size())) == 0 && ::fsync(fd) == 0;
}

// A temporary file beside `path` ("." + its name + ".XXXXXX"), open; its name
// in `temporaryPath`.
int makeTemporaryBeside(const std::string& path, std::string& temporaryPath) {
    const std::string folder = folderOf(path);
    // Shortened where the name is too long for the tail.
    const std::string pattern = folder + "/" + hiddenWorkName(folder, nameOf(path), ".XXXXXX");
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    temporaryPath = temporary.data();
    return fd;
}

// A file with other hard links is rewritten in place, so every link sees the
// new text. The old text is first copied beside it; a failed write puts it
// back, and when even that fails the copy stays and the reason names it.
WriteResult writeInPlace(const std::string& path, std::string_view content,
                         const std::optional<FileVersion>& expected) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return failure("Cannot open", path, errno);
    std::string old;
    if (!readAll(fd, old)) {
        const int error = errno;
        ::close(fd);
        return failure("Cannot read", path, error);
    }
    std::string backupPath;
    const int backup = makeTemporaryBeside(path, backupPath);
    if (backup < 0) {
        const int error = errno;
        ::close(fd);
        return failure("Cannot create a copy of the old text in", folderOf(path), error);
    }
    const bool copied = writeAll(backup, old) && ::fsync(backup) == 0;
    int error = copied ? 0 : errno;
    ::close(backup);
    WriteResult result{true, {}};
    if (!copied) {
        result = failure("Cannot copy the old text of", path, error);
    } else if (!stillVersion(path, expected)) {
        result = changedMeanwhile(path);
    } else if (!overwrite(fd, content)) {
        error = errno;
        result = failure("Cannot write", path, error);
        if (!overwrite(fd, old)) {
            ::close(fd);
            result.reason += "; the old text is kept in '" + backupPath + "'";
            return result;
        }
    }
    ::close(fd);
    ::unlink(backupPath.c_str());
    return result;
}

}  // namespace

bool FileVersion::operator==(const FileVersion& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           sameTime(modified, other.modified) && sameTime(changed, other.changed);
}

std::optional<FileVersion> versionOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0)
        return versionFrom(status);
    if (errno == ENOENT)
        return FileVersion{};
    return std::nullopt;
}

bool mayWriteFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) != 0 &&
           ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

WriteResult mayReplaceFile(const std::string& linkOrFile) {
    std::string path = linkOrFile;
    std::optional<struct stat> existing;
    return examine(path, existing);
}

bool onlyWritableInPlace(const std::string& linkOrFile) {
    std::string path = linkOrFile;
    struct stat status {};
    if (int error = 0; !followLinks(path, error) || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    return mayWriteFile(path) && ::faccessat(AT_FDCWD, folderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0;
}

WriteResult writeFileInPlace(const std::string& linkOrFile, std::string_view content) {
    std::string path = linkOrFile;
    if (int error = 0; !followLinks(path, error))
        return failure("Cannot follow the link", linkOrFile, error);
    if (!mayWriteFile(path))
        return {false, "'" + path + "' may not be written by this user"};
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return failure("Cannot open", path, errno);
    struct stat status {};
    std::string old;
    WriteResult result{true, {}};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        result = {false, "'" + path + "' is not a regular file"};
    else if (!readAll(fd, old))
        result = failure("Cannot read", path, errno);
    else if (!overwrite(fd, content)) {
        result = failure("Cannot write", path, errno);
        if (!overwrite(fd, old))
            result.reason += "; its old text could not be put back";
    }
    ::close(fd);
    return result;
}

std::size_t longestNameIn(const std::string& folder) {
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

std::string hiddenWorkName(const std::string& folder, const std::string& name, std::string_view tail,
                           std::size_t reserve) {
    const std::size_t limit = longestNameIn(folder);
    const std::size_t fixed = 1 + tail.size() + reserve;
    std::size_t kept = name.size();
    if (fixed + kept > limit) {
        kept = limit > fixed ? limit - fixed : 0;
        // Cut between characters, not inside one.
        while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
            --kept;
    }
    return "." + name.substr(0, kept) + std::string(tail);
}

WriteResult writeFileAtomically(const std::string& linkOrFile, std::string_view content, mode_t newFileMode,
                                const std::optional<FileVersion>& expected) {
    std::string path = linkOrFile;
    std::optional<struct stat> replaced;
    if (WriteResult usable = examine(path, replaced); !usable)
        return usable;
    if (replaced && replaced->st_nlink > 1)
        return writeInPlace(path, content, expected);
    const mode_t mode = replaced ? replaced->st_mode & 07777 : newFileMode;

    const std::string folder = folderOf(path);
    std::string temporaryPath;
    const int fd = makeTemporaryBeside(path, temporaryPath);
    if (fd < 0)
        return failure("Cannot create a temporary file in", folder, errno);

    WriteResult result{true, {}};
    const auto failed = [&](const std::string& step, const std::string& file) {
        if (result)
            result = failure(step, file, errno);
    };
    // The owner first: changing it may clear set-id bits the mode then restores.
    if (replaced) {
        keepOwner(fd, *replaced);
        result = keepAttributes(fd, path);
    }
    if (result && ::fchmod(fd, mode) != 0)
        failed("Cannot set the permissions of", temporaryPath);
    if (result && !writeAll(fd, content))
        failed("Cannot write", temporaryPath);
    if (result && ::fsync(fd) != 0)
        failed("Cannot flush", temporaryPath);
    if (::close(fd) != 0)
        failed("Cannot close", temporaryPath);
    if (result && !stillVersion(path, expected))
        result = changedMeanwhile(path);
    if (result && ::rename(temporaryPath.c_str(), path.c_str()) != 0)
        failed("Cannot replace", path);
    if (!result) {
        ::unlink(temporaryPath.c_str());
        return result;
    }
    syncFolder(folder);
    return result;
}

}  // namespace config
