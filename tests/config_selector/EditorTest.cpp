/*
 * Drives the Qt configuration editor, frmEditConfiguration, against real files in the fixture's
 * lib folder and checks the exact bytes it saves. The fixture opens the editor on a named or new
 * configuration, finds controls by object name and presses OK. Message and input boxes go through
 * boxes: tests queue its choices, answers and inputs for each box, and read back what was shown in
 * its shown list. The tests cover the file round trip, how values show, change detection, the
 * three-way question when the file changed on disk, new configurations, and saving through links
 * with modes, owners and extended attributes kept.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <fstream>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "common/config/PasswordScrambler.h"
#include "config_selector/frmEditConfiguration.h"
#include "tests/config_selector/SelectorFixture.h"
#include "tests/support/FileAttributes.h"

namespace selectortest {
namespace {

using selector::frmEditConfiguration;

// The 17 lines in the order the selector writes them; keys not given are
// empty, the component too: its example form is a hint, never saved.
std::string selectorFile(const std::map<std::string, std::string>& values) {
    // Only these keys are emitted, in the selector's order with savepass before password, so a key
    // given in values but missing here is dropped.
    static const char* const kOrder[] = {"ldbp",         "dsn",          "database",        "user",
                                         "savepass",     "password",     "autologin",       "huxbuscomponent",
                                         "logdirectory", "webdirectory", "masterdatadirectory", "tablequeuetimer",
                                         "timer",        "gridcols",     "paneratio",       "currenttable",
                                         "screen"};
    std::string text;
    for (const char* key : kOrder) {
        const auto value = values.find(key);
        text += std::string(key) + "=" + (value == values.end() ? "" : value->second) + "\r\n";
    }
    return text;
}

// A file as the console writes it, window state and all.
const std::string kConsoleFile = "ldbp=1\r\ndsn=plantdsn\r\ndatabase=sync\r\nuser=op\r\npassword=" +
                                 config::EncodePWD("pw") +
                                 "\r\nsavepass=1\r\nautologin=1\r\nhuxbuscomponent=cn=plant1, o=quarnet\r\n"
                                 "logdirectory=/var/log/sync\r\nwebdirectory=/srv/web\r\nmasterdatadirectory=md\r\n"
                                 "tablequeuetimer=1\r\ntimer=1\r\ngridcols= 10, 20, 10, 20, 20, 20\r\n"
                                 "paneratio= 40\r\ncurrenttable= 7\r\nscreen= 10, 10, 5000, 8000\r\n";

// Keeps the open editor and the Selection it was opened with, so a test can read back the path a
// save of a new configuration chose.
class EditorTest : public SelectorTest {
public:  // the cases' edits reach the controls too
    frmEditConfiguration& open(const std::string& name) {
        // An empty name opens a new configuration with no path, titled with the selector's
        // new-configuration name.
        selection = {name, name.empty() ? "" : libFile(name).string()};
        if (name.empty())
            selection.name = selector::kNewConfigurationName;
        // Assigning destroys any earlier editor, so each open starts from the file as it is on
        // disk.
        editor = std::make_unique<frmEditConfiguration>(selection, folders);
        editor->show();
        return *editor;
    }
    QLineEdit* box(const char* name) const { return child<QLineEdit>(editor.get(), name); }
    QCheckBox* check(const char* name) const { return child<QCheckBox>(editor.get(), name); }
    QComboBox* platform() const { return child<QComboBox>(editor.get(), "ComboPlatform"); }
    // "OK"; True when the editor closed.
    bool pressOk() {
        // Calls the OK handler directly, then judges closing by visibility, since a refused save
        // leaves the window shown.
        editor->cmdOK_Click();
        return !editor->isVisible();
    }

    selector::Selection selection;
    std::unique_ptr<frmEditConfiguration> editor;
};

// An untouched file is not rewritten at all, even with unknown keys and the console's state in it.
// Any edit rewrites the 17 selector lines with the console's keys empty, and bytes that are not
// UTF-8 go back unchanged unless the operator edited them.
TEST_F(EditorTest, FileInEditFileOut) {
    struct Case {
        const char* what;
        std::string in;
        std::function<void(EditorTest&)> edit;
        std::string out;  // "" for the file left as it was
    } const cases[] = {
        {"untouched, console state and unknown keys stay", kConsoleFile + "extra=kept\r\n", [](EditorTest&) {}, ""},
        {"one change rewrites all 17 lines, console state empty", kConsoleFile,
         [](EditorTest& t) { t.box("txtdsn")->setText("otherdsn"); },
         selectorFile({{"ldbp", "1"}, {"dsn", "otherdsn"}, {"database", "sync"}, {"user", "op"},
                       {"savepass", "1"}, {"password", config::EncodePWD("pw")}, {"autologin", "1"},
                       {"huxbuscomponent", "cn=plant1, o=quarnet"}, {"logdirectory", "/var/log/sync"},
                       {"webdirectory", "/srv/web"}, {"masterdatadirectory", "md"}})},
        {"saved password is trimmed and scrambled", "savepass=1\r\n",
         [](EditorTest& t) { t.box("txtPassword")->setText("  pw  "); },
         selectorFile({{"ldbp", "1"}, {"savepass", "1"}, {"password", config::EncodePWD("pw")}, {"autologin", "0"},
                       {"logdirectory", "LOG"}})},
        {"password not saved without Save Password", "savepass=0\r\npassword=" + config::EncodePWD("old") + "\r\n",
         [](EditorTest& t) {
             // The password shows unscrambled even with Save Password off, yet it is not written
             // by the save.
             EXPECT_EQ(t.box("txtPassword")->text(), "old");
             t.box("txtUserName")->setText("new user");
         },
         selectorFile({{"ldbp", "1"}, {"user", "new user"}, {"savepass", "0"}, {"autologin", "0"},
                       {"logdirectory", "LOG"}})},
        {"unticking Save Password clears Auto Login", "savepass=1\r\nautologin=1\r\npassword=" +
                                                          config::EncodePWD("pw") + "\r\n",
         [](EditorTest& t) { t.check("ChkSavePass")->click(); },
         selectorFile({{"ldbp", "1"}, {"savepass", "0"}, {"autologin", "0"}, {"logdirectory", "LOG"}})},
        // A file written in another code page: what the operator leaves alone
        // goes back as the same bytes, the scrambled password too; a byte that
        // is not UTF-8 shows as its Latin-1 character.
        {"bytes that are not UTF-8 stay as they were",
         "logdirectory=/srv/M\xFCnchen/log\r\ndatabase=B\xE4" "ckerei\r\ndsn=old\r\nsavepass=1\r\npassword=" +
             config::EncodePWD("p\xE4ss \xFF") + "\r\n",
         [](EditorTest& t) {
             EXPECT_EQ(t.box("txtlog")->text(), QString::fromUtf8("/srv/M\u00FCnchen/log"));
             // Editing another field still writes these lines back with their original bytes.
             t.box("txtdsn")->setText("newdsn");
         },
         selectorFile({{"ldbp", "1"}, {"dsn", "newdsn"}, {"database", "B\xE4" "ckerei"}, {"savepass", "1"},
                       {"password", config::EncodePWD("p\xE4ss \xFF")}, {"autologin", "0"},
                       {"logdirectory", "/srv/M\xFCnchen/log"}})},
        {"a scrambled password that unscrambles to blanks at its ends stays as it was", "savepass=1\r\npassword=" +
             config::EncodePWD(" pw ") + "\r\n",
         [](EditorTest& t) { t.box("txtdsn")->setText("newdsn"); },
         selectorFile({{"ldbp", "1"}, {"dsn", "newdsn"}, {"savepass", "1"}, {"password", config::EncodePWD(" pw ")},
                       {"autologin", "0"}, {"logdirectory", "LOG"}})},
        {"an edited value is written as typed", "logdirectory=/srv/Muenchen/log\r\n",
         [](EditorTest& t) { t.box("txtlog")->setText(QString::fromUtf8("/srv/M\u00FCnchen/log")); },
         selectorFile({{"ldbp", "1"}, {"savepass", "0"}, {"autologin", "0"},
                       {"logdirectory", "/srv/M\xC3\xBCnchen/log"}})},
        // Only what the operator typed is UTF-8; the bytes around it stay.
        {"an edit beside bytes that are not UTF-8 keeps them", "database=Gr\xF6\xDF" "e_DB\r\n",
         [](EditorTest& t) {
             EXPECT_EQ(t.box("txtdatabase")->text(), QString::fromUtf8("Gr\u00F6\u00DF" "e_DB"));
             // end(false) moves the cursor to the end without selecting, so the typed "2" is
             // appended rather than replacing the text.
             t.box("txtdatabase")->end(false);
             QTest::keyClicks(t.box("txtdatabase"), "2");
         },
         selectorFile({{"ldbp", "1"}, {"database", "Gr\xF6\xDF" "e_DB2"}, {"savepass", "0"}, {"autologin", "0"},
                       {"logdirectory", "LOG"}})},
        {"an edit between bytes that are not UTF-8 keeps them", "database=Gr\xF6\xDF" "e_DB\r\n",
         [](EditorTest& t) { t.box("txtdatabase")->setText(QString::fromUtf8("Gr\u00F6\u00E9\u00DF" "e_DB")); },
         selectorFile({{"ldbp", "1"}, {"database", "Gr\xF6\xC3\xA9\xDF" "e_DB"}, {"savepass", "0"},
                       {"autologin", "0"}, {"logdirectory", "LOG"}})},
        {"key in capitals is read, key with a blank is not", "DSN=caps\r\ndsn =ignored\r\n",
         [](EditorTest& t) { t.platform()->setCurrentText("Oracle"); },
         selectorFile({{"ldbp", "2"}, {"dsn", "caps"}, {"savepass", "0"}, {"autologin", "0"},
                       {"logdirectory", "LOG"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeLib("plant.vux", c.in);
        open("plant.vux");
        c.edit(*this);
        EXPECT_TRUE(pressOk());
        std::string expected = c.out.empty() ? c.in : c.out;
        // An expected "=LOG" line means the fixture's log folder, which the editor puts into an
        // empty log box. log + 1 skips the equals sign, and 3 is the length of "LOG".
        if (const auto log = expected.find("=LOG\r\n"); log != std::string::npos)
            expected.replace(log + 1, 3, folders.log);
        EXPECT_EQ(readLib("plant.vux"), expected);
        // The streamed front() is evaluated only when the expectation fails, that is when shown is
        // not empty.
        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
    }
}

// The first list entry and the "Database " label show only when ldbp rounds to 1, as "1.4" does.
// "0", an empty text and text that is no number show the second entry and "Schema ".
TEST_F(EditorTest, ValuesShowAsTheSelectorReadsThem) {
    struct Case {
        std::string in;
        const char* platform;
        const char* databaseLabel;
        bool autoLoginTicked;
        bool autoLoginEnabled;
    } const cases[] = {
        {"ldbp=1\r\n", "Microsoft SQL Server", "Database ", false, false},
        {"ldbp=1.4\r\n", "Microsoft SQL Server", "Database ", false, false},
        {"ldbp=2\r\n", "Oracle", "Schema ", false, false},
        {"ldbp=0\r\n", "Oracle", "Schema ", false, false},
        {"ldbp=\r\n", "Oracle", "Schema ", false, false},
        {"ldbp=abc\r\n", "Oracle", "Schema ", false, false},
        // Without a platform the file is saved as SQL Server, and the list says so.
        {"savepass=0\r\nautologin=1\r\n", "Microsoft SQL Server", "Database ", true, false},
        {"savepass=1\r\nautologin=1\r\n", "Microsoft SQL Server", "Database ", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        writeLib("plant.vux", c.in);
        open("plant.vux");
        EXPECT_EQ(editor->windowTitle(), "Configuration Editor (plant.vux)");
        EXPECT_EQ(platform()->currentText(), c.platform);
        EXPECT_EQ(child<QLabel>(editor.get(), "Label2")->text(), c.databaseLabel);
        EXPECT_EQ(check("ChkAutoLogin")->isChecked(), c.autoLoginTicked);
        // Auto Login keeps the ticked state read from the file but is enabled only while Save
        // Password is ticked.
        EXPECT_EQ(check("ChkAutoLogin")->isEnabled(), c.autoLoginEnabled);
        EXPECT_EQ(box("txtlog")->text().toStdString(), folders.log) << "a file without a log directory";
        // The example is a hint in the empty box, never a value that a save would keep.
        EXPECT_EQ(box("txtconnection")->text(), "");
        EXPECT_EQ(box("txtconnection")->placeholderText(), "cn=<mycomponent>, o=<myroot>");
        // Filling the default log folder into the empty box on load does not count as a change.
        EXPECT_FALSE(editor->ConfigDataChanged());
    }
}

// The editor compares with what it showed after loading, not with values kept
// from a file opened before.
TEST_F(EditorTest, ChangeIsJudgedAgainstTheFileOpenedNotAnEarlierOne) {
    writeLib("a.vux", "dsn=a\r\nwebdirectory=/web/a\r\n");
    const std::string b = "dsn=b\r\n";
    writeLib("b.vux", b);

    // File a sets webdirectory and b does not, so any value from a that leaked into b's comparison
    // would show.
    open("a.vux");
    EXPECT_TRUE(pressOk());
    open("b.vux");
    EXPECT_TRUE(pressOk());
    EXPECT_EQ(readLib("b.vux"), b) << "B untouched";

    open("a.vux");
    EXPECT_TRUE(pressOk());
    open("b.vux");
    // Typing a's value into b must count as a change, because b was loaded with that field empty.
    box("txtwebdirectory")->setText("/web/a");
    EXPECT_TRUE(pressOk());
    EXPECT_NE(readLib("b.vux").find("webdirectory=/web/a\r\n"), std::string::npos) << "the change to B was written";
}

// A file that another program (or a second selector) changed on disk between
// opening and "OK" is never overwritten unasked: the box lists what changed
// there and offers to overwrite it, to take it into the window beside the
// edits made here, or to go on editing; nothing is lost that was not chosen.
TEST_F(EditorTest, FileChangedOnDiskSinceOpenedIsOverwrittenOnlyWhenChosen) {
    const std::string opened = selectorFile({{"dsn", "plantdsn"}, {"webdirectory", "/srv/web"}, {"savepass", "0"},
                                             {"autologin", "0"}, {"ldbp", "1"}});
    // The outside version changes user, to bytes that are not UTF-8, and webdirectory, but not
    // dsn, which only this window edits.
    const std::string outside = selectorFile({{"dsn", "plantdsn"}, {"webdirectory", "/srv/other"}, {"savepass", "0"},
                                              {"autologin", "0"}, {"ldbp", "1"}, {"user", "Gr\xF6\xDF"}});
    // answer is the button picked, closes whether OK then closes the editor, file the bytes on
    // disk right after, and webShown what the web directory box holds.
    struct Case {
        const char* answer;
        bool editWebDirectoryToo;  // both changed the same value
        bool closes;
        std::string file;  // after the answer
        const char* webShown;
    } const cases[] = {
        {"Keep editing", false, false, outside, "/srv/web"},
        {"Overwrite", false, true,
         selectorFile({{"dsn", "newdsn"}, {"webdirectory", "/srv/web"}, {"savepass", "0"}, {"autologin", "0"},
                       {"ldbp", "1"}}),
         "/srv/web"},
        {"Reload", false, false, outside, "/srv/other"},
        {"Reload", true, false, outside, "/srv/mine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.editWebDirectoryToo ? ", both changed" : ""));
        // Records are cleared per case, so shown[0] is this case's first question.
        boxes.shown.clear();
        writeLib("plant.vux", opened);
        open("plant.vux");
        box("txtdsn")->setText("newdsn");
        if (c.editWebDirectoryToo)
            box("txtwebdirectory")->setText("/srv/mine");
        // This write lands between opening and OK, so the version the editor read is no longer the
        // one on disk.
        writeLib("plant.vux", outside);
        boxes.choices = {c.answer};
        EXPECT_EQ(pressOk(), c.closes);
        ASSERT_FALSE(boxes.shown.empty());
        EXPECT_EQ(boxes.shown[0].title, "Overwrite/Reload/Keep editing");
        EXPECT_EQ(boxes.shown[0].text,
                  "The configuration file 'plant.vux' was changed by another program since it was opened here.\n\n"
                  "Changed there:\n   user: '' -> 'Gr\xC3\xB6\xC3\x9F'\n   webdirectory: '/srv/web' -> '/srv/other'\n\n"
                  "Overwrite: save this window's values over those changes.\n"
                  "Reload: take those changes into this window; the values changed here stay as they are.\n"
                  "Keep editing: save nothing now.");
        // Keep editing and Reload write nothing, so the outside version stays. Overwrite replaces
        // it with this window's values, losing the outside user and web directory.
        EXPECT_EQ(readLib("plant.vux"), c.file);
        if (c.closes)
            continue;
        EXPECT_EQ(box("txtdsn")->text(), "newdsn") << "the edit stays in the window";
        EXPECT_EQ(box("txtwebdirectory")->text(), c.webShown);
        if (std::string(c.answer) != "Reload")
            continue;
        // Reload raises a second box. It names a field changed on both sides only when this window
        // edited it too, and this window's value is the one kept.
        ASSERT_EQ(boxes.shown.size(), 2u);
        EXPECT_EQ(box("txtUserName")->text(), "Gr\xC3\xB6\xC3\x9F");
        const std::string both = "\n\nChanged there too, kept as changed here:\n   webdirectory: '/srv/other' there";
        EXPECT_EQ(boxes.shown[1].text.find(both) != std::string::npos, c.editWebDirectoryToo) << boxes.shown[1].text;
        // Both versions' changes are saved now, without a second question.
        boxes.shown.clear();
        EXPECT_TRUE(pressOk());
        EXPECT_TRUE(boxes.shown.empty());
        // The merged save holds dsn from this window, user from the outside version and the web
        // directory as shown.
        EXPECT_EQ(readLib("plant.vux"),
                  selectorFile({{"dsn", "newdsn"}, {"webdirectory", c.webShown}, {"savepass", "0"}, {"autologin", "0"},
                                {"ldbp", "1"}, {"user", "Gr\xF6\xDF"}}));
    }

    // A file removed meanwhile is said so, and nothing is written.
    boxes.shown.clear();
    writeLib("plant.vux", opened);
    open("plant.vux");
    box("txtdsn")->setText("newdsn");
    // Removing the file after opening counts as a change on disk; the first OK writes nothing and
    // does not remake the file.
    std::filesystem::remove(libFile("plant.vux"));
    EXPECT_FALSE(pressOk());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("was removed or changed by another program"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(libFile("plant.vux")));
    // Asked again, the operator has the window's values make the file anew.
    boxes.shown.clear();
    // Yes to the repeated question makes the file again from the window's values.
    boxes.answers = {widgets::Answer::Yes};
    EXPECT_TRUE(pressOk());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].buttons, widgets::Buttons::YesNo);
    EXPECT_NE(boxes.shown[0].text.find("Save this window's values as that file again?"), std::string::npos);
    EXPECT_EQ(readLib("plant.vux"),
              selectorFile({{"dsn", "newdsn"}, {"webdirectory", "/srv/web"}, {"savepass", "0"}, {"autologin", "0"},
                            {"ldbp", "1"}}));
}

// "Reload" says the other program's changes are now in the window and that
// OK saves them all. A change there to what the window does not hold - the
// console's state written meanwhile, a line of another key - is listed in
// the question and must then still be in the file after OK, not dropped
// without a word.
TEST_F(EditorTest, ReloadedChangesOutsideTheFieldsSurviveTheSave) {
    const std::string opened = selectorFile({{"dsn", "plantdsn"}, {"savepass", "0"}, {"autologin", "0"}, {"ldbp", "1"}});
    // proxy is a key the editor has no field for.
    const std::string withProxy = opened + "proxy=gate:8080\r\n";
    const struct {
        const char* what;
        std::string opened;
        std::string outside;
        std::string kept;
        std::string listed;  // the box's line for it; empty: not checked
    } cases[] = {
        {"the console's state", opened,
         selectorFile({{"dsn", "plantdsn"}, {"savepass", "0"}, {"autologin", "0"}, {"ldbp", "1"}, {"timer", "30"},
                       {"gridcols", " 10, 20"}}),
         "timer=30\r\n", ""},
        {"a line of another key", opened, withProxy, "proxy=gate:8080\r\n",
         "\n   proxy: a line this window does not show, added\n"},
        // Listed once, as changed: not as added and removed both.
        {"a line of another key changed", withProxy, opened + "proxy=gate:9090\r\n", "proxy=gate:9090\r\n",
         "\n   proxy: a line this window does not show, changed\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.shown.clear();
        writeLib("plant.vux", c.opened);
        open("plant.vux");
        box("txtdsn")->setText("newdsn");
        writeLib("plant.vux", c.outside);
        boxes.choices = {"Reload"};
        EXPECT_FALSE(pressOk());
        ASSERT_FALSE(boxes.shown.empty());
        // The console-state case checks no listed line, only that its change survives the save.
        if (!c.listed.empty())
            EXPECT_NE(boxes.shown[0].text.find("Changed there:" + c.listed), std::string::npos) << boxes.shown[0].text;
        EXPECT_TRUE(pressOk());
        const std::string saved = readLib("plant.vux");
        EXPECT_NE(saved.find("dsn=newdsn\r\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find(c.kept), std::string::npos) << "the other program's change was dropped:\n" << saved;
    }
}

// A change that lands after the comparison at "OK" - here while the question
// about an earlier change is open - is not overwritten either: the save goes
// only over the version compared, and the newer change is asked about.
TEST_F(EditorTest, ChangeLandingWhileTheQuestionIsOpenIsAskedAboutToo) {
    const std::string opened = selectorFile({{"dsn", "plantdsn"}, {"savepass", "0"}, {"autologin", "0"}, {"ldbp", "1"}});
    const std::string first = selectorFile(
        {{"dsn", "plantdsn"}, {"savepass", "0"}, {"autologin", "0"}, {"ldbp", "1"}, {"webdirectory", "/srv/a"}});
    const std::string second = selectorFile(
        {{"dsn", "plantdsn"}, {"savepass", "0"}, {"autologin", "0"}, {"ldbp", "1"}, {"webdirectory", "/srv/second"}});
    writeLib("plant.vux", opened);
    open("plant.vux");
    box("txtdsn")->setText("newdsn");
    writeLib("plant.vux", first);
    // The first box is answered Overwrite; the second, raised by the newer change, is answered
    // Keep editing.
    boxes.choices = {"Overwrite", "Keep editing"};
    // Runs while the first box is open. It clears itself first, so the second box does not write
    // the file again.
    boxes.whileChoosing = [&] {
        boxes.whileChoosing = nullptr;
        writeLib("plant.vux", second);
    };
    EXPECT_FALSE(pressOk());
    ASSERT_EQ(boxes.shown.size(), 2u);
    // The second box compares with the version opened, so webdirectory goes from empty straight to
    // /srv/second, not through /srv/a.
    EXPECT_NE(boxes.shown[1].text.find("webdirectory: '' -> '/srv/second'"), std::string::npos) << boxes.shown[1].text;
    EXPECT_EQ(readLib("plant.vux"), second) << "the change made while the question was open stays";
    EXPECT_EQ(box("txtdsn")->text(), "newdsn");
}

// An unchanged new configuration closes without asking for a name. A changed one asks for a name,
// and cancelling keeps the editor open.
TEST_F(EditorTest, NewConfigurationIsWrittenOnlyWhenChangedAndNamed) {
    open("");
    EXPECT_EQ(editor->windowTitle(), "Configuration Editor (New Configuration)");
    EXPECT_TRUE(pressOk());
    EXPECT_TRUE(boxes.shown.empty()) << "nothing asked for an unchanged new configuration";

    open("");
    EXPECT_EQ(platform()->currentText(), "Microsoft SQL Server") << "the platform a new configuration is saved with";
    box("txtdsn")->setText("plantdsn");
    // nullopt answers the name box as if cancelled.
    boxes.inputs = {std::nullopt};
    EXPECT_FALSE(pressOk()) << "a cancelled name keeps the editor open";
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Enter File Name for Saving Configuration :"});

    boxes.inputs = {std::optional<std::string>("plant")};
    EXPECT_TRUE(pressOk());
    // The typed name gets the extension and the lib folder, and the selection is updated to that
    // path.
    EXPECT_EQ(selection.path, libFile("plant.vux").string());
    EXPECT_EQ(readLib("plant.vux").rfind("ldbp=1\r\ndsn=plantdsn\r\n", 0), 0u) << readLib("plant.vux");
    // A new file is readable and writable by its owner only.
    EXPECT_EQ(std::filesystem::status(libFile("plant.vux")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The bad line stops the read, so dsn from the line before shows and user from the line after does
// not. The error box does not stop the editor from opening.
TEST_F(EditorTest, UnreadableOrVanishedFileIsReportedAndTheEditorStaysOpen) {
    writeLib("plant.vux", "dsn=first\r\nthis line has no sign\r\nuser=never\r\n");
    open("plant.vux");
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Error in configuration file"});
    EXPECT_EQ(boxes.shown.front().title, "Configuration Selector");
    EXPECT_EQ(box("txtdsn")->text(), "first");
    EXPECT_EQ(box("txtUserName")->text(), "");

    boxes.shown.clear();
    // The typed user name makes OK try to save, so the missing file is met on writing.
    std::filesystem::remove(libFile("plant.vux"));
    box("txtUserName")->setText("typed");
    EXPECT_FALSE(pressOk());
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Error in writing to configuration file"});
    EXPECT_FALSE(std::filesystem::exists(libFile("plant.vux"))) << "a vanished file is not made again";
}

// Binary write to any path, for files outside the lib folder.
void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// The file a name stands for: its text, permissions and owner.
struct FileState {
    std::string text;
    mode_t mode = 0;
    uid_t owner = 0;
    std::map<std::string, std::string> attributes;  // extended attributes, the ACL among them
    // The defaulted comparison lets one EXPECT_EQ compare text, mode, owner and attributes
    // together.
    bool operator==(const FileState&) const = default;
};

FileState stateOf(const std::filesystem::path& file) {
    // stat follows links, so a name reached through a link reports the target's mode and owner; a
    // broken link or missing file gives the default state.
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return {};
    std::ifstream in(file, std::ios::binary);
    return {std::string(std::istreambuf_iterator<char>(in), {}), status.st_mode & 07777, status.st_uid,
            testsupport::extendedAttributes(file)};
}

// A save replaces only what this user may write, writes through a link to the
// file it names, and leaves a replaced file its permissions and owner.
TEST_F(EditorTest, SaveWritesThroughLinksAndNeverReplacesWhatTheUserMayNotWrite) {
    // root decides whether cases run as another user. getpwnam returns null when no nobody account
    // exists, and those cases are then skipped.
    const bool root = ::geteuid() == 0;
    const passwd* other = ::getpwnam("nobody");
    // Another user must reach the lib folder and may make files in it.
    std::filesystem::permissions(m_dir.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(folders.lib, std::filesystem::perms(0777));
    const std::filesystem::path shared = m_dir.path() / "shared";
    std::filesystem::create_directories(shared);
    std::filesystem::permissions(shared, std::filesystem::perms(0777));
    const std::string old = "dsn=old\r\n";

    struct Case {
        const char* what;
        // Makes lib/plant.vux and gives the file it names.
        std::function<std::filesystem::path()> prepare;
        bool asOtherUser;  // edited by "nobody": root only
        // written says whether OK must save and close. When false, an error box must show and the
        // file must stay exactly as it was.
        bool written;
    } const cases[] = {
        {"read-only file",
         [&] {
             // With 0444, even the owner may not write, so the save must fail.
             writeLib("plant.vux", old);
             ::chmod(libFile("plant.vux").c_str(), 0444);
             return libFile("plant.vux");
         },
         false, false},
        {"file of another user, readable by its group",
         [&] {
             writeLib("plant.vux", old);
             ::chmod(libFile("plant.vux").c_str(), 0640);
             // Without root, the chown is skipped and the file stays the tester's own.
             if (root && other) {
                 EXPECT_EQ(::chown(libFile("plant.vux").c_str(), other->pw_uid, other->pw_gid), 0);
             }
             return libFile("plant.vux");
         },
         false, true},
        {"link to a file in another folder",
         [&] {
             writeFile(shared / "plant.vux", old);
             ::chmod((shared / "plant.vux").c_str(), 0600);
             // The link sits in lib; the file in shared is the one that must get the text.
             std::filesystem::create_symlink(shared / "plant.vux", folders.lib + "/plant.vux");
             return shared / "plant.vux";
         },
         false, true},
        {"relative link to a relative link",
         [&] {
             writeFile(shared / "chain.vux", old);
             ::chmod((shared / "chain.vux").c_str(), 0644);
             // lib/plant.vux points to middle.vux, which points up and across to shared/chain.vux,
             // so each relative hop must resolve from its link's own folder.
             std::filesystem::create_symlink("../shared/chain.vux", folders.lib + "/middle.vux");
             std::filesystem::create_symlink("middle.vux", folders.lib + "/plant.vux");
             return shared / "chain.vux";
         },
         false, true},
        // The ACL gives another user the right to read it; the new file keeps it.
        {"file with an ACL and another extended attribute",
         [&] {
             writeLib("plant.vux", old);
             ::chmod(libFile("plant.vux").c_str(), 0640);
             testsupport::setAcl(libFile("plant.vux"), "u:nobody:r");
             testsupport::setAttribute(libFile("plant.vux"), "user.origin", "plant \xFF");
             return libFile("plant.vux");
         },
         false, true},
        // Written in place: the other name sees the new text as well.
        {"file with a second hard link",
         [&] {
             writeFile(shared / "plant.vux", old);
             ::chmod((shared / "plant.vux").c_str(), 0640);
             std::filesystem::create_hard_link(shared / "plant.vux", libFile("plant.vux"));
             return shared / "plant.vux";
         },
         false, true},
        {"root's private file, edited by another user",
         [&] {
             // Mode 0600, owned by root: another user may not write it.
             writeLib("plant.vux", old);
             ::chmod(libFile("plant.vux").c_str(), 0600);
             return libFile("plant.vux");
         },
         true, false},
        {"root's file that every user may write, edited by another user",
         [&] {
             writeLib("plant.vux", old);
             ::chmod(libFile("plant.vux").c_str(), 0666);
             return libFile("plant.vux");
         },
         true, true},
        // No room for a new file beside it: written in place.
        {"file every user may write, in a folder another user may not write, edited by that user",
         [&] {
             writeLib("plant.vux", old);
             ::chmod(libFile("plant.vux").c_str(), 0666);
             std::filesystem::permissions(folders.lib, std::filesystem::perms(0755));
             return libFile("plant.vux");
         },
         true, true},
    };
    for (const Case& c : cases) {
        if (c.asOtherUser && (!root || !other))
            continue;  // needs a second user, which only root can act as
        SCOPED_TRACE(c.what);
        // lib is made again with mode 0777 for each case, undoing the 0755 the last case sets.
        std::filesystem::remove_all(folders.lib);
        std::filesystem::create_directories(folders.lib);
        std::filesystem::permissions(folders.lib, std::filesystem::perms(0777));
        const std::filesystem::path target = c.prepare();
        // Taken before the save, so a link can be required to still be a link afterwards.
        const bool link = std::filesystem::is_symlink(libFile("plant.vux"));
        const FileState before = stateOf(target);
        boxes.shown.clear();
        bool closed = false;
        {
            // user lives only in this block and the editor is reset inside it, so opening, saving
            // and destroying the editor all happen while it is in place.
            std::optional<ActingAs> user;
            if (c.asOtherUser)
                user.emplace(other);
            open("plant.vux");
            box("txtdsn")->setText("changed");
            closed = pressOk();
            editor.reset();
        }
        const FileState after = stateOf(target);
        EXPECT_EQ(closed, c.written);
        EXPECT_EQ(boxes.showed("Error in writing to configuration file"), !c.written);
        EXPECT_EQ(std::filesystem::is_symlink(libFile("plant.vux")), link) << "a link stays a link";
        if (!c.written) {
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_NE(after.text.find("dsn=changed\r\n"), std::string::npos) << after.text;
        // Mode and attributes must match the old file. The owner is compared only for cases the
        // tester ran as itself.
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.attributes, before.attributes);
        // lib/plant.vux, whether a symbolic link, a hard link or the file itself, must show the
        // same state as the target.
        EXPECT_EQ(stateOf(libFile("plant.vux")), after) << "every name of the file shows the new text";
        if (!c.asOtherUser) {
            EXPECT_EQ(after.owner, before.owner);
        }
    }
}

// A new configuration named as a link that leads nowhere asks first, and Yes
// makes the file the link names.
TEST_F(EditorTest, NewConfigurationNamedAsADanglingLinkAsksAndWritesThroughIt) {
    // target does not exist, so the link leads nowhere.
    const std::filesystem::path target = m_dir.path() / "elsewhere.vux";
    std::filesystem::create_symlink(target, libFile("plant.vux"));
    open("");
    box("txtdsn")->setText("through");
    boxes.inputs = {std::optional<std::string>("plant")};
    boxes.answers = {widgets::Answer::Yes};
    EXPECT_TRUE(pressOk());
    // The dangling link counts as an existing name, hence the overwrite question before it is
    // written through.
    EXPECT_TRUE(boxes.showed("File Exists. Overwrite ?"));
    EXPECT_TRUE(std::filesystem::is_symlink(libFile("plant.vux")));
    EXPECT_NE(stateOf(target).text.find("dsn=through\r\n"), std::string::npos);
    // The file made behind the link gets the owner-only mode of a new file.
    EXPECT_EQ(stateOf(target).mode, 0600u);
}

// On focus, the component box selects the part after "cn=" up to the comma; without a comma
// nothing is selected.
TEST_F(EditorTest, FocusSelectsTheComponentNameAndPasswordsShowAsStars) {
    struct Case {
        const char* component;
        const char* selected;
    } const cases[] = {{"cn=abc, o=root", "abc"}, {"cn=abc", ""}, {"cn=<mycomponent>, o=<myroot>", "<mycomponent>"}};
    open("");
    // Focus events need an active window. TSConfig takes the focus first, so each setFocus on the
    // component box is a real focus change.
    QApplication::setActiveWindow(editor.get());
    child<QWidget>(editor.get(), "TSConfig")->setFocus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component);
        box("txtconnection")->setText(c.component);
        box("txtconnection")->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(box("txtconnection")->selectedText(), c.selected);
        // Moving focus away lets the next case focus the component box afresh.
        box("txtdsn")->setFocus();
        QApplication::processEvents();
    }
    QLineEdit* password = box("txtPassword");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // The style hint gives the character that masks each typed one.
    EXPECT_EQ(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password), '*');
}

}  // namespace
}  // namespace selectortest
