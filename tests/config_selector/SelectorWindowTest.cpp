/*
 * Drives the configuration selector window through Qt input and checks its list, commands,
 * sorting, deletion, editor dialogs, view toggles, about box and folder errors. openWindow waits
 * for the window to be active so that key presses such as F5, Delete, Ctrl+N and Ctrl+E reach the
 * list. Dialogs that open as modals are handled through onModal, and message boxes and name
 * prompts come from the fixture's scripted boxes, which also record what was shown.
 */
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QApplication>
#include <QTreeWidget>
#include <cctype>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "config_selector/frmConfigurationSelector.h"
#include "tests/config_selector/SelectorFixture.h"
#include "tests/support/EventLoopTurns.h"

namespace selectortest {
namespace {

using selector::frmConfigurationSelector;

class SelectorWindowTest : public SelectorTest {
protected:
    // The wait for an active window lets the keyboard shortcuts sent to the list reach the window.
    frmConfigurationSelector& openWindow() {
        window = std::make_unique<frmConfigurationSelector>(folders);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get(), testsupport::kHangCeilingMs));
        return *window;
    }
    QTreeWidget* list() const { return child<QTreeWidget>(window.get(), "LVConfig"); }
    // Reads one column's text for each top-level row in display order, so the result follows any
    // sort.
    std::vector<std::string> column(int index) const {
        std::vector<std::string> texts;
        for (int row = 0; row < list()->topLevelItemCount(); ++row)
            texts.push_back(list()->topLevelItem(row)->text(index).toStdString());
        return texts;
    }
    QAction* command(const char* key) const { return child<QAction>(window.get(), key); }
    // Clicks 5 px inside the section's left edge, at half the header's height, in viewport
    // coordinates. This holds wherever the section has been scrolled.
    void clickHeader(int section) const {
        QHeaderView* header = list()->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    }

    std::unique_ptr<frmConfigurationSelector> window;
};

TEST_F(SelectorWindowTest, ListShowsConfigurationFilesByNameAndMarksUnreadableOnes) {
    // dsn appears twice, and the list is expected to show the later value. The component value
    // keeps its own "=" and comma, so each line splits only at its first "=".
    writeLib("plant.vux", "dsn=first\r\ndsn=second\r\ndatabase=db\r\nuser=op\r\nhuxbuscomponent=cn=p, o=q\r\n"
                          "logdirectory=/logs\r\npassword=secret\r\n");
    writeLib("a.vux", "dsn=a\r\n");
    // The line without "=" stops the read. Values before it are shown, the user after it is not,
    // and the row is marked unreadable.
    writeLib("broken.vux", "dsn=partly\r\nno sign here\r\nuser=never\r\n");
    // The upper-case extension, the ".bak" file, the folder and the pipe are all left out of the
    // expected list. The dangling link is listed but marked unreadable.
    writeLib("plant.VUX", "dsn=caps\r\n");
    writeLib("plant.vux.bak", "dsn=backup\r\n");
    std::filesystem::create_directories(libFile("folder.vux"));
    ASSERT_EQ(::mkfifo(libFile("pipe.vux").c_str(), 0600), 0);
    std::filesystem::create_symlink(libFile("nowhere"), libFile("dangling.vux"));
    const bool canLockOut = ::geteuid() != 0;  // root reads every file
    if (canLockOut) {
        writeLib("locked.vux", "dsn=locked\r\n");
        std::filesystem::permissions(libFile("locked.vux"), std::filesystem::perms::none);
    }

    openWindow();
    // The expected order is by name, and "locked.vux" goes at index 3, between "dangling.vux" and
    // "plant.vux".
    std::vector<std::string> names{"a.vux", "broken.vux", "dangling.vux", "plant.vux"};
    if (canLockOut)
        names.insert(names.begin() + 3, "locked.vux");
    EXPECT_EQ(column(0), names);
    const auto row = [&](const char* name) { return list()->findItems(name, Qt::MatchExactly).value(0); };
    const QStringList plant{"plant.vux", "second", "db", "op", "cn=p, o=q", "/logs"};
    for (int i = 0; i < plant.size(); ++i)
        EXPECT_EQ(row("plant.vux")->text(i), plant[i]);
    EXPECT_EQ(row("broken.vux")->text(1), "partly") << "the values read before the fault";
    EXPECT_EQ(row("broken.vux")->text(3), "");
    // When running as root, "broken.vux" stands in the third slot, so the loop still checks three
    // rows.
    for (const char* unreadable : {"broken.vux", "dangling.vux", canLockOut ? "locked.vux" : "broken.vux"})
        EXPECT_TRUE(row(unreadable)->toolTip(0).startsWith("This file cannot be read")) << unreadable;
    EXPECT_TRUE(row("plant.vux")->toolTip(0).isEmpty());
    EXPECT_EQ(list()->headerItem()->text(4), "HUX Bus Component");
    EXPECT_EQ(window->selection().name, "a.vux") << "the first item is selected";
    EXPECT_EQ(window->selection().path, libFile("a.vux").string());
    EXPECT_TRUE(boxes.shown.empty());
}

