#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <atomic>
#include <thread>

#include "common/db/ByteLock.h"
#include "common/db/SqlScript.h"
#include "copy_server/qel/QelFolderOwner.h"
#include "tests/qel/QelFixture.h"
#include "tests/support/EngineTest.h"

namespace qeltest {
namespace {

namespace fs = std::filesystem;
using automation::Variant;
using qel::DatabaseIdentity;

std::string ownerPath(QelFixture& f) { return f.exportFolder() + "/.qel-owner"; }

// The SQLite file of a connection string "...;Database=PATH;".
std::string databaseFileOf(const std::string& connectionString) {
    const std::size_t at = connectionString.find("Database=") + 9;
    return connectionString.substr(at, connectionString.find(';', at) - at);
}

std::string withDatabaseFile(const std::string& connectionString, const std::string& file) {
    const std::size_t at = connectionString.find("Database=") + 9;
    return connectionString.substr(0, at) + file + connectionString.substr(connectionString.find(';', at));
}

// Labor rate L1 copied in full: the folder is claimed by the fixture's database.
void claimedByAFullCopy(QelFixture& f) {
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate"}});
    ASSERT_TRUE(f.copyQel("laborrates", 1).complete) << f.logText("laborrates");
    ASSERT_TRUE(fs::exists(ownerPath(f)));
}

TEST(QelDatabaseIdentity, NamesOneLocalDatabaseHoweverItIsReached) {
    struct Case {
        const char* name;
        const char* owner;
        const char* copy;
        bool same;
    } const cases[] = {
        {"a hard link or a bind mount of the file", "SQLite database /srv/a.db (device 2049, inode 77)",
         "SQLite database /mnt/b.db (device 2049, inode 77)", true},
        {"a copy restored at a new place", "SQLite database /srv/a.db (device 2049, inode 77)",
         "SQLite database /srv/restored.db (device 2049, inode 78)", false},
        {"a copy restored at its place", "SQLite database /srv/a.db (device 2049, inode 77)",
         "SQLite database /srv/a.db (device 2049, inode 90)", true},
        {"an earlier version's owner file", "SQLite database /srv/a.db",
         "SQLite database /srv/a.db (device 2049, inode 77)", true},
        {"an earlier version's owner file, another file", "SQLite database /srv/a.db",
         "SQLite database /srv/b.db (device 2049, inode 78)", false},
        {"another schema of the database", "PostgreSQL database sync, schema s1 (port 5432, system 7)",
         "PostgreSQL database sync, schema s2 (port 5432, system 7)", false},
        {"an account that may not read the system", "PostgreSQL database sync, schema s1 (port 5432, system 7)",
         "PostgreSQL database sync, schema s1 (port 5432)", true},
        {"another server", "PostgreSQL database sync, schema s1 (port 5432, system 7)",
         "PostgreSQL database sync, schema s1 (port 5432, system 8)", false},
        {"another port", "PostgreSQL database sync, schema s1 (port 5432, system 7)",
         "PostgreSQL database sync, schema s1 (port 5433, system 7)", false},
        {"another database", "PostgreSQL database sync, schema s1 (port 5432, system 7)",
         "PostgreSQL database other, schema s1 (port 5432, system 7)", false},
        {"an earlier version's owner file without the schema", "PostgreSQL database sync (port 5432, system 7)",
         "PostgreSQL database sync, schema public (port 5432, system 7)", true},
        {"another engine", "SQLite database /srv/sync", "PostgreSQL database /srv/sync, schema public (port 5432)",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DatabaseIdentity> owner = DatabaseIdentity::parse(c.owner);
        const std::optional<DatabaseIdentity> copy = DatabaseIdentity::parse(c.copy);
        ASSERT_TRUE(owner && copy);
        EXPECT_EQ(owner->text(), c.owner);
        EXPECT_EQ(copy->text(), c.copy);
        EXPECT_EQ(copy->sameDatabase(*owner), c.same);
        EXPECT_EQ(owner->sameDatabase(*copy), c.same);
    }
    for (const char* odd : {"", "SQLite database", "PostgreSQL database x", "\x01\xfe garbage"})
        EXPECT_FALSE(DatabaseIdentity::parse(odd)) << odd;
}

// One SQLite file reached through a hard link is the same database: each
// path copies in turn, and the consumer of the folder ends with the table.
// A copy of the file restored at a new place is another database: refused.
TEST(QelFolderOwner, AHardLinkedSqliteDatabaseIsTheSameDatabaseAndACopyElsewhereIsAnother) {
    QelFixture f;
    claimedByAFullCopy(f);
    Consumer consumer(f, {"laborrates"});
    const std::string file = databaseFileOf(f.connectionString());
    const std::string linked = (f.dir().path() / "linked.db").string();
    fs::create_hard_link(file, linked);
    // SQLite keeps its log and locks beside the path it opened: the test
    // opens the file through one path at a time, as a site must.
    const std::string paths[] = {linked, file, linked};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(paths[round]);
        f.jobConnection = withDatabaseFile(f.connectionString(), paths[round]);
        f.local().Close();
        f.local().Open(f.jobConnection);
        suitetest::nextSecond();
        f.qelInsert(kLaborRates, {{"clrt", "L" + std::to_string(round + 2)}, {"desc", "New"}});
        suitetest::nextSecond();
        ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
        consumer.takeNewFiles();
    }
    consumer.expectLocalTables();
    EXPECT_EQ(consumer.filesTaken(), 3u);
    const std::string owner = fileBytes(ownerPath(f));

    f.local().Close();
    f.jobConnection.clear();
    const std::string restored = (f.dir().path() / "restored.db").string();
    fs::copy_file(file, restored);
    f.local().Open(f.connectionString());
    f.jobConnection = withDatabaseFile(f.connectionString(), restored);
    f.qelInsert(kLaborRates, {{"clrt", "L9"}, {"desc", "New"}});
    suitetest::nextSecond();
    const std::vector<std::string> files = f.exportFiles();
    EXPECT_TRUE(f.copyQel("laborrates", 2).failed);
    const std::string log = f.logText("laborrates");
    EXPECT_NE(log.find("The export folder " + f.exportFolder() + " belongs to the SQLite database " +
                       fs::weakly_canonical(file).string()),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("the SQLite database " + fs::weakly_canonical(restored).string()), std::string::npos) << log;
    EXPECT_NE(log.find("give this database an export folder of its own"), std::string::npos) << log;
    EXPECT_EQ(f.exportFiles(), files);
    EXPECT_EQ(fileBytes(ownerPath(f)), owner);
}

// An owner file an earlier version wrote (no device and inode) is the
// database's still, and gets them written in.
TEST(QelFolderOwner, AnOwnerFileOfAnEarlierVersionKeepsItsDatabase) {
    QelFixture f;
    claimedByAFullCopy(f);
    const std::string current = fileBytes(ownerPath(f));
    const std::string earlier = current.substr(0, current.find(" (device"));
    ASSERT_NE(earlier, current);
    std::ofstream(ownerPath(f), std::ios::trunc) << earlier << "\n";
    f.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "New"}});
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
    EXPECT_EQ(fileBytes(ownerPath(f)), current);
}

