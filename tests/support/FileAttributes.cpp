/*
 * Reads and sets a file's extended attributes through the xattr calls, and adds ACL entries by
 * running setfacl as a child process. The two setters use GoogleTest ASSERTs, so on failure they
 * return early and the current test fails.
 */
#include "tests/support/FileAttributes.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <vector>

extern char** environ;

namespace testsupport {

std::map<std::string, std::string> extendedAttributes(const std::filesystem::path& file) {
    std::map<std::string, std::string> attributes;
    std::vector<char> names(65536);
    // The names come back packed one after another, each ended by a NUL; on failure the length is
    // -1, the loop never runs and the map stays empty.
    const ssize_t length = ::listxattr(file.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < length;) {
        // The string stops at the NUL that ends this name.
        const std::string name(names.data() + at);
        std::vector<char> value(65536);
        const ssize_t size = ::getxattr(file.c_str(), name.c_str(), value.data(), value.size());
        // A value that cannot be read is still listed, so the caller sees the name.
        attributes[name] = size < 0 ? "(unreadable)" : std::string(value.data(), static_cast<std::size_t>(size));
        // Steps past the name and its NUL to the next one.
        at += static_cast<ssize_t>(name.size()) + 1;
    }
    return attributes;
}

void setAttribute(const std::filesystem::path& file, const std::string& name, const std::string& value) {
    ASSERT_EQ(::setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << name;
}

void setAcl(const std::filesystem::path& file, const std::string& entries) {
    std::vector<std::string> words{"setfacl", "-m", entries, file.string()};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks setfacl up on PATH, and passing environ lets the child inherit this
    // process's environment.
    ASSERT_EQ(::posix_spawnp(&pid, "setfacl", nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Anything but a normal exit with status 0, a signal included, fails the test.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "setfacl " << entries;
}

}  // namespace testsupport