// With no files, only the commands that act on the selected file are off. Rename stays on.
TEST_F(SelectorWindowTest, EmptyListLeavesOnlyTheCommandsThatNeedNoFile) {
    openWindow();
    EXPECT_EQ(window->windowTitle(), "Pellora Service Synchronizer - Configuration Selector");
    const struct {
        const char* key;
        bool enabledWhenEmpty;
    } commands[] = {{"new", true},     {"edit", false}, {"rename", true}, {"delete", false},
                    {"refresh", true}, {"run", false},  {"exit", true},   {"about", true}};
    for (const auto& c : commands)
        EXPECT_EQ(command(c.key)->isEnabled(), c.enabledWhenEmpty) << c.key;
    EXPECT_TRUE(window->selection().path.empty());

    writeLib("plant.vux", "dsn=x\r\n");
    // F5 on the list rereads the folder. The new file is then selected, and every command turns
    // on.
    QTest::keyClick(list(), Qt::Key_F5);
    for (const auto& c : commands)
        EXPECT_TRUE(command(c.key)->isEnabled()) << c.key;
    EXPECT_EQ(window->selection().name, "plant.vux");
}

// The expectations show one sort direction shared by every column. Two clicks on column 0 leave it
// ascending, and the next click, on column 1, flips it to descending (3, 2, 1) rather than
// starting that column ascending.
TEST_F(SelectorWindowTest, EveryHeaderClickReversesTheOneSortOrder) {
    writeLib("a.vux", "dsn=3\r\n");
    writeLib("b.vux", "dsn=1\r\n");
    writeLib("c.vux", "dsn=2\r\n");
    openWindow();
    EXPECT_EQ(column(0), (std::vector<std::string>{"a.vux", "b.vux", "c.vux"}));
    clickHeader(0);
    EXPECT_EQ(column(0), (std::vector<std::string>{"c.vux", "b.vux", "a.vux"}));
    clickHeader(0);
    EXPECT_EQ(column(0), (std::vector<std::string>{"a.vux", "b.vux", "c.vux"}));
    clickHeader(1);
    EXPECT_EQ(column(1), (std::vector<std::string>{"3", "2", "1"}));
    clickHeader(1);
    EXPECT_EQ(column(1), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(SelectorWindowTest, DeleteAsksAndKeepsAReadOnlyFile) {
    writeLib("a.vux", "dsn=a\r\n");
    writeLib("b.vux", "dsn=b\r\n");
    std::filesystem::permissions(libFile("b.vux"), std::filesystem::perms::owner_read);
    openWindow();

    // No answers are scripted yet, and the test expects the question alone with both files kept.
    window->Delete();  // answered No
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Are you sure you want to delete this configuration?"});
    EXPECT_EQ(column(0), (std::vector<std::string>{"a.vux", "b.vux"}));

    boxes.answers = {widgets::Answer::Yes};
    QTest::keyClick(list(), Qt::Key_Delete);
    EXPECT_EQ(column(0), std::vector<std::string>{"b.vux"});
    EXPECT_FALSE(std::filesystem::exists(libFile("a.vux")));

    boxes.shown.clear();
    boxes.answers = {widgets::Answer::Yes};
    // The lib folder stays writable to its owner, so the expected refusal rests on b.vux's own
    // read-only mode.
    window->Delete();
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Are you sure you want to delete this configuration?",
                                                       "Could not delete the file."}));
    EXPECT_EQ(boxes.shown.back().title, "Configuration Selector");
    EXPECT_EQ(column(0), std::vector<std::string>{"b.vux"});

    // Nor does another user delete root's private file from a folder open to all.
    const passwd* other = ::getpwnam("nobody");
    if (::geteuid() != 0 || !other)
        return;
    // The temporary folder is opened to others so that "nobody" can reach lib. lib itself is open
    // to all, so only the file's owner and mode stand in the way.
    std::filesystem::permissions(m_dir.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(folders.lib, std::filesystem::perms(0777));
    writeLib("c.vux", "dsn=c\r\n");
    ::chmod(libFile("c.vux").c_str(), 0600);
    boxes.shown.clear();
    {
        // The switch ends at the close of this block, so the checks below read the file as root
        // again.
        ActingAs user(other);
        QTest::keyClick(list(), Qt::Key_F5);
        list()->setCurrentItem(list()->findItems("c.vux", Qt::MatchExactly).value(0));
        boxes.answers = {widgets::Answer::Yes};
        window->Delete();
    }
    EXPECT_TRUE(boxes.showed("Could not delete the file."));
    EXPECT_EQ(readLib("c.vux"), "dsn=c\r\n");
}