// Whatever stands at the owner file's name, a copy says what is wrong with
// it and what to do, writes only printable text into the log, and copies
// nothing until it is mended; a line end of another system is no fault.
TEST(QelFolderOwner, AnOddOwnerFileIsNamedWithWhatIsWrongAndWhatToDo) {
    QelFixture f;
    claimedByAFullCopy(f);
    const std::string own = fileBytes(ownerPath(f));
    const std::string identity = own.substr(0, own.find('\n'));
    struct Case {
        const char* name;
        std::function<void(const std::string& owner)> make;
        const char* says;  // "" when the copy goes on
    } const cases[] = {
        {"empty", [](const std::string& owner) { std::ofstream(owner, std::ios::trunc); }, "is empty"},
        {"random bytes",
         [](const std::string& owner) {
             std::ofstream(owner, std::ios::trunc | std::ios::binary) << std::string("\x01\xfe\xff\x1b[31mjunk\0x", 12);
         },
         "does not name a database as a Qel copy writes it"},
        {"a folder", [](const std::string& owner) { fs::create_directory(owner); }, "is a folder"},
        {"a dangling symbolic link", [](const std::string& owner) { fs::create_symlink("nowhere", owner); },
         "is a symbolic link"},
        {"its own identity cut short",
         [&](const std::string& owner) {
             std::ofstream(owner, std::ios::trunc | std::ios::binary) << identity.substr(0, identity.size() - 4);
         },
         "was cut short"},
        {"its own identity with a CRLF line end",
         [&](const std::string& owner) { std::ofstream(owner, std::ios::trunc | std::ios::binary) << identity << "\r\n"; },
         ""},
    };
    int rate = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(ownerPath(f));
        c.make(ownerPath(f));
        const std::string clrt = "L" + std::to_string(rate++);
        f.qelInsert(kLaborRates, {{"clrt", clrt}, {"desc", "New"}});
        suitetest::nextSecond();
        const std::size_t logged = f.logText("laborrates").size();
        const suitetest::Outcome outcome = f.copyQel("laborrates", 2);
        const std::string log = f.logText("laborrates").substr(logged);
        if (*c.says == '\0') {
            EXPECT_TRUE(outcome.complete) << log;
            continue;
        }
        EXPECT_TRUE(outcome.failed);
        EXPECT_NE(log.find("The owner file " + ownerPath(f) + " of the export folder " + c.says), std::string::npos)
            << log;
        EXPECT_NE(log.find("remove it once you know that no other database exports into"), std::string::npos) << log;
        EXPECT_EQ(log.find("give the account"), std::string::npos) << log;
        for (const char byte : log)
            EXPECT_TRUE(byte == '\n' || byte == '\r' || (byte >= 0x20 && byte < 0x7f)) << log;
        EXPECT_EQ(f.value("SELECT count(*) FROM laborrates WHERE clrt = ?", {Variant(clrt)}), "0");
        fs::remove_all(ownerPath(f));
        ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
        EXPECT_EQ(f.value("SELECT count(*) FROM laborrates WHERE clrt = ?", {Variant(clrt)}), "1");
    }
}

