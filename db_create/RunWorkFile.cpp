#include "db_create/RunWorkFile.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "common/config/AtomicFile.h"
#include "common/db/ByteLock.h"

namespace dbcreate {

namespace {

// The byte the lock covers: one SQLite never locks (its locks lie from 1 GiB
// on) nor writes (the file stays empty while it holds no database), so the
// lock neither hinders the tool working on the file nor is hindered by it.
constexpr off_t kLiveRunByte = 0x3FFFFFF0;

// Held as long as the file stays open in this process.
bool lockLiveRun(int fd) { return db::lockByte(fd, kLiveRunByte, false); }

// Another process holds the lock of a live run on the file; taken for live
// when that cannot be told.
bool liveRunHolds(int fd) { return db::byteLockedElsewhere(fd, kLiveRunByte).value_or(true); }

std::string randomToken() {
    static std::mt19937_64 generator{(std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()};
    constexpr char kDigits[] = "0123456789abcdef";
    std::uint64_t number = generator();
    std::string token(RunWorkFile::kTokenLength, '0');
    for (char& digit : token) {
        digit = kDigits[number & 0xF];
        number >>= 4;
    }
    return token;
}

bool isToken(std::string_view text) {
    return text.size() == RunWorkFile::kTokenLength && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// What a work name of this folder looks like: ".<name><end>.ordune-run-<token>",
// or, where the whole would not fit, as long as a name cut short is.
struct WorkNameForm {
    std::string_view nameEnd;
    std::size_t reserve;
    std::size_t longestName;

    bool fits(std::string_view name) const {
        const std::size_t mark = name.rfind(RunWorkFile::kMark);
        if (!name.starts_with('.') || mark == std::string_view::npos ||
            !isToken(name.substr(mark + RunWorkFile::kMark.size())))
            return false;
        const std::string_view stem = name.substr(1, mark - 1);
        if (stem.size() > nameEnd.size() && stem.ends_with(nameEnd))
            return true;
        // A cut is moved back at most three bytes, to the start of a character.
        const std::size_t cutLength = longestName > reserve ? longestName - reserve : 0;
        return name.size() <= cutLength && name.size() + 3 >= cutLength;
    }
};

// The marked name a file name is, or belongs to as a companion; empty when none.
std::string markedNameOf(std::string_view name, const WorkNameForm& form, std::span<const std::string_view> suffixes) {
    for (std::string_view suffix : suffixes) {
        if (name.ends_with(suffix)) {
            const std::string stripped = markedNameOf(name.substr(0, name.size() - suffix.size()), form, {});
            if (!stripped.empty())
                return stripped;
        }
    }
    return form.fits(name) ? std::string(name) : std::string();
}

// Made without a name, locked, then linked in under the name: nobody ever
// sees the file unlocked while its run lives. Where the file system cannot
// make a file without a name, it is locked straight after it is made.
int makeLocked(const std::filesystem::path& folder, const std::filesystem::path& path) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
        if (lockLiveRun(fd) &&
            ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), AT_FDCWD, path.c_str(),
                     AT_SYMLINK_FOLLOW) == 0)
            return fd;
        const int error = errno;
        ::close(fd);
        errno = error;
        if (errno != ENOENT)  // no /proc: made with a name below
            return -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return -1;
    }
    fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0 && !lockLiveRun(fd)) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

std::filesystem::path RunWorkFile::newName(const std::filesystem::path& folder, const std::string& name,
                                           std::size_t reserve) {
    return folder / config::hiddenWorkName(folder, name, std::string(kMark) + randomToken(), reserve);
}

std::optional<RunWorkFile> RunWorkFile::create(const std::filesystem::path& path) {
    const int fd = makeLocked(path.parent_path(), path);
    if (fd < 0)
        return std::nullopt;
    return RunWorkFile(path, fd);
}

bool RunWorkFile::leftBehind(const std::filesystem::path& file, std::string_view nameEnd, std::size_t reserve,
                             std::span<const std::string_view> suffixes) {
    const WorkNameForm form{nameEnd, reserve, config::longestNameIn(file.parent_path())};
    const std::string marked = markedNameOf(file.filename().string(), form, suffixes);
    struct stat status {};
    if (marked.empty() || ::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const std::filesystem::path owner = file.parent_path() / marked;
    const int fd = ::open(owner.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;  // a companion whose run took its file away or is gone
    const bool gone = !liveRunHolds(fd);
    ::close(fd);
    return gone;
}

RunWorkFile::RunWorkFile(RunWorkFile&& other) noexcept : m_path(std::move(other.m_path)), m_fd(other.m_fd) {
    other.m_fd = -1;
}

RunWorkFile& RunWorkFile::operator=(RunWorkFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_path = std::move(other.m_path);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

RunWorkFile::~RunWorkFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

}  // namespace dbcreate