TEST_F(SelectorWindowTest, NewOpensTheEditorAndKeepsThePreviousSelection) {
    writeLib("a.vux", "dsn=a\r\n");
    writeLib("b.vux", "dsn=b\r\n");
    openWindow();
    list()->setCurrentItem(list()->topLevelItem(1));
    // This is the scripted answer to the name prompt for the new file. The list then shows it as
    // "c.vux".
    boxes.inputs = {std::optional<std::string>("c")};
    onModal(
        [](QWidget* editor) {
            EXPECT_EQ(editor->windowTitle(), "Configuration Editor (New Configuration)");
            child<QLineEdit>(editor, "txtdsn")->setText("new dsn");
            child<QPushButton>(editor, "cmdOK")->click();
        },
        [&] { QTest::keyClick(list(), Qt::Key_N, Qt::ControlModifier); });
    // The editor's save refreshes the list, yet row 1 stays current. The window's selection
    // therefore still points at b.vux.
    EXPECT_EQ(column(0), (std::vector<std::string>{"a.vux", "b.vux", "c.vux"}));
    EXPECT_EQ(column(1), (std::vector<std::string>{"a", "b", "new dsn"}));
    EXPECT_EQ(list()->currentItem()->text(0), "b.vux");
    EXPECT_EQ(window->selection().path, libFile("b.vux").string());
}

TEST_F(SelectorWindowTest, UpdateEditsTheSelectedFileAndCancelWritesNothing) {
    writeLib("a.vux", "dsn=a\r\n");
    writeLib("b.vux", "dsn=b\r\n");
    openWindow();
    list()->setCurrentItem(list()->topLevelItem(1));
    onModal(
        [](QWidget* editor) {
            EXPECT_EQ(editor->windowTitle(), "Configuration Editor (b.vux)");
            EXPECT_EQ(child<QLineEdit>(editor, "txtdsn")->text(), "b");
            child<QLineEdit>(editor, "txtdsn")->setText("changed");
            child<QPushButton>(editor, "cmdCancel")->click();
        },
        [&] { QTest::keyClick(list(), Qt::Key_E, Qt::ControlModifier); });
    // Cancel leaves the file byte for byte as it was.
    EXPECT_EQ(readLib("b.vux"), "dsn=b\r\n");
    EXPECT_EQ(list()->currentItem()->text(0), "b.vux");
    EXPECT_EQ(window->focusWidget(), list()) << "the list takes the focus after a refresh";
}

TEST_F(SelectorWindowTest, ViewItemsShowAndHideTheBars) {
    openWindow();
    const struct {
        const char* item;
        const char* bar;
    } bars[] = {{"toolbar", "tbNED"}, {"toolbar", "tbExit"}, {"statusbar", "StatusBar1"}};
    // "toolbar" appears twice because one item controls both bars. Each pass triggers it twice, so
    // it is checked again when the next pass asserts that.
    for (const auto& b : bars) {
        SCOPED_TRACE(b.bar);
        QAction* item = command(b.item);
        ASSERT_TRUE(item->isChecked());
        item->trigger();
        EXPECT_FALSE(child<QWidget>(window.get(), b.bar)->isVisible());
        item->trigger();
        EXPECT_TRUE(child<QWidget>(window.get(), b.bar)->isVisible());
    }
}

