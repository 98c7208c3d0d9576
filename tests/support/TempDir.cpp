/*
 * Makes a unique directory with mkdtemp and removes it with all its contents when destroyed.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace testsupport {

TempDir::TempDir() {
    const char* root = std::getenv("SYNC_TEST_ROOT");
    const std::filesystem::path base = root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
    std::string pattern = (base / "test.XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX inside the buffer, so pattern holds the real name
    // afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory under " + base.string());
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace testsupport