// An owner file half made by a copy killed before it linked it is swept by
// the next copy; one whose copy still makes it stays.
TEST(QelFolderOwner, HalfMadeOwnerFilesOfEndedCopiesAreSwept) {
    QelFixture f;
    claimedByAFullCopy(f);
    const std::string ended = f.exportFolder() + "/.qel-owner.0123456789abcdef.part";
    const std::string making = f.exportFolder() + "/.qel-owner.fedcba9876543210.part";
    std::ofstream(ended) << "SQLite database /somewhere\n";
    std::ofstream(making) << "SQLite data";
    const int held = ::open(making.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(db::lockByte(held, 0, false));
    ASSERT_TRUE(f.copyQel("laborrates", 1).complete) << f.logText("laborrates");
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(making));
    ::close(held);
    ASSERT_TRUE(f.copyQel("laborrates", 1).complete) << f.logText("laborrates");
    EXPECT_FALSE(fs::exists(making));
}

// A folder the copies' account may not list is named as such, with its remedy.
// Two companies whose export folders are one: while one company's copy makes
// the owner file, the other company's copies sweep the half-made owner files
// of ended copies as fast as they can. The one being made is never taken for
// such a file, and every claim succeeds.
TEST(QelFolderOwner, AnOwnerFileBeingMadeIsNeverSweptByAnotherCompanysCopy) {
    QelFixture f;
    const std::string folder = f.exportFolder();
    const DatabaseIdentity database = *DatabaseIdentity::parse("SQLite database " + f.dir().file("local.db").string() +
                                                               " (device 1, inode 2)");
    std::atomic<bool> done = false;
    std::thread otherCompany([&] {
        while (!done) {
            std::error_code error;
            for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
                if (qel::QelFolderOwner::isTemporary(entry.path().filename().string()))
                    qel::QelFolderOwner::sweep(entry.path().string());
        }
    });
    int failed = 0;
    std::string firstFailure;
    for (int claim = 0; claim < 1000; ++claim) {
        fs::remove(folder + "/.qel-owner");
        try {
            if (!qel::QelFolderOwner(folder, kCompany).claim(database))
                ++failed;
        } catch (...) {
            if (failed++ == 0)
                firstFailure = automation::currentError().description();
        }
    }
    done = true;
    otherCompany.join();
    EXPECT_EQ(failed, 0) << firstFailure;
}

TEST(QelFolderOwner, AFolderThatCannotBeListedIsNamedWithItsRemedy) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root lists every folder";
    QelFixture f;
    claimedByAFullCopy(f);
    fs::permissions(f.exportFolder(), fs::perms::owner_write | fs::perms::owner_exec);
    EXPECT_TRUE(f.copyQel("laborrates", 2).failed);
    fs::permissions(f.exportFolder(), fs::perms::owner_all);
    const std::string log = f.logText("laborrates");
    EXPECT_NE(log.find("Could not list the export folder " + f.exportFolder()), std::string::npos) << log;
    EXPECT_NE(log.find("read, write and search access to the folder"), std::string::npos) << log;
    EXPECT_EQ(log.find("of an earlier copy"), std::string::npos) << log;
}