TEST_F(SelectorWindowTest, AboutBoxNamesTheSelector) {
    openWindow();
    onModal(
        [this](QWidget* about) {
            EXPECT_EQ(about->windowTitle(), "About Pellora Service Synchronizer Configuration Selector");
            EXPECT_EQ(child<QLabel>(about, "lblTitle")->text(), "Pellora Service Synchronizer Configuration Selector");
            // Only the fixed prefix, 8 characters, is compared, so the version number itself may
            // change.
            EXPECT_EQ(child<QLabel>(about, "lblVersion")->text().left(8), "Version ");
            child<QPushButton>(about, "cmdSysInfo")->click();
            EXPECT_EQ(boxes.texts(), std::vector<std::string>{"System Information Is Unavailable At This Time"});
            EXPECT_EQ(boxes.shown.back().title, "Configuration Selector");
            child<QPushButton>(about, "cmdOK")->click();
        },
        [&] { command("about")->trigger(); });
}

// Whatever the folder does, the six columns are there and the commands that
// need a file are on only while the list shows one.
TEST_F(SelectorWindowTest, FolderErrorsAreReportedAndTheListKeepsItsColumnsAndEnablingRule) {
    // Checks the rules that hold in every state: six headed columns, edit, delete and run on only
    // when rows exist, and the selection on the first row or empty.
    const auto expectListOf = [&](const std::vector<std::string>& names) {
        ASSERT_EQ(list()->columnCount(), 6);
        EXPECT_EQ(list()->headerItem()->text(0), "Filename");
        EXPECT_EQ(list()->headerItem()->text(5), "Log Directory");
        EXPECT_EQ(column(0), names);
        for (const char* key : {"edit", "delete", "run"})
            EXPECT_EQ(command(key)->isEnabled(), !names.empty()) << key;
        EXPECT_EQ(window->selection().name, names.empty() ? "" : names.front());
        EXPECT_EQ(window->selection().path, names.empty() ? "" : libFile(names.front()).string());
    };
    // A plain file where lib belongs makes reading the folder fail, unlike an empty folder.
    const auto libIsAFile = [&] {
        std::filesystem::remove_all(folders.lib);
        std::ofstream(folders.lib) << "a file where the lib folder belongs";
    };
    const auto expectOneErrorBox = [&] {
        ASSERT_EQ(boxes.shown.size(), 1u);
        const std::string& text = boxes.shown[0].text;
        // The box is expected to start with a blank and then a digit, so the error number comes
        // first.
        EXPECT_TRUE(text.size() > 2 && text[0] == ' ' && std::isdigit(static_cast<unsigned char>(text[1])))
            << "the error's number first: " << text;
        EXPECT_EQ(boxes.shown[0].icon, widgets::Icon::Information);
        // The record is cleared so that the next check counts only its own box.
        boxes.shown.clear();
    };

    libIsAFile();
    openWindow();
    expectOneErrorBox();
    EXPECT_TRUE(window->isVisible());
    expectListOf({});

    // Mended: F5 shows the files with all their columns.
    std::filesystem::remove(folders.lib);
    std::filesystem::create_directories(folders.lib);
    writeLib("plant.vux", "dsn=d\r\ndatabase=db\r\nuser=u\r\nhuxbuscomponent=c\r\nlogdirectory=/l\r\n");
    QTest::keyClick(list(), Qt::Key_F5);
    EXPECT_TRUE(boxes.shown.empty());
    expectListOf({"plant.vux"});
    EXPECT_EQ(list()->topLevelItem(0)->text(5), "/l");

    // Broken again: the failed refresh empties the list and aims nothing at the old file.
    libIsAFile();
    QTest::keyClick(list(), Qt::Key_F5);
    expectOneErrorBox();
    expectListOf({});
}

