/*
 * Exercises reading and saving the key=value configuration file through ConfigFile and the
 * password scrambler. A fixture gives each test a fresh temporary folder, with helpers to write
 * raw bytes, read a file back byte for byte and list the folder's entries. That lets a test prove
 * both a file's exact text and that no extra file was left beside it. The tests cover round trips,
 * the exact console and selector line layouts, tolerant parsing of odd lines, refused reads and
 * saves, and file modes. They also cover the version check that lets a write replace only the file
 * version it read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/config/ConfigFile.h"
#include "common/config/PasswordScrambler.h"

namespace config {
namespace {

namespace fs = std::filesystem;

class ConfigFileTest : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX inside the buffer itself, so pattern holds the real folder name
    // only after a successful call. The ASSERT ends the test if no folder could be made.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "config_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        // Owner rights come back first, since a test may leave the folder read-only and remove_all
        // could not then delete its entries.
        fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(m_folder);
    }

    std::string path(const std::string& name) const { return (m_folder / name).string(); }

    // Binary mode keeps bytes such as CR LF or a byte order mark exactly as given. The temporary
    // stream is flushed and closed at the end of the statement, before the path is returned.
    std::string writeRaw(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    }

    // Reads the whole file in binary, so a CR LF line end compares as two bytes.
    static std::string contentOf(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The order is directory_iterator's, unsorted. Tests compare the result with a single expected
    // entry or with an earlier listing of the same folder.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path m_folder;
};

// A distinct value per key, so a value landing on the wrong key shows.
ConfigData everyKeyFilled() {
    // Each key in kConfigKeys gets its own name plus " value" through its pointer to member, so
    // dsn holds "dsn value". The password is then replaced by one with blanks, a tab and an equals
    // sign, to stress trimming and splitting.
    ConfigData data;
    for (const ConfigKey& key : kConfigKeys)
        data.*key.member = std::string(key.name) + " value";
    data.password = " p@ss=word\t ";
    return data;
}

TEST_F(ConfigFileTest, EveryKeyComesBackAsSaved) {
    const ConfigData saved = everyKeyFilled();
    const std::string file = path("plant.vux");
    // NewOrReplace lets the save create the file, which does not exist yet.
    ASSERT_TRUE(SaveConfiguration(file, saved, SaveTarget::NewOrReplace));
    ConfigData read;
    ASSERT_TRUE(ReadConfigFile(file, read));
    // Whole-struct equality, so any key lost, swapped or altered on the round trip fails.
    EXPECT_EQ(read, saved);
}

TEST_F(ConfigFileTest, ConsoleWritesTheKeysInOrderWithCrLfAndTheScrambledPassword) {
    ConfigData data;
    // Defaults first, so every key not set below shows its default text in the expected file.
    data.SetDefaultConfig();
    data.dsn = "plantdb";
    data.password = "secret";
    // A leading blank is written as is, giving the line "currenttable= 12".
    data.currenttable = " 12";
    const std::string file = path("plant.vux");
    ASSERT_TRUE(SaveConfiguration(file, data, SaveTarget::NewOrReplace));
    // Console order puts password before savepass; the selector layout tested further down puts
    // savepass first.
    const std::string expected = "ldbp=1\r\ndsn=plantdb\r\ndatabase=\r\nuser=\r\npassword=" + EncodePWD("secret") +
                                 "\r\nsavepass=0\r\nautologin=0\r\nhuxbuscomponent=\r\nlogdirectory=\r\n"
                                 "webdirectory=\r\nmasterdatadirectory=\r\ntablequeuetimer=\r\ntimer=\r\n"
                                 "gridcols=\r\npaneratio=\r\ncurrenttable= 12\r\nscreen=\r\n";
    EXPECT_EQ(contentOf(file), expected);
    // The clear text appears nowhere in the file, only its scrambled form.
    EXPECT_EQ(contentOf(file).find("secret"), std::string::npos);
}

TEST_F(ConfigFileTest, ReaderHandlesOddLines) {
    using Values = std::vector<std::pair<std::string, std::string>>;
    // One file content, whether the read must report success, and the values that listed keys must
    // hold afterwards.
    struct Case {
        const char* name;
        std::string content;
        bool ok;
        Values expected;  // key -> value after the read; other keys keep their start values
    } const cases[] = {
        {"blank line and unknown key", "ldbp=2\r\n    \r\nfoo=bar\r\n", true, {{"ldbp", "2"}, {"dsn", "before"}}},
        {"key in capitals", "DSN=plant\r\n", true, {{"dsn", "plant"}}},
        {"blank before the equals sign sets nothing", "dsn =plant\r\n", true, {{"dsn", "before"}}},
        {"blanks around the value", "dsn=   plant db   \r\n", true, {{"dsn", "plant db"}}},
        {"tabs stay", "dsn=\tplant\t\r\n", true, {{"dsn", "\tplant\t"}}},
        {"equals sign inside the value", "dsn=a=b=c\r\n", true, {{"dsn", "a=b=c"}}},
        {"last of a repeated key wins", "dsn=one\r\nuser=op\r\ndsn=two\r\n", true, {{"dsn", "two"}, {"user", "op"}}},
        {"LF line ends", "dsn=plant\nuser=op\n", true, {{"dsn", "plant"}, {"user", "op"}}},
        {"no line end after the last line", "dsn=plant\r\nuser=op", true, {{"dsn", "plant"}, {"user", "op"}}},
        {"empty lines only", "\r\n\n\r\n", true, {{"dsn", "before"}}},
        {"empty value", "dsn=\r\n", true, {{"dsn", ""}}},
        {"empty key is ignored", "=plant\r\n", true, {{"dsn", "before"}}},
        {"byte order mark of an editor", "\xEF\xBB\xBF" "dsn=plant\r\n", true, {{"dsn", "plant"}}},
        {"password is unscrambled", "password=" + EncodePWD(" pw ") + "\r\n", true, {{"password", " pw "}}},
        {"line without equals sign fails and keeps earlier lines", "ldbp=2\r\nno equals sign\r\ndsn=plant\r\n",
         false, {{"ldbp", "2"}, {"dsn", "before"}}},
        {"a tab is not an empty line", "dsn=plant\r\n\t\r\n", false, {{"dsn", "plant"}}},
    };
    // Each case starts from defaults with dsn set to "before", so a key the file does not set
    // shows "before". A failed read still applies the lines before the bad one: the no-equals case
    // expects ldbp 2 but dsn untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigData data;
        data.SetDefaultConfig();
        data.dsn = "before";
        const std::string file = writeRaw("odd.vux", c.content);
        EXPECT_EQ(ReadConfigFile(file, data), c.ok);
        // data.find gives a pointer to the named field and is dereferenced unchecked, so each
        // expected key must be a known one.
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ(*data.find(key), value) << key;
    }
}

// An empty path is no error. The read resets data to its defaults and drops the "before" dsn.
TEST_F(ConfigFileTest, ReadingNothingOrWhatIsNoFile) {
    ConfigData data;
    data.dsn = "before";
    ASSERT_TRUE(ReadConfigFile("", data));
    ConfigData defaults;
    defaults.SetDefaultConfig();
    EXPECT_EQ(data, defaults);

    std::string reason;
    // Only this read asks for a reason, and it must come back filled.
    EXPECT_FALSE(ReadConfigFile(path("missing.vux"), data, &reason));
    EXPECT_FALSE(reason.empty());
    // A folder, an endless device and a FIFO must all be refused. Opening a FIFO for reading waits
    // for a writer, so this case passing shows the reader does not hang on one.
    EXPECT_FALSE(ReadConfigFile(m_folder.string(), data));
    EXPECT_FALSE(ReadConfigFile("/dev/zero", data));
    const std::string fifo = path("pipe.vux");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ReadConfigFile(fifo, data));
    // 2 << 20 gives a single 2,097,152-byte line of 'x', which must be refused.
    EXPECT_FALSE(ReadConfigFile(writeRaw("huge.vux", std::string(2 << 20, 'x')), data));
    // After every refused read, data still equals the defaults, so a failure leaves the target as
    // it was.
    EXPECT_EQ(data, defaults);
}

// A new file holds the scrambled password for its owner only, whatever the
// umask; a replaced file keeps the permissions it was given.
TEST_F(ConfigFileTest, NewFileIsReadableByItsOwnerOnlyAndAReplacedOneKeepsItsMode) {
    // With umask 0, a plain create would get whatever mode is asked for, so the 0600 checked below
    // shows the new file's mode is set on purpose. The old mask is restored before any ASSERT
    // could return early and leave umask 0 for later tests.
    const mode_t previous = ::umask(0);
    const std::string created = path("new.vux");
    const bool made = static_cast<bool>(SaveConfiguration(created, everyKeyFilled(), SaveTarget::NewOrReplace));
    const std::string file = writeRaw("plant.vux", "dsn=old\r\n");
    ::chmod(file.c_str(), 0644);
    // The default SaveTarget is used here, on a file that already exists with mode 0644.
    const bool saved = static_cast<bool>(SaveConfiguration(file, everyKeyFilled()));
    ::umask(previous);
    ASSERT_TRUE(made);
    ASSERT_TRUE(saved);
    struct stat status {};
    ASSERT_EQ(::stat(created.c_str(), &status), 0);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

// A writer that read a version of the file writes only over that version:
// another program's change meanwhile, in place or by a new file, or a file
// made where there was none, leaves the file as that program left it and no
// temporary file behind. Files with other hard links are written in place,
// and checked the same way.
TEST_F(ConfigFileTest, WriteOverAVersionThatChangedMeanwhileLeavesTheOtherProgramsText) {
    // hardLink adds a second name for the file, existed says whether the file was there when its
    // version was taken, and change is the other program's write between that read and the save.
    const struct {
        const char* what;
        bool hardLink;
        bool existed;
        std::function<void(const std::string&)> change;
    } cases[] = {
        {"rewritten in place", false, true, [](const std::string& file) { std::ofstream(file) << "theirs\n"; }},
        {"rewritten in place, hard link", true, true,
         [](const std::string& file) { std::ofstream(file) << "theirs, longer\n"; }},
        {"replaced by a new file", false, true,
         [this](const std::string& file) { fs::rename(writeRaw("other.tmp", "theirs\n"), file); }},
        {"made where there was none", false, false, [](const std::string& file) { std::ofstream(file) << "theirs\n"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so files and links from the last case do not leak
        // in.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        const std::string file = path("odbc.ini");
        if (c.existed)
            writeRaw("odbc.ini", "theirs");
        if (c.hardLink)
            fs::create_hard_link(file, path("second.ini"));
        // versionOf gives a value even for an absent file, as the last case needs: that version
        // means "no file here", so a file made afterwards counts as a change.
        const std::optional<FileVersion> read = versionOf(file);
        ASSERT_TRUE(read);
        c.change(file);
        const std::string theirs = contentOf(file);
        ASSERT_NE(versionOf(file), read) << "the change shows in the version";
        const std::vector<std::string> files = entries();

        // 0644 is the mode asked for a new file. read is the version the write must still find on
        // disk, or it refuses.
        const WriteResult written = writeFileAtomically(file, "mine\n", 0644, read);
        EXPECT_FALSE(written);
        EXPECT_TRUE(written.changedMeanwhile) << written.reason;
        EXPECT_EQ(contentOf(file), theirs);
        EXPECT_EQ(entries(), files);
        // The version read now is written over.
        EXPECT_TRUE(writeFileAtomically(file, "mine\n", 0644, versionOf(file)));
        EXPECT_EQ(contentOf(file), "mine\n");
        // The second name shares the same file, so its new text shows the write went into that
        // file rather than into a replacement.
        if (c.hardLink) {
            EXPECT_EQ(contentOf(path("second.ini")), "mine\n");
        }
    }
}

// Each value would break the line format or not read back the same, so the save must refuse before
// the file is touched.
TEST_F(ConfigFileTest, RefusedSaveLeavesTheOldFileAsItWas) {
    const std::string old = "dsn=old\r\n";
    struct Case {
        const char* name;
        std::string ConfigData::*member;
        std::string value;
    } const cases[] = {
        {"line feed in a value", &ConfigData::dsn, "plant\ndsn=other"},
        {"carriage return in a value", &ConfigData::user, "op\r"},
        {"NUL in a value", &ConfigData::database, std::string("pl\0ant", 6)},
        // U+028A scrambles to a line feed.
        {"password that would scramble to a line feed", &ConfigData::password, "pass\xCA\x8Aword"},
        // U+02A0 scrambles to a blank, which the reader would trim away.
        {"password that would lose an edge blank", &ConfigData::password, "\xCA\xA0pw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = writeRaw("plant.vux", old);
        ConfigData data = everyKeyFilled();
        // The pointer to member lets one loop spoil a different field per case in otherwise valid
        // data.
        data.*c.member = c.value;
        const WriteResult result = SaveConfiguration(file, data);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.reason.empty());
        EXPECT_EQ(contentOf(file), old);
        // The folder holds only the original file afterwards.
        EXPECT_EQ(entries(), std::vector<std::string>{"plant.vux"});
    }
}

// The clear text may hold line breaks, only blanks or a NUL, because only its scrambled form has
// to fit on one trimmed line.
TEST_F(ConfigFileTest, PasswordsWithAwkwardCharactersAreKept) {
    const std::string passwords[] = {
        "p\xCA\xA0w",     // scrambles to a blank inside the value, which survives
        "pass\nword\r",   // line breaks of the clear text do not scramble to line breaks
        "  ",             // blanks only
        std::string("a\0b", 3),
    };
    for (const std::string& password : passwords) {
        ConfigData data = everyKeyFilled();
        data.password = password;
        const std::string file = path("plant.vux");
        ASSERT_TRUE(SaveConfiguration(file, data, SaveTarget::NewOrReplace));
        ConfigData read;
        ASSERT_TRUE(ReadConfigFile(file, read));
        EXPECT_EQ(read.password, password);
    }
}

// ExistingFile refuses to make a missing file and leaves none behind. An empty path fails even
// with NewOrReplace.
TEST_F(ConfigFileTest, SaveOfTheFileInUseNeedsTheFileToExist) {
    const std::string file = path("gone.vux");
    EXPECT_FALSE(SaveConfiguration(file, everyKeyFilled(), SaveTarget::ExistingFile));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(SaveConfiguration("", everyKeyFilled(), SaveTarget::NewOrReplace));
    ASSERT_TRUE(SaveConfiguration(file, everyKeyFilled(), SaveTarget::NewOrReplace));
    EXPECT_TRUE(SaveConfiguration(file, everyKeyFilled(), SaveTarget::ExistingFile));
}

TEST_F(ConfigFileTest, SaveIntoAFolderThatCannotBeWrittenLeavesTheOldFile) {
    // Root ignores folder permissions, so the save could not be made to fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    const std::string old = "dsn=old\r\n";
    const std::string file = writeRaw("plant.vux", old);
    // Read and search only: the file stays reachable, but no new entry can be made in the folder.
    fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec);
    const WriteResult result = SaveConfiguration(file, everyKeyFilled());
    fs::permissions(m_folder, fs::perms::owner_all);
    EXPECT_FALSE(result.ok);
    // The old text and the single entry show the failed save changed nothing.
    EXPECT_EQ(contentOf(file), old);
    EXPECT_EQ(entries(), std::vector<std::string>{"plant.vux"});
}

TEST_F(ConfigFileTest, SaveIntoAMissingFolderFails) {
    // The missing folders are not created.
    EXPECT_FALSE(SaveConfiguration(path("no/such/plant.vux"), everyKeyFilled(), SaveTarget::NewOrReplace));
}

// selectorConfigLines and configFileText give the selector's text without touching disk. savepass
// comes before password, the password is written scrambled only when savepass is "1", and the six
// keys from tablequeuetimer on are written empty.
TEST_F(ConfigFileTest, SelectorWritesItsOrderAndLeavesTheConsoleStateEmpty) {
    struct Case {
        const char* savepass;
        std::string passwordLine;
    } const cases[] = {
        {"1", "password=" + EncodePWD("pw")},
        {"0", "password="},
        {"", "password="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.savepass);
        ConfigData data = everyKeyFilled();
        data.password = "pw";
        data.savepass = c.savepass;
        // The everyKeyFilled values appear under the login keys, so a value placed under the wrong
        // key would show.
        const std::string expected = "ldbp=ldbp value\r\ndsn=dsn value\r\ndatabase=database value\r\n"
                                     "user=user value\r\nsavepass=" + std::string(c.savepass) + "\r\n" +
                                     c.passwordLine +
                                     "\r\nautologin=autologin value\r\nhuxbuscomponent=huxbuscomponent value\r\n"
                                     "logdirectory=logdirectory value\r\nwebdirectory=webdirectory value\r\n"
                                     "masterdatadirectory=masterdatadirectory value\r\ntablequeuetimer=\r\n"
                                     "timer=\r\ngridcols=\r\npaneratio=\r\ncurrenttable=\r\nscreen=\r\n";
        EXPECT_EQ(configFileText(selectorConfigLines(data)), expected);
    }
}

// The console reads the selector's layout. The password comes back unscrambled, and the empty
// screen line overwrites the filled value the reader started with.
TEST_F(ConfigFileTest, ConsoleReadsWhatTheSelectorWrote) {
    ConfigData written = everyKeyFilled();
    written.savepass = "1";
    const std::string file = path("plant.vux");
    ASSERT_TRUE(writeConfigLines(file, selectorConfigLines(written), SaveTarget::NewOrReplace));
    ConfigData read = everyKeyFilled();
    ASSERT_TRUE(ReadConfigFile(file, read));
    EXPECT_EQ(read.password, written.password);
    EXPECT_EQ(read.dsn, written.dsn);
    EXPECT_EQ(read.screen, "");
}

}  // namespace
}  // namespace config
