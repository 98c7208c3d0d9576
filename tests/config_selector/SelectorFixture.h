#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <filesystem>
#include <functional>
#include <pwd.h>
#include <string>
#include <vector>

#include "config_selector/Selection.h"
#include "tests/support/ScriptedBoxes.h"
#include "tests/support/TempDir.h"

namespace selectortest {

// A program folder of its own with an empty lib folder, and the selector's
// boxes answered from a script.
class SelectorTest : public ::testing::Test {
protected:
    SelectorTest();
    void TearDown() override;

    std::filesystem::path libFile(const std::string& name) const { return m_dir.path() / "lib" / name; }
    void writeLib(const std::string& name, const std::string& text) const;
    std::string readLib(const std::string& name) const;
    // Runs `act` on the modal window that `open` shows, then lets `open` return.
    static void onModal(const std::function<void(QWidget*)>& act, const std::function<void()>& open);

    testsupport::TempDir m_dir;
    selector::SelectorFolders folders;
    testsupport::ScriptedBoxes boxes;
};

// While it lives, the process acts as another user (its effective ids, no
// other groups); root only.
class ActingAs {
public:
    explicit ActingAs(const passwd* user);
    ~ActingAs();
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;

private:
    std::vector<gid_t> m_groups;
};

template <class T>
T* child(const QObject* owner, const char* name) {
    T* found = owner->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

}  // namespace selectortest
