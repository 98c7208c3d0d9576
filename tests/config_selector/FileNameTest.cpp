/*
 * Drives the configuration editor and the selector window's rename with each name in one shared
 * table, then checks what ends up on disk, which message boxes appeared and what the window now
 * shows. Before each name, the fixture rebuilds lib so that it holds only a real file "taken.vux"
 * and a dangling link "gone.vux". Accepted names must yield exactly the expected file, carrying
 * the old contents when renamed. Refused names must leave every file as it was.
 */
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "config_selector/frmConfigurationSelector.h"
#include "config_selector/frmEditConfiguration.h"
#include "tests/config_selector/SelectorFixture.h"

namespace selectortest {
namespace {

using selector::frmConfigurationSelector;

// A name typed for a new file or for a rename; nothing lands outside lib and
// nothing existing is replaced unasked.
struct NameCase {
    const char* typed;
    const char* file;     // the file made, or "" when refused
    const char* message;  // the box shown for a rename that is refused
};

// Names as long as a file's name may be, 255 bytes with ".vux" (one of them of
// two-byte characters), and one of 248 bytes.
std::string twoByteName() {
    std::string name;
    for (int i = 0; i < 125; ++i)
        name += "\xC3\xA9";
    // 125 two-byte pairs make 250 bytes, and "x" brings the total to 251, so adding ".vux" gives
    // 255 bytes, the same as kLongestFile.
    return name + "x";
}
const std::string kLongestName(251, 'l');
const std::string kLongestFile = kLongestName + ".vux";
const std::string kLongestTwoByteName = twoByteName();
const std::string kLongestTwoByteFile = kLongestTwoByteName + ".vux";
// 244 bytes plus ".vux" is 248.
const std::string kLongName(244, 'm');
const std::string kLongFile = kLongName + ".vux";

const NameCase kNames[] = {
    {"plant", "plant.vux", ""},
    {"plant.vux", "plant.vux", ""},
    {"plant.VUX", "plant.VUX.vux", ""},
    {"sub/plant", "", "The file name may not contain \"/\"."},
    {"../x", "", "The file name may not contain \"/\"."},
    {"tab\there", "", "The file name may not contain control characters."},
    {"   ", "", "The file name is empty."},
    {"", "", "The file name is empty."},
    {"taken", "", "File already exists"},
    {"gone", "", "File already exists"},  // a link that leads nowhere
    {kLongestName.c_str(), kLongestFile.c_str(), ""},
    {kLongestTwoByteName.c_str(), kLongestTwoByteFile.c_str(), ""},
    {kLongName.c_str(), kLongFile.c_str(), ""},
};

// Every file in the test's folder tree, relative to it.
std::vector<std::string> filesUnder(const std::filesystem::path& root) {
    std::vector<std::string> files;
    // On a dangling link, is_directory is false, so "gone.vux" is still listed. Anything written
    // through that link would show up as a new "nowhere.vux".
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (!entry.is_directory())
            files.push_back(std::filesystem::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

class FileNameTest : public SelectorTest {
protected:
    void SetUp() override {
        // Wiping lib first lets the loop call SetUp again for each case without files left over
        // from the case before.
        std::filesystem::remove_all(folders.lib);
        std::filesystem::create_directories(folders.lib);
        writeLib("taken.vux", "dsn=taken\r\n");
        // The link's target is never created, so the link dangles, and any name check has to treat
        // the link itself as taken.
        std::filesystem::create_symlink(m_dir.path() / "nowhere.vux", libFile("gone.vux"));
    }
};

TEST_F(FileNameTest, NewConfigurationSavedUnderATypedName) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.typed);
        SetUp();
        boxes.shown.clear();
        selector::Selection selection{selector::kNewConfigurationName, ""};
        selector::frmEditConfiguration editor(selection, folders);
        editor.show();
        child<QLineEdit>(&editor, "txtdsn")->setText("typed");
        // This queued answer is what the name prompt returns when OK asks for a file name.
        boxes.inputs = {std::optional<std::string>(c.typed)};
        editor.cmdOK_Click();
        EXPECT_EQ(editor.isVisible(), !*c.file) << "the editor closes only after a save";
        // "taken" and "gone" are present in every case, and at most one new file may join them.
        std::vector<std::string> expected{"lib/gone.vux", "lib/taken.vux"};
        if (*c.file)
            expected.push_back(std::string("lib/") + c.file);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(filesUnder(m_dir.path()), expected);
        EXPECT_EQ(readLib("taken.vux"), "dsn=taken\r\n");
        if (std::string(c.typed) == "taken" || std::string(c.typed) == "gone") {
            EXPECT_TRUE(boxes.showed("File Exists. Overwrite ?")) << "answered No";
        }
        // Declining the overwrite must leave the link in place, not replace it or follow it.
        EXPECT_TRUE(std::filesystem::is_symlink(libFile("gone.vux")));
    }
}

TEST_F(FileNameTest, RenameToATypedName) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.typed);
        SetUp();
        boxes.shown.clear();
        writeLib("old.vux", "dsn=old\r\n");
        frmConfigurationSelector window(folders);
        window.show();
        auto* list = child<QTreeWidget>(&window, "LVConfig");
        list->setCurrentItem(list->findItems("old.vux", Qt::MatchExactly).value(0));
        window.Rename();
        // Rename opens an inline QLineEdit inside the tree, and that editor is the one found here.
        auto* label = list->findChild<QLineEdit*>();
        ASSERT_NE(label, nullptr) << "the label is in edit mode";
        label->setText(c.typed);
        QTest::keyClick(label, Qt::Key_Return);
        QApplication::processEvents();  // the edit is committed after the key

        QTreeWidgetItem* item = list->currentItem();
        if (*c.file) {
            EXPECT_TRUE(boxes.shown.empty());
            EXPECT_EQ(readLib(c.file), "dsn=old\r\n");
            EXPECT_FALSE(std::filesystem::exists(libFile("old.vux")));
            EXPECT_EQ(item->text(0), c.file);
            EXPECT_EQ(window.selection().path, libFile(c.file).string());
        } else {
            // A refused rename shows exactly one box, and its text is the one listed for that
            // name.
            EXPECT_EQ(boxes.texts(), std::vector<std::string>{c.message});
            EXPECT_EQ(readLib("old.vux"), "dsn=old\r\n");
            EXPECT_EQ(item->text(0), "old.vux") << "the old label is back";
            EXPECT_EQ(window.selection().path, libFile("old.vux").string());
            // Nothing is created, including through the dangling link, and "old.vux" keeps its
            // name.
            EXPECT_EQ(filesUnder(m_dir.path()),
                      (std::vector<std::string>{"lib/gone.vux", "lib/old.vux", "lib/taken.vux"}));
        }
    }
}

}  // namespace
}  // namespace selectortest
