#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dbcreate {

// A hidden file a run works on before it takes its real name, marked so that
// no file of the user's is ever taken for one: ".<name>.ordune-run-<token>"
// (the name cut short where the whole would not fit), the token 16 random
// hexadecimal digits. The run holds a lock on one byte of the file (an
// open-file-description lock, which the kernel drops when the process ends,
// however it ends) for as long as the object lives, so a later run tells a
// live run's file from one left by a run that is gone by the lock alone,
// across process-number namespaces too.
class RunWorkFile {
public:
    static constexpr std::string_view kMark = ".ordune-run-";
    static constexpr std::size_t kTokenLength = 16;

    // A new such name in `folder` for the file `name`, with `reserve` bytes
    // left for suffixes.
    static std::filesystem::path newName(const std::filesystem::path& folder, const std::string& name,
                                         std::size_t reserve);
    // Makes an empty file of that name, locked before it has a name anyone
    // can see. None (errno set, EEXIST when the name is taken) when it cannot
    // be made.
    static std::optional<RunWorkFile> create(const std::filesystem::path& path);
    // The file of that name is such a file for a name ending in `nameEnd`
    // (made with `reserve`), or, with one of the `suffixes`, a companion of
    // one, whose run is gone: it is a regular file and, where the marked file
    // itself is there, nobody holds its lock.
    static bool leftBehind(const std::filesystem::path& file, std::string_view nameEnd, std::size_t reserve,
                           std::span<const std::string_view> suffixes);

    RunWorkFile(RunWorkFile&& other) noexcept;
    RunWorkFile& operator=(RunWorkFile&& other) noexcept;
    RunWorkFile(const RunWorkFile&) = delete;
    RunWorkFile& operator=(const RunWorkFile&) = delete;
    // Drops the lock; the file stays where it is.
    ~RunWorkFile();

    const std::filesystem::path& path() const { return m_path; }

private:
    RunWorkFile(std::filesystem::path path, int fd) : m_path(std::move(path)), m_fd(fd) {}

    std::filesystem::path m_path;
    int m_fd = -1;
};

}  // namespace dbcreate
