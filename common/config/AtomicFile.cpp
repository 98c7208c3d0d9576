#include "common/config/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace config {

namespace {

// As many links in a row as the kernel follows before it gives up.
constexpr int kMaxLinksInARow = 40;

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

}  // namespace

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

WriteResult writeFileAtomically(const std::string& linkOrFile, std::string_view content, mode_t newFileMode) {
    std::string path = linkOrFile;
    std::optional<struct stat> replaced;
    if (WriteResult usable = examine(path, replaced); !usable)
        return usable;
    const mode_t mode = replaced ? replaced->st_mode & 07777 : newFileMode;

    const std::string folder = folderOf(path);
    // ".name.XXXXXX", shortened where the name is too long for it.
    std::string pattern = folder + "/" + hiddenWorkName(folder, nameOf(path), ".XXXXXX");
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failure("Cannot create a temporary file in", folder, errno);
    const std::string temporaryPath(temporary.data());

    int error = 0;
    std::string step;
    // The owner first: changing it may clear set-id bits the mode then restores.
    if (replaced)
        keepOwner(fd, *replaced);
    if (::fchmod(fd, mode) != 0) {
        error = errno;
        step = "Cannot set the permissions of";
    } else if (!writeAll(fd, content)) {
        error = errno;
        step = "Cannot write";
    } else if (::fsync(fd) != 0) {
        error = errno;
        step = "Cannot flush";
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
        step = "Cannot close";
    }
    if (error == 0 && ::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        error = errno;
        step = "Cannot replace";
    }
    if (error != 0) {
        ::unlink(temporaryPath.c_str());
        return failure(step, step == "Cannot replace" ? path : temporaryPath, error);
    }
    syncFolder(folder);
    return {true, {}};
}

}  // namespace config