// A name that is not UTF-8 is kept as the folder's bytes for every command.
TEST_F(SelectorWindowTest, NameThatIsNoUtf8IsUsedAsTheFolderGivesIt) {
    const std::string name = "caf\xE9.vux";
    writeLib(name, "dsn=old\r\n");
    openWindow();
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    EXPECT_EQ(window->selection().path, libFile(name).string());

    onModal(
        [](QWidget* editor) {
            EXPECT_EQ(child<QLineEdit>(editor, "txtdsn")->text(), "old");
            child<QLineEdit>(editor, "txtdsn")->setText("new");
            child<QPushButton>(editor, "cmdOK")->click();
        },
        [&] { QTest::keyClick(list(), Qt::Key_E, Qt::ControlModifier); });
    // GoogleTest builds the streamed message only when the check fails, so front() is reached only
    // when a box exists.
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
    EXPECT_NE(readLib(name).find("dsn=new\r\n"), std::string::npos);
    EXPECT_EQ(column(1), std::vector<std::string>{"new"});
    EXPECT_EQ(window->selection().path, libFile(name).string()) << "the refresh finds the file again";
    // The window is made active again so that the inline editor opened by Rename gets the Return
    // key.
    window->activateWindow();  // the closed editor leaves no window active here
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), testsupport::kHangCeilingMs));

    // Renaming to the label as shown changes nothing; a new name moves the file.
    for (const QString& typed : {list()->currentItem()->text(0), QString("renamed")}) {
        window->Rename();
        auto* label = list()->findChild<QLineEdit*>();
        ASSERT_NE(label, nullptr);
        label->setText(typed);
        QTest::keyClick(label, Qt::Key_Return);
        // Events are handled and deferred deletions flushed, so the next pass's findChild cannot
        // return this pass's destroyed editor.
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the label's editor is gone
    }
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
    EXPECT_FALSE(std::filesystem::exists(libFile(name)));
    EXPECT_NE(readLib("renamed.vux").find("dsn=new\r\n"), std::string::npos);

    writeLib(name, "dsn=again\r\n");
    QTest::keyClick(list(), Qt::Key_F5);
    ASSERT_EQ(list()->topLevelItemCount(), 2);
    // Only the readable prefix is matched, because the row's full label holds a byte that is not
    // UTF-8.
    list()->setCurrentItem(list()->findItems("caf", Qt::MatchStartsWith).value(0));
    boxes.answers = {widgets::Answer::Yes};
    QTest::keyClick(list(), Qt::Key_Delete);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Are you sure you want to delete this configuration?"});
    EXPECT_FALSE(std::filesystem::exists(libFile(name)));
    EXPECT_EQ(column(0), std::vector<std::string>{"renamed.vux"});
}

// The list shows each value as the editor shows it: bytes that are no UTF-8
// as their Latin-1 characters, never as a replacement character.
TEST_F(SelectorWindowTest, ValuesThatAreNoUtf8ShowInTheListAsInTheEditor) {
    // Every value except the user's contains bytes that are not valid UTF-8, while the user value
    // is already valid UTF-8.
    writeLib("plant.vux", "dsn=caf\xE9\r\ndatabase=B\xE4" "ckerei\r\nuser=M\xC3\xBCller\r\n"
                          "huxbuscomponent=cn=Gr\xF6\xDF" "e, o=q\r\nlogdirectory=/srv/M\xFCnchen\r\n");
    openWindow();
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    const std::vector<std::pair<int, const char*>> shown{
        {1, "txtdsn"}, {2, "txtdatabase"}, {3, "txtUserName"}, {4, "txtconnection"}, {5, "txtlog"}};
    std::vector<std::string> inEditor;
    onModal(
        [&](QWidget* editor) {
            // Collects each editor box's text in the order of `shown`, so that index i pairs with
            // the list column in shown[i].first.
            for (const auto& [column, box] : shown)
                inEditor.push_back(child<QLineEdit>(editor, box)->text().toStdString());
            child<QPushButton>(editor, "cmdCancel")->click();
        },
        [&] { QTest::keyClick(list(), Qt::Key_E, Qt::ControlModifier); });
    ASSERT_EQ(inEditor.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(column(shown[i].first), std::vector<std::string>{inEditor[i]}) << shown[i].second;
    // The expected column text is the UTF-8 form of the file's bytes, not a replacement character.
    EXPECT_EQ(column(1), std::vector<std::string>{"caf\xC3\xA9"});
    EXPECT_EQ(column(3), std::vector<std::string>{"M\xC3\xBCller"}) << "UTF-8 stays UTF-8";
}

}  // namespace
}  // namespace selectortest
