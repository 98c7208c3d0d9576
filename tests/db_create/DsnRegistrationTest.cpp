/*
 * Tests registering a system DSN on its own (no database step) for databases on each test engine.
 * They check the exact odbc.ini text, the messages shown, the file's mode, ACL, extended
 * attributes and hard links, and that each refusal leaves the file byte for byte. SetUp resets
 * odbc.ini to the untouched entry and makes a fresh EngineWorld per test, whose destructor drops
 * what the test created; section() rebuilds the text a registration is expected to write. A
 * separate root-only test switches the effective account to check that a write by another account
 * keeps the file's owner, group and mode.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <odbcinst.h>
#include <pwd.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/automation/Variant.h"
#include "db_create/OdbcIniText.h"
#include "db_create/SystemDsnWriter.h"
#include "db_create/clsDbCreate.h"
#include "tests/db_create/DbCreateTestSupport.h"
#include "tests/support/EngineTest.h"
#include "tests/support/FileAttributes.h"

namespace {

using dbcreate::clsDbCreate;
using dbcreatetest::EngineWorld;
using dbcreatetest::ScriptedMessages;
using testsupport::TestEngine;

// The DSN step alone (no database step) for databases that are there, so
// each case is quick.
class DsnRegistration : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override {
        // Skips before touching odbc.ini when the engine is not available.
        SYNC_REQUIRE_ENGINE(GetParam());
        dbcreatetest::resetOdbcIni();
        world = std::make_unique<EngineWorld>(GetParam());
    }
    dbcreate::DbCreateRequest dsnOnly(const std::string& database, const std::string& dsn) const {
        // An empty script with createDb off leaves only the DSN step to run.
        auto request = world->request(database, "", dsn);
        request.createDb = false;
        return request;
    }
    std::string odbcIni() const { return dbcreatetest::readFile(dbcreatetest::odbcIniPath()); }
    // The section as the installer writes it.
    std::string section(const std::string& database, const std::string& dsn) const {
        const auto request = dsnOnly(database, dsn);
        return GetParam() == TestEngine::SQLite
                   ? "[" + dsn + "]\nDriver=SQLite3\nDescription=..to connect to VUX Database\nDatabase=" +
                         world->dir().file(database + ".db").string() + "\nTimeout=60000\n\n"
                   : "[" + dsn + "]\nDriver=PostgreSQL Unicode\nDescription=..to connect to VUX Database\n"
                                 "Servername=127.0.0.1\nPort=" +
                         request.serverName.substr(request.serverName.find(':') + 1) + "\nDatabase=" + database +
                         "\n\n";
    }

    std::unique_ptr<EngineWorld> world;
};

TEST_P(DsnRegistration, DsnLandsInTheSystemOdbcIniAndReplacesOneOfTheSameName) {
    // Checks that the writer targets the private folder's odbc.ini; otherwise every later check
    // would read the wrong file.
    EXPECT_EQ(dbcreate::SystemDsnWriter::systemDataSourceFile(), dbcreatetest::odbcIniPath().string());
    // The second run replaces the DSN and says so.
    const std::string first = world->existingDatabase("first");
    const std::string second = world->existingDatabase("second");
    // Two runs with one DSN name pointing at different databases: the first adds it, the second
    // must report a replacement.
    const struct {
        std::string database;
        const char* summary;
    } runs[] = {{first, "'ordune_dsn' added to the System DSN list"},
                {second, "'ordune_dsn' replaced in the System DSN list"}};
    for (const auto& r : runs) {
        ScriptedMessages messages;
        ASSERT_TRUE(clsDbCreate(messages).OrduneAndDSN(dsnOnly(r.database, "ordune_dsn")))
            << ::testing::PrintToString(messages.texts());
        EXPECT_EQ(messages.texts(), std::vector<std::string>{r.summary});
    }
    const std::string ini = odbcIni();
    // The header appears only once, so the old section was replaced, not kept beside the new one.
    EXPECT_EQ(ini.find("[ordune_dsn]"), ini.rfind("[ordune_dsn]"));
    // No trace of the first database is left once its section is replaced.
    EXPECT_EQ(ini.find(first), std::string::npos) << ini;
    EXPECT_NE(ini.find("[untouched]"), std::string::npos) << ini;
    EXPECT_NE(ini.find(section(second, "ordune_dsn")), std::string::npos) << ini;
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    // Keeps the permission, setuid, setgid and sticky bits; 0 when stat fails, which matches no
    // expected mode here.
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_P(DsnRegistration, MissingOdbcIniIsBegunAndAnUnwritableOneIsReported) {
    const std::filesystem::path ini = dbcreatetest::odbcIniPath();
    // With no odbc.ini, registration must create it.
    std::filesystem::remove(ini);
    const std::string plant = world->existingDatabase("plant");
    // Under umask 077, a plain new file would be 0600; expecting 0644 shows the mode does not
    // follow the umask.
    const mode_t umask = ::umask(077);
    ScriptedMessages created;
    EXPECT_TRUE(clsDbCreate(created).OrduneAndDSN(dsnOnly(plant, "ordune_fresh")));
    ::umask(umask);
    EXPECT_NE(odbcIni().find("[ordune_fresh]"), std::string::npos);
    EXPECT_EQ(modeOf(ini), 0644u) << "every program reads the system DSNs";

    // Even root cannot write a file where a folder stands, nor one marked read-only.
    const struct {
        const char* what;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"folder",
         [&] {
             std::filesystem::remove(ini);
             std::filesystem::create_directory(ini);
         },
         "is not a regular file"},
        {"read-only file", [&] { std::filesystem::permissions(ini, std::filesystem::perms(0444)); },
         "may not be written by this user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a regular file and then breaks it.
        dbcreatetest::resetOdbcIni();
        c.make();
        // Taken after the file is broken, so the later comparison shows a refused write leaves no
        // new file, not even a lock.
        const std::set<std::string> files = dbcreatetest::filesIn(ini.parent_path());
        ScriptedMessages refused;
        EXPECT_FALSE(clsDbCreate(refused).OrduneAndDSN(dsnOnly(plant, "ordune_refused")));
        EXPECT_EQ(refused.texts(), std::vector<std::string>{"System DSN Creation Failed. The DSN file cannot be "
                                                            "written: '" + ini.string() + "' " + c.reason});
        EXPECT_EQ(dbcreatetest::filesIn(ini.parent_path()), files);
        // Undoes the read-only mode; the next resetOdbcIni removes a planted folder anyway.
        std::filesystem::permissions(ini, std::filesystem::perms(0755));
    }
    // Leaves a regular odbc.ini for later tests.
    dbcreatetest::resetOdbcIni();
}

// The new section goes in as the installer writes one; every other line stays
// byte for byte, the comments above the next section too, and the file keeps
// its mode, its ACL and extended attributes, and every name it has.
TEST_P(DsnRegistration, OtherEntriesStayAsTheyWereAndTheFileKeepsItsModeAclAndLinks) {
    // The file holds comments, a data source list and two old sections for the DSN in other letter
    // cases, one padded with blanks and without a final newline; both must go, while the comments
    // after the first and the CRLF section stay as they are.
    const std::string kept = "# system data sources\n[ODBC Data Sources]\nkeepme=SQLite3\n\n[keepme]\n"
                             "Driver=SQLite3\n; a comment of the keeper\nDatabase=/srv/keep.db\n\n";
    const std::string aboveOthers = "; the other plant\n\n# do not remove\n";
    const std::string others = "[Other]\r\nDriver=SQLite3\r\n  Database = /srv/other.db  \r\n";
    const std::filesystem::path ini = dbcreatetest::odbcIniPath();
    const std::filesystem::path secondName = ini.parent_path() / "odbc.ini.shared";
    const std::string plant = world->existingDatabase("plant");
    const struct {
        const char* what;
        bool hardLink;  // written in place then
    } cases[] = {{"ACL and an extended attribute", false}, {"second hard link", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(ini);
        std::filesystem::remove(secondName);
        dbcreatetest::writeFile(ini, kept + "[ORDUNE_DSN]\nDriver=old\n\n" + aboveOthers + others +
                                         "  [Ordune_Dsn]  \nDatabase=/old/second.db");
        // Mode, ACL and attribute are set so the test can check that the rewrite keeps them.
        std::filesystem::permissions(ini, std::filesystem::perms(0640));
        testsupport::setAcl(ini, "u:nobody:r");
        testsupport::setAttribute(ini, "user.note", "kept");
        if (c.hardLink)
            std::filesystem::create_hard_link(ini, secondName);
        // Snapshot taken before the write, so the ACL and the user attribute must come through
        // unchanged.
        const auto attributes = testsupport::extendedAttributes(ini);
        std::set<std::string> files = dbcreatetest::filesIn(ini.parent_path());
        // A successful write leaves a lock file beside odbc.ini, so it joins the expected names.
        files.insert(".odbc.ini.lock");

        ScriptedMessages messages;
        ASSERT_TRUE(clsDbCreate(messages).OrduneAndDSN(dsnOnly(plant, "ordune_dsn")))
            << ::testing::PrintToString(messages.texts());
        EXPECT_EQ(messages.texts(), std::vector<std::string>{"'ordune_dsn' replaced in the System DSN list"});
        // A blank line parts the new section from the last line before it.
        EXPECT_EQ(odbcIni(), kept + aboveOthers + others + "\n" + section(plant, "ordune_dsn"));
        EXPECT_EQ(modeOf(ini), 0640u);
        EXPECT_EQ(testsupport::extendedAttributes(ini), attributes) << "the other user keeps reading it";
        // Confirms the ACL was really set, or the comparison above would prove nothing.
        EXPECT_EQ(attributes.count("system.posix_acl_access"), 1u);
        if (c.hardLink) {
            // A second hard link shares the file, so its text matches only if the file was written
            // in place.
            EXPECT_EQ(dbcreatetest::readFile(secondName), odbcIni()) << "every name sees the new text";
        }
        EXPECT_EQ(dbcreatetest::filesIn(ini.parent_path()), files) << "no copy is left behind";
    }

    // The installer in this process reads the new file at once.
    char value[256] = {};
    // Reads back through the installer in system mode, then restores both-mode, so a cached older
    // odbc.ini would show here.
    SQLSetConfigMode(ODBC_SYSTEM_DSN);
    SQLGetPrivateProfileString("ordune_dsn", "Description", "", value, sizeof value, "odbc.ini");
    EXPECT_STREQ(value, "..to connect to VUX Database");
    SQLGetPrivateProfileString("Other", "Database", "", value, sizeof value, "odbc.ini");
    // The padded, CRLF-ended line must read back as the bare path.
    EXPECT_STREQ(value, "/srv/other.db");
    SQLSetConfigMode(ODBC_BOTH_DSN);
    std::filesystem::remove(secondName);
}

// Every refusal happens before the first write: odbc.ini stays byte for byte.
TEST_P(DsnRegistration, EmptyNamesAndInjectionAttemptsLeaveOdbcIniAsItWas) {
    struct Case {
        const char* name;
        std::string database;
        std::string dsn;
        // An empty server keeps the world's own.
        std::string server;  // empty: the world's
        // An empty message means registration returns true and shows nothing.
        std::string message;
    };
    // Built with a length, because a string literal would end at the NUL.
    const std::string nul("x\0y", 3);
    const std::vector<Case> cases = {
        {"empty DSN name", "plant", "   ", "", ""},
        {"section in the DSN name", "plant", "evil]\n[ODBC", "", "System DSN Creation Failed. 'evil]\n[ODBC' is not a valid DSN name"},
        {"key in the DSN name", "plant", "a=b", "", "System DSN Creation Failed. 'a=b' is not a valid DSN name"},
        {"line break in the database", "plant\nDriver=/tmp/evil.so", "ordune_evil", "",
         "System DSN Creation Failed. The value of 'Database' holds a line break or a NUL character"},
        {"carriage return in the server", "plant", "ordune_evil", "/tmp\r\n[evil]", "System DSN Creation Failed. The value of '"},
        {"NUL in the database", nul, "ordune_evil", "", "System DSN Creation Failed. The value of 'Database' holds"},
        // unixODBC trims a section's name: these would add sections never found by their names.
        {"tab after the list of data sources", "plant", "ODBC Data Sources\t", "",
         "System DSN Creation Failed. 'ODBC Data Sources\t' is not a valid DSN name"},
        {"tab before a name", "plant", "\tuntouched", "", "System DSN Creation Failed. '\tuntouched' is not a valid DSN name"},
        {"blank after a name", "plant", "untouched ", "", "System DSN Creation Failed. 'untouched ' is not a valid DSN name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = odbcIni();
        auto request = dsnOnly(c.database, c.dsn);
        if (!c.server.empty())
            request.serverName = c.server;
        ScriptedMessages messages;
        // The result must be true exactly when no message is expected.
        EXPECT_EQ(clsDbCreate(messages).OrduneAndDSN(request), c.message.empty());
        if (c.message.empty()) {
            EXPECT_TRUE(messages.shown.empty());
        } else {
            ASSERT_EQ(messages.shown.size(), 1u);
            // Only a prefix is compared, so a case may give just the start of its message.
            EXPECT_EQ(messages.shown[0].text.substr(0, c.message.size()), c.message) << messages.shown[0].text;
        }
        // Read fresh for each case, so the check covers every case on its own.
        EXPECT_EQ(odbcIni(), before);
    }
}

// A DSN alone is registered only for a database that is there; one in
// another letter case is reached under the name it has.
TEST_P(DsnRegistration, DsnForADatabaseThatIsNotThereIsRefused) {
    const bool sqlite = GetParam() == TestEngine::SQLite;
    const std::string existing = world->existingDatabase("Plantx");
    // Only a name is reserved; nothing is created.
    const std::string missing = world->uniqueName("missing");
    const std::string missingFolder = world->dir().file("nofolder").string();
    const struct {
        const char* what;
        std::string database;
        std::string server;  // empty: the world's
        std::string message;  // empty: registered
        bool sqliteOnly;
    } cases[] = {
        {"missing database", missing, "",
         "System DSN Creation Failed. The database '" + missing + "' does not exist on the Server '" +
             dsnOnly(missing, "x").serverName + "'",
         false},
        {"missing folder", "plant", missingFolder,
         "System DSN Creation Failed. The folder '" + missingFolder + "' does not exist", true},
        {"other letter case", automation::toUpper(existing), "", "", false},
    };
    for (const auto& c : cases) {
        // The folder case makes sense only where the server is a folder.
        if (c.sqliteOnly && !sqlite)
            continue;
        SCOPED_TRACE(c.what);
        dbcreatetest::resetOdbcIni();
        const std::string before = odbcIni();
        const std::set<std::string> files = dbcreatetest::filesIn(world->dir().path());
        auto request = dsnOnly(c.database, "ordune_alone");
        if (!c.server.empty())
            request.serverName = c.server;
        ScriptedMessages messages;
        EXPECT_EQ(clsDbCreate(messages).OrduneAndDSN(request), c.message.empty());
        // Neither success nor refusal may create a database file in the world's folder.
        EXPECT_EQ(dbcreatetest::filesIn(world->dir().path()), files) << "no database is made";
        // The missing database is never created as a side effect of any case.
        EXPECT_TRUE(world->databasesNamed(missing).empty());
        if (!c.message.empty()) {
            EXPECT_EQ(messages.texts(), std::vector<std::string>{c.message});
            EXPECT_EQ(odbcIni(), before);
            continue;
        }
        // The upper-case request must yield a section naming the database as it was created.
        EXPECT_NE(odbcIni().find(section(existing, "ordune_alone")), std::string::npos) << odbcIni();
    }
}

// Runs every case of this suite once per test engine.
SYNC_INSTANTIATE_ENGINES(DsnRegistration);

// A registration by another account keeps odbc.ini its owner's, with its
// mode: the account may write the file but could not give a file of its own
// to the owner, so it writes into the file itself. Root gives the file back.
TEST(DsnRegistrationAccounts, AnotherAccountsRegistrationKeepsTheFilesOwnerAndMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another account needs root";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no account 'nobody'";
    dbcreatetest::resetOdbcIni();
    const std::filesystem::path ini = dbcreatetest::odbcIniPath();
    const std::filesystem::path folder = ini.parent_path();
    // A folder every account may write in: a file put in place would be the writer's.
    std::filesystem::permissions(folder, std::filesystem::perms(0777));
    // The copied driver list must be readable by 'nobody' too.
    std::filesystem::permissions(folder / "odbcinst.ini", std::filesystem::perms(0644));
    const struct {
        const char* what;
        const passwd* actor;  // null: root
        uid_t owner;
        gid_t group;
    } cases[] = {
        {"nobody registers in root's file", nobody, 0, 0},
        {"root registers in nobody's file", nullptr, nobody->pw_uid, nobody->pw_gid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dbcreatetest::resetOdbcIni();
        ASSERT_EQ(::chown(ini.c_str(), c.owner, c.group), 0);
        // Mode 0666 lets both accounts write into the file itself.
        ASSERT_EQ(::chmod(ini.c_str(), 0666), 0);
        const std::string dsn = c.actor ? "ordune_by_nobody" : "ordune_by_root";
        bool reachable = true;
        {
            // Saved so the supplementary groups can be restored after acting as 'nobody'.
            std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
            ::getgroups(static_cast<int>(groups.size()), groups.data());
            if (c.actor) {
                // Groups and gid change before the uid, since without root the process can no
                // longer change them.
                ASSERT_EQ(::setgroups(0, nullptr), 0);
                ASSERT_EQ(::setegid(c.actor->pw_gid), 0);
                ASSERT_EQ(::seteuid(c.actor->pw_uid), 0);
                // The private folder may sit under a path 'nobody' cannot traverse; the test then
                // skips, but only after root is back.
                reachable = ::access((folder / "odbcinst.ini").c_str(), R_OK) == 0;
            }
            if (reachable) {
                try {
                    // Calls the writer directly, with no database check.
                    dbcreate::SystemDsnWriter::write({dsn, "SQLite3", {{"Database", "/nowhere/plant.db"}}});
                } catch (...) {
                    ADD_FAILURE() << automation::currentError().description();
                }
            }
            if (c.actor) {
                // The uid goes back first, since root is needed to restore the gid and groups.
                EXPECT_EQ(::seteuid(0), 0);
                EXPECT_EQ(::setegid(0), 0);
                EXPECT_EQ(::setgroups(groups.size(), groups.data()), 0);
            }
        }
        // Skipped only once the original identity is back.
        if (!reachable)
            GTEST_SKIP() << "the account 'nobody' cannot reach " << folder;
        struct stat status {};
        ASSERT_EQ(::stat(ini.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, c.owner);
        EXPECT_EQ(status.st_gid, c.group);
        EXPECT_EQ(status.st_mode & 07777, 0666u);
        // Exactly the untouched entry plus the new DSN, in that order.
        EXPECT_EQ(dbcreate::OdbcIniText(dbcreatetest::readFile(ini)).sectionNames(),
                  (std::vector<std::string>{"untouched", dsn}));
    }
    // Puts the folder back to owner-only access for later tests.
    std::filesystem::permissions(folder, std::filesystem::perms(0700));
    dbcreatetest::resetOdbcIni();
}


}  // namespace