// Two local databases in two schemas of one PostgreSQL database, one export
// folder: the second schema's copies are refused before they copy, and
// delete nothing of the first one's (a committed leftover included); the
// first one goes on and its consumer ends with its table.
TEST(QelFolderOwner, TwoSchemasOfOnePostgresDatabaseDoNotShareAFolder) {
    SYNC_REQUIRE_ENGINE(testsupport::TestEngine::PostgreSQL);
    QelFixture f(testsupport::TestEngine::PostgreSQL);
    claimedByAFullCopy(f);
    Consumer consumer(f, {"laborrates"});
    suitetest::nextSecond();
    f.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "New"}});
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
    // The file turned back into the committed leftover of a copy killed at its rename.
    ASSERT_EQ(f.exportFiles().size(), 1u);
    const std::string name = f.exportFiles().front();
    std::string mark = f.value("SELECT mark FROM tsqelexports WHERE comp = ?", {Variant(kCompany)});
    ASSERT_TRUE(mark.starts_with("p"));
    mark.erase(0, 1);
    f.local().Execute("UPDATE tsqelexports SET mark = ? WHERE comp = ?", {Variant(mark), Variant(kCompany)});
    const std::string leftover = f.exportFolder() + "/" + name + "." + mark + ".part";
    fs::rename(f.exportFolder() + "/" + name, leftover);

    f.local().Execute("CREATE SCHEMA s2");
    f.local().Execute("SET search_path TO s2");
    db::runSqlScript(f.local(), std::string(SYNC_SOURCE_DIR) + "/sql/create_postgresql.sql");
    f.local().Execute("DELETE FROM tsparameters");
    f.local().Execute("INSERT INTO tsparameters SELECT * FROM public.tsparameters");
    f.local().Execute("SET search_path TO public");
    const std::string database = f.value("SELECT current_database()");

    f.jobDatabase = "s2";
    f.jobPlatform = 2;
    for (const std::int16_t method : {1, 2}) {
        SCOPED_TRACE(method);
        const std::size_t logged = f.logText("laborrates").size();
        EXPECT_TRUE(f.copyQel("laborrates", method).failed);
        const std::string log = f.logText("laborrates").substr(logged);
        EXPECT_NE(log.find("belongs to the PostgreSQL database " + database + ", schema public (port"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("the PostgreSQL database " + database + ", schema s2 (port"), std::string::npos) << log;
        EXPECT_TRUE(fs::exists(leftover));
        EXPECT_EQ(f.value("SELECT count(*) FROM s2.laborrates"), "0");
    }
    f.jobDatabase.clear();
    f.jobPlatform = 1;
    f.qelInsert(kLaborRates, {{"clrt", "L3"}, {"desc", "Newer"}});
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
    EXPECT_EQ(occurrences(f.logText("laborrates"), "Lost export data"), 0u);
    consumer.takeNewFiles();
    consumer.expectLocalTables();
    EXPECT_EQ(consumer.filesTaken(), 2u);
}

}  // namespace
}  // namespace qeltest

namespace qeltest {
namespace {

// A schema the search path names before the one holding the tables (a
// role's own "$user" schema, a site's setting) changes nothing the copy
// reads or writes: the folder stays this database's.
TEST(QelFolderOwner, ASchemaAheadInTheSearchPathHoldingNoTablesIsTheSameDatabase) {
    SYNC_REQUIRE_ENGINE(testsupport::TestEngine::PostgreSQL);
    QelFixture f(testsupport::TestEngine::PostgreSQL);
    claimedByAFullCopy(f);
    const std::string database = f.value("SELECT current_database()");
    f.local().Execute("CREATE SCHEMA ahead");
    f.local().Execute("ALTER DATABASE \"" + database + "\" SET search_path = ahead, public");
    suitetest::nextSecond();
    f.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "New"}});
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
    EXPECT_EQ(f.logText("laborrates").find("belongs to"), std::string::npos) << f.logText("laborrates");
    EXPECT_EQ(f.exportFiles().size(), 1u);
}

}  // namespace
}  // namespace qeltest
