#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// A fresh directory for one test, removed with everything in it afterwards.
// It lies under SYNC_TEST_ROOT when the test environment gives one.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path file(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

}  // namespace testsupport
