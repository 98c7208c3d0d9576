/*
 * Implements the selector fixture and helpers. Each test gets a temporary program folder with an
 * empty lib folder. Files are read and written in binary, so "\r\n" line ends stay as written.
 * onModal polls for a modal window from inside the event loop that the modal's own opening runs.
 * ActingAs switches the process's effective ids and restores them in the opposite order.
 */
#include "tests/config_selector/SelectorFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <unistd.h>

namespace selectortest {

SelectorTest::SelectorTest() : folders(selector::SelectorFolders::besideProgram(m_dir.path().string())) {
    std::filesystem::create_directories(folders.lib);
}

// Objects scheduled with deleteLater are destroyed here, so they do not outlive the test that made
// them.
void SelectorTest::TearDown() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

void SelectorTest::writeLib(const std::string& name, const std::string& text) const {
    std::ofstream(libFile(name), std::ios::binary) << text;
}

std::string SelectorTest::readLib(const std::string& name) const {
    std::ifstream file(libFile(name), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The timer fires only while an event loop runs, and that happens inside `open`, in the modal
// window's own loop. The first tick that finds a modal window runs `act`. `acted` then stops later
// ticks from acting on boxes that `act` itself opens.
void SelectorTest::onModal(const std::function<void(QWidget*)>& act, const std::function<void()>& open) {
    bool acted = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || acted)
            return;
        acted = true;
        act(modal);
    });
    poll.start();
    open();
    poll.stop();
    EXPECT_TRUE(acted) << "no modal window was shown";
}

// The first getgroups call only counts the supplementary groups, and the second fills the vector.
// Groups and gid are changed before the uid, because once the effective uid is no longer root the
// process may not change them.
ActingAs::ActingAs(const passwd* user) : m_groups(static_cast<std::size_t>(::getgroups(0, nullptr))) {
    ::getgroups(static_cast<int>(m_groups.size()), m_groups.data());
    EXPECT_EQ(::setgroups(0, nullptr), 0);
    EXPECT_EQ(::setegid(user->pw_gid), 0);
    EXPECT_EQ(::seteuid(user->pw_uid), 0);
}

ActingAs::~ActingAs() {
    // The uid goes back to root first, which restores the privilege needed to reset gid and
    // groups.
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
    EXPECT_EQ(::setgroups(m_groups.size(), m_groups.data()), 0);
}

}  // namespace selectortest
