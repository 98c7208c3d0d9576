#include "common/config/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace config {

namespace {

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

}  // namespace

WriteResult writeFileAtomically(const std::string& path, std::string_view content, mode_t mode) {
    const std::string folder = folderOf(path);
    std::string pattern = folder + "/." + nameOf(path) + ".XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failure("Cannot create a temporary file in", folder, errno);
    const std::string temporaryPath(temporary.data());

    int error = 0;
    std::string step;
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
