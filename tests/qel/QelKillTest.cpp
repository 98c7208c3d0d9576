#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>
#include <map>
#include <pugixml.hpp>

#include "common/db/Connection.h"
#include "common/db/SessionLock.h"
#include "copy_server/qel/QelExportRegister.h"
#include "common/db/Statement.h"
#include "tests/qel/QelFixture.h"
#include "tests/support/EngineTest.h"

namespace qeltest {
namespace {

using automation::Variant;

constexpr int kRows = 20000;
// Changes stamped in the second a window cannot leave: enough to make the file a few hundred KiB.
constexpr int kStampedRows = 5000;

// Whether a child not yet waited for is still running (it stays waitable).
bool stillRunning(pid_t child) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// The copy server on its own for one unattended changed-only job (table id
// 128: the run of all Qel tables), killed with SIGKILL once `ready` holds
// (a ceiling of two minutes only a hang reaches); false when the job had
// ended before.
bool killedJobWhen(QelFixture& f, std::int16_t tableId, const std::function<bool()>& ready) {
    f.local().Close();
    const pid_t child = f.startCopyServer(FENDROW_PATH, tableId, 2);
    const auto latest = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!ready() && std::chrono::steady_clock::now() < latest && stillRunning(child))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    f.local().Open(f.connectionString());
    return WIFSIGNALED(status);
}

bool killedRunOfAllTables(QelFixture& f, const std::function<bool()>& ready) { return killedJobWhen(f, 128, ready); }

// The temporary files of the company's export folder whose names end so.
std::vector<std::string> temporaryFiles(QelFixture& f, const std::string& ending) {
    std::vector<std::string> found;
    for (const std::string& name : f.exportFiles())
        if (name.ends_with(ending))
            found.push_back(f.exportFolder() + "/" + name);
    return found;
}

// Whether a temporary file holds `part` (at its end: only its last bytes are read).
bool anyFileHolds(QelFixture& f, const std::string& ending, const std::string& part, bool atTheEnd) {
    for (const std::string& path : temporaryFiles(f, ending)) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const std::streamoff size = in.tellg();
        if (atTheEnd) {
            if (size < static_cast<std::streamoff>(part.size()))
                continue;
            std::string tail(part.size(), '\0');
            in.seekg(size - static_cast<std::streamoff>(part.size()));
            if (in.read(tail.data(), static_cast<std::streamsize>(tail.size())) && tail == part)
                return true;
            continue;
        }
        const std::string text = f.fileText(std::filesystem::path(path).filename().string());
        if (text.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// On PostgreSQL, the company's row of the export register held in a
// transaction of the test's own: a copy that reaches its commit waits there,
// its file whole on the disk, until the row is given up. The session of a
// killed copy then ends too; the register waits for that.
class RegisterRowHeld {
public:
    RegisterRowHeld(QelFixture& f, bool hold) : m_f(f) {
        if (!hold)
            return;
        m_connection.Open(f.connectionString());
        m_transaction = std::make_unique<db::Transaction>(m_connection);
        db::Statement row(m_connection, "SELECT stamp FROM tsqelexports WHERE comp = ? FOR UPDATE");
        row.execute({Variant(kCompany)});
        EXPECT_TRUE(row.fetch()) << "the register has the company's row";
        row.closeCursor();
    }
    // Gives the row up and waits until no other session of the database is left.
    void release() {
        if (!m_transaction)
            return;
        m_transaction.reset();
        const auto latest = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < latest) {
            db::Statement others(m_connection,
                                 "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                                 "pid <> pg_backend_pid()");
            others.execute();
            others.fetch();
            const std::int64_t count = others.value(0).toInt64();
            others.closeCursor();
            // The fixture's own connection is the one left.
            if (count <= 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_connection.Close();
    }
    ~RegisterRowHeld() { release(); }

private:
    QelFixture& m_f;
    db::Connection m_connection;
    std::unique_ptr<db::Transaction> m_transaction;
};

// The ERP's UTC second of a local date and time the copy server wrote.
std::int64_t erpSecondOf(const std::string& localText) {
    const std::int64_t local = automation::DateTime::parse(localText)->seconds();
    // Zones differ from UTC by whole quarters of an hour.
    const std::int64_t offset = automation::DateTime::now().seconds() - erp::Store::nowUtc();
    return local - (offset + (offset >= 0 ? 450 : -450)) / 900 * 900;
}

// Inserts `count` problems whose audit records carry the second `utc`.
void insertProblemsStamped(QelFixture& f, int count, std::int64_t utc) {
    erp::Store::Transaction transaction(f.store());
    for (int i = 0; i < count; ++i)
        f.store().insert(kProblems, kCompany, {{"cprl", "N" + std::to_string(i)}, {"desc", "new"}}, utc);
    transaction.commit();
}

// The run of all Qel tables over the labor rates and the problems alone:
// one rate and `problems` problems, copied in full.
// Problems P0 … P(rows - 1) made, or changed, in one transaction of the ERP.
void seedProblems(QelFixture& f, int rows) {
    erp::Store::Transaction transaction(f.store());
    for (int i = 0; i < rows; ++i)
        f.seed(kProblems, {{"cprl", "P" + std::to_string(i)}, {"desc", "first"}});
    transaction.commit();
}

void changeProblems(QelFixture& f, int rows) {
    erp::Store::Transaction transaction(f.store());
    for (int i = 0; i < rows; ++i)
        f.qelUpdate(kProblems, {{"cprl", "P" + std::to_string(i)}, {"desc", "second"}});
    transaction.commit();
}

void runOfTwoTablesCopiedInFull(QelFixture& f, int problems) {
    f.local().Execute("DELETE FROM tstables WHERE appname = 'QEL' AND tableid > 20");
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate"}});
    seedProblems(f, problems);
    ASSERT_EQ(f.copyAll(1).back(), "done");
}


// The exit status of a copy server once it ended (-1 when a signal ended it).
int exitStatusOf(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The committed leftover of a copy killed at its rename, made of the file it
// published: the file under its temporary name again, the register's mark
// not yet published. Its path.
std::string backToCommittedLeftover(QelFixture& f, const std::string& name) {
    std::string mark = f.value("SELECT mark FROM tsqelexports WHERE comp = ?", {Variant(kCompany)});
    if (mark.starts_with("p"))
        mark.erase(0, 1);
    f.local().Execute("UPDATE tsqelexports SET mark = ? WHERE comp = ?", {Variant(mark), Variant(kCompany)});
    const std::string leftover = f.exportFolder() + "/" + name + "." + mark + ".part";
    std::filesystem::rename(f.exportFolder() + "/" + name, leftover);
    return leftover;
}

// Labor rate L1 copied in full, L2 copied by a changed-only copy whose file
// is turned back into a committed leftover; the consumer has seen neither file.
struct LeftoverOfAKilledCopy {
    explicit LeftoverOfAKilledCopy(QelFixture& f) : consumer((prepare(f), Consumer(f, {"laborrates"}))) {
        suitetest::nextSecond();
        f.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "New"}});
        suitetest::nextSecond();
        EXPECT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
        EXPECT_EQ(f.exportFiles().size(), 1u);
        finalName = f.exportFolder() + "/" + f.exportFiles().at(0);
        stamp = f.value("SELECT stamp FROM tsqelexports WHERE comp = ?", {Variant(kCompany)});
        path = backToCommittedLeftover(f, f.exportFiles().at(0));
    }
    static void prepare(QelFixture& f) {
        f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate"}});
        EXPECT_TRUE(f.copyQel("laborrates", 1).complete);
    }
    Consumer consumer;
    std::string finalName;
    std::string stamp;
    std::string path;
};

enum class Moment { FileExists, FileHasData, FileWhole };

struct KillCase {
    const char* name;  // of the case
    Moment moment;
    bool holdRegister;  // PostgreSQL: the copy waits right before its commit
};

const KillCase kKillCases[] = {
    {"OnceItsTemporaryFileExists", Moment::FileExists, false},
    {"OnceItsTemporaryFileHasData", Moment::FileHasData, false},
    {"OnceItsTemporaryFileIsWhole", Moment::FileWhole, false},
    {"AfterTheWriteBeforeTheCommit", Moment::FileWhole, true},
};

// The engine and a kill case (an index of kKillCases); each a case of its
// own, on a fixture of its own, so that CTest runs them side by side.
using KillCaseOnEngine = std::tuple<testsupport::TestEngine, std::size_t>;

// Every kill case each engine has, but those of the moment `leftOut`.
std::vector<KillCaseOnEngine> killCasesOnEngines(std::optional<Moment> leftOut = std::nullopt) {
    std::vector<KillCaseOnEngine> cases;
    for (const testsupport::TestEngine engine : {testsupport::TestEngine::SQLite, testsupport::TestEngine::PostgreSQL}) {
        for (std::size_t index = 0; index < std::size(kKillCases); ++index) {
            const KillCase& c = kKillCases[index];
            if ((c.holdRegister && engine != testsupport::TestEngine::PostgreSQL) || c.moment == leftOut)
                continue;
            cases.emplace_back(engine, index);
        }
    }
    return cases;
}

std::string killCaseName(const ::testing::TestParamInfo<KillCaseOnEngine>& info) {
    return testsupport::engineName(std::get<0>(info.param)) + "_" + kKillCases[std::get<1>(info.param)].name;
}

class QelKilledWhileWriting : public ::testing::TestWithParam<KillCaseOnEngine> {
protected:
    testsupport::TestEngine engine() const { return std::get<0>(GetParam()); }
    const KillCase& killCase() const { return kKillCases[std::get<1>(GetParam())]; }
};

class QelCopyKilledWhileWriting : public QelKilledWhileWriting {};
class QelRunKilledWhileWriting : public QelKilledWhileWriting {};

class QelKilledOnEngine : public ::testing::TestWithParam<testsupport::TestEngine> {};

// A changed-only copy whose window cannot move (the audit margin was raised:
// it ends where it starts, at the table's last update time) reads the
// changes stamped in that second again; killed at any moment of writing its
// file, it leaves no file a consumer could take: every file of the folder
// parses, and applied in the order of TIME gives the local table.
TEST_P(QelCopyKilledWhileWriting, ACopyWhoseWindowCouldNotMovePublishesOnlyWhatItCommitted) {
    SYNC_REQUIRE_ENGINE(engine());
    const KillCase& c = killCase();
    QelFixture f(engine());
    f.seed(kProblems, {{"cprl", "P0"}, {"desc", "first"}});
    ASSERT_TRUE(f.copyQel("problems", 1).complete);
    suitetest::nextSecond();
    f.qelInsert(kProblems, {{"cprl", "P1"}, {"desc", "second"}});
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel("problems", 2).complete) << f.logText("problems");
    Consumer consumer(f, {"problems"});
    insertProblemsStamped(f, kStampedRows, erpSecondOf(f.lutm("problems")));
    const suitetest::ScopedAuditMargin raised(30);
    {
        RegisterRowHeld held(f, c.holdRegister);
        const bool killed = killedJobWhen(f, f.tableId("problems"), [&] {
            switch (c.moment) {
            case Moment::FileExists:
                return !temporaryFiles(f, ".part").empty();
            case Moment::FileHasData:
                return anyFileHolds(f, ".part", "<VOMasterData", false);
            case Moment::FileWhole:
                break;
            }
            return anyFileHolds(f, ".part", "</VOMasterData>", true);
        });
        // Without the held row a fast copy (a folder in memory) may name its
        // file before the moment is seen; what follows holds either way.
        if (c.holdRegister) {
            EXPECT_TRUE(killed) << "the copy ended before it was killed";
        }
    }
    consumer.takeNewFiles();
    const suitetest::Outcome again = f.copyQel("problems", 2);
    ASSERT_TRUE(again.complete) << f.logText("problems");
    consumer.takeNewFiles();
    consumer.expectLocalTables();
    EXPECT_EQ(f.value("SELECT count(*) FROM problems"), std::to_string(kStampedRows + 2));
    EXPECT_TRUE(temporaryFiles(f, ".part").empty());
    EXPECT_GE(consumer.filesTaken(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Kills, QelCopyKilledWhileWriting, ::testing::ValuesIn(killCasesOnEngines()), killCaseName);

// The run of all Qel tables killed while the last section of its journal,
// the one of a table whose window could not move, is being written or
// waits for its commit: the next job publishes the committed sections
// only, and the consumer ends with the local tables.
// (A section is written at once: it has no moment of its own between its
// start and its end.)
TEST_P(QelRunKilledWhileWriting, ARunNeverPublishesALastSectionItDidNotCommit) {
    SYNC_REQUIRE_ENGINE(engine());
    const KillCase& c = killCase();
    QelFixture f(engine());
    runOfTwoTablesCopiedInFull(f, 1);
    suitetest::nextSecond();
    f.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "New"}});
    f.qelInsert(kProblems, {{"cprl", "P1"}, {"desc", "second"}});
    suitetest::nextSecond();
    ASSERT_EQ(f.copyAll(2).back(), "done");
    Consumer consumer(f, {"laborrates", "problems"});
    insertProblemsStamped(f, kStampedRows, erpSecondOf(f.lutm("problems")));
    f.store().insert(kLaborRates, kCompany, {{"clrt", "L3"}, {"desc", "Newer"}}, erpSecondOf(f.lutm("laborrates")));
    const suitetest::ScopedAuditMargin raised(30);
    {
        std::unique_ptr<RegisterRowHeld> held;
        const std::size_t committed = occurrences(f.logText("laborrates"), "records Inserted") + 1;
        const bool killed = killedRunOfAllTables(f, [&] {
            // The first table committed its section; the second one's is the last.
            if (occurrences(f.logText("laborrates"), "records Inserted") < committed)
                return false;
            if (!held)
                held = std::make_unique<RegisterRowHeld>(f, c.holdRegister);
            return c.moment == Moment::FileWhole
                       ? anyFileHolds(f, ".xml.part", "<CPRL CPRL=\"N" + std::to_string(kStampedRows - 1), false)
                       : anyFileHolds(f, ".xml.part", "<!--section problems", false);
        });
        if (c.holdRegister) {
            EXPECT_TRUE(killed) << "the run ended before it was killed";
        }
    }
    EXPECT_EQ(f.value("SELECT count(*) FROM laborrates WHERE clrt = 'L3'"), "1");
    EXPECT_EQ(f.copyAll(2).back(), "done");
    consumer.takeNewFiles();
    consumer.expectLocalTables();
    EXPECT_EQ(f.value("SELECT count(*) FROM problems"), std::to_string(kStampedRows + 2));
    EXPECT_TRUE(temporaryFiles(f, ".part").empty());
}

INSTANTIATE_TEST_SUITE_P(Kills, QelRunKilledWhileWriting, ::testing::ValuesIn(killCasesOnEngines(Moment::FileHasData)),
                         killCaseName);

// A copy killed at its rename leaves a committed file; while its final name
// is taken (a folder or another file: both names at once are two files), no
// Qel copy of the company goes on and the leftover stays, with a log line
// that names it, the reason and what to do. Freed, it is published first.
TEST_P(QelKilledOnEngine, ACommittedLeftoverWhoseNameIsTakenStaysAndStopsTheCopiesUntilItIsFree) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    LeftoverOfAKilledCopy leftover(f);
    f.qelInsert(kLaborRates, {{"clrt", "L3"}, {"desc", "Newer"}});
    suitetest::nextSecond();
    const std::string lutm = f.lutm("laborrates");
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "a folder at the final name" : "a file at the final name");
        if (folder)
            std::filesystem::create_directories(leftover.finalName + "/in the way");
        else
            std::ofstream(leftover.finalName) << "another file";
        for (const std::int16_t method : {2, 1}) {
            SCOPED_TRACE(method);
            const std::size_t before = occurrences(f.logText("laborrates"), leftover.path);
            EXPECT_TRUE(f.copyQel("laborrates", method).failed);
            const std::string log = f.logText("laborrates");
            EXPECT_GT(occurrences(log, leftover.path), before) << log;
            EXPECT_NE(log.find("(Could not name " + leftover.path + ": File exists)"), std::string::npos) << log;
            EXPECT_NE(log.find("move " + leftover.finalName + " out of the way"), std::string::npos) << log;
            EXPECT_TRUE(std::filesystem::exists(leftover.path));
            EXPECT_EQ(f.lutm("laborrates"), lutm);
            EXPECT_EQ(f.value("SELECT count(*) FROM laborrates WHERE clrt = 'L3'"), "0");
        }
        std::filesystem::remove_all(leftover.finalName);
    }
    ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
    leftover.consumer.takeNewFiles();
    EXPECT_EQ(leftover.consumer.filesTaken(), 2u) << "the leftover's file, then the copy's";
    leftover.consumer.expectLocalTables();
    EXPECT_TRUE(temporaryFiles(f, ".part").empty());
}

// The folder removed (and made again) while a committed leftover was in it:
// its changes are in no file; the next copy says so once, and goes on.
TEST_P(QelKilledOnEngine, ACommittedLeftoverGoneWithItsFolderIsLoggedAsLostExportData) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    LeftoverOfAKilledCopy leftover(f);
    std::filesystem::remove_all(f.exportFolder());
    std::filesystem::create_directories(f.exportFolder());
    for (const char* rate : {"L3", "L4"}) {
        SCOPED_TRACE(rate);
        f.qelInsert(kLaborRates, {{"clrt", rate}, {"desc", "Newer"}});
        suitetest::nextSecond();
        ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
        const std::string log = f.logText("laborrates");
        EXPECT_EQ(occurrences(log, "Lost export data: the export file of the copy committed with TIME " +
                                       leftover.stamp),
                  1u)
            << log;
        EXPECT_NE(log.find("Load the consumer of company 100 afresh"), std::string::npos) << log;
    }
}

// An insert and kStampedRows updates made, then a run of all tables killed
// once it has committed its first tables: the journal the run leaves; empty
// (with a failure) when it ended first or left none or several.
std::string journalOfAKilledRunWithChanges(QelFixture& f) {
    suitetest::nextSecond();
    f.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "New"}});
    changeProblems(f, kStampedRows);
    suitetest::nextSecond();
    if (!killedRunOfAllTables(f, [&] { return occurrences(f.logText("laborrates"), "records Inserted") >= 2; })) {
        ADD_FAILURE() << "the run ended before it was killed";
        return {};
    }
    const std::vector<std::string> journals = temporaryFiles(f, ".xml.part");
    EXPECT_EQ(journals.size(), 1u);
    return journals.size() == 1 ? journals[0] : std::string();
}

// Every user may write the site, and a run of the service account, killed,
// left its journal, which another account cannot open: that account's copy
// stops with a log line naming the journal, the reason and what to do, and
// leaves the journal as it is; the service account's next copy publishes it.
TEST_P(QelKilledOnEngine, AJournalAnotherAccountCannotOpenStopsItsCopiesAndStaysForItsOwn) {
    SYNC_REQUIRE_ENGINE(GetParam());
    if (::geteuid() != 0)
        GTEST_SKIP() << "a copy under another account needs root";
    QelFixture f(GetParam());
    runOfTwoTablesCopiedInFull(f, kStampedRows);
    Consumer consumer(f, {"laborrates", "problems"});
    const std::string journal = journalOfAKilledRunWithChanges(f);
    ASSERT_FALSE(journal.empty());
    const std::uintmax_t size = std::filesystem::file_size(journal);
    f.qelInsert(kLaborRates, {{"clrt", "L3"}, {"desc", "Newer"}});
    suitetest::nextSecond();
    const std::string lutm = f.lutm("laborrates");
    const std::int16_t laborRates = f.tableId("laborrates");

    f.local().Close();
    namespace fs = std::filesystem;
    // The other account runs a copy of the program: the build folder may lie
    // where that account cannot reach it (a clone in root's home).
    const fs::path fendrow = f.dir().path() / "Fendrow";
    fs::copy_file(FENDROW_PATH, fendrow);
    const fs::perms everybody = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all;
    fs::permissions(f.dir().path(), everybody);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(f.dir().path()))
        fs::permissions(entry.path(), everybody);
    fs::permissions(journal, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::others_read);
    const int status = exitStatusOf(f.startCopyServer(fendrow.c_str(), laborRates, 2, "nobody"));
    f.local().Open(f.connectionString());

    EXPECT_NE(status, 0);
    const std::string log = f.logText("laborrates");
    EXPECT_NE(log.find("(Could not open " + journal + ": Permission denied)"), std::string::npos) << log;
    EXPECT_NE(log.find("give the account that runs the copies read and write access to it"), std::string::npos)
        << log;
    EXPECT_EQ(fs::file_size(journal), size);
    EXPECT_EQ(f.lutm("laborrates"), lutm);
    EXPECT_EQ(f.value("SELECT count(*) FROM laborrates WHERE clrt = 'L3'"), "0");

    ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
    EXPECT_EQ(f.copyAll(2).back(), "done");
    consumer.takeNewFiles();
    consumer.expectLocalTables();
    EXPECT_TRUE(temporaryFiles(f, ".part").empty());
}

// Two databases whose export folder is one (here by a link): the register,
// the export lock and the marks are each database's, so the first one whose
// copy reaches the folder owns it, and the other one's copies are refused
// before they copy, naming the folder and its owner. Started at once, one
// wins; the consumer of the folder ends with the owner's tables.
TEST_P(QelKilledOnEngine, ASecondDatabaseExportingIntoTheSameFolderIsRefusedBeforeItCopies) {
    SYNC_REQUIRE_ENGINE(GetParam());
    namespace fs = std::filesystem;
    QelFixture a(GetParam());
    QelFixture b;
    for (QelFixture* f : {&a, &b}) {
        // Without a folder the full copies claim none.
        fs::remove_all(f->exportFolder());
        f->seed(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate"}});
        ASSERT_TRUE(f->copyQel("laborrates", 1).complete) << f->logText("laborrates");
    }
    fs::create_directories(a.exportFolder());
    fs::create_directory_symlink(a.exportFolder(), b.exportFolder());
    Consumer consumers[] = {Consumer(a, {"laborrates"}), Consumer(b, {"laborrates"})};
    suitetest::nextSecond();
    a.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "From a"}});
    b.qelInsert(kLaborRates, {{"clrt", "L3"}, {"desc", "From b"}});
    suitetest::nextSecond();
    const std::int16_t ids[] = {a.tableId("laborrates"), b.tableId("laborrates")};
    a.local().Close();
    b.local().Close();
    const pid_t started[] = {a.startCopyServer(FENDROW_PATH, ids[0], 2), b.startCopyServer(FENDROW_PATH, ids[1], 2)};
    const int status[] = {exitStatusOf(started[0]), exitStatusOf(started[1])};
    a.local().Open(a.connectionString());
    b.local().Open(b.connectionString());
    ASSERT_NE(status[0] == 0, status[1] == 0) << status[0] << " " << status[1] << "\n"
                                                << a.logText("laborrates") << "\n" << b.logText("laborrates");
    const int winner = status[0] == 0 ? 0 : 1;
    QelFixture& owner = winner == 0 ? a : b;
    QelFixture& refused = winner == 0 ? b : a;
    const std::string log = refused.logText("laborrates");
    const std::string ownerName = winner == 0 && GetParam() == testsupport::TestEngine::PostgreSQL
                                      ? "PostgreSQL database "
                                      : "SQLite database ";
    EXPECT_NE(log.find("The export folder " + refused.exportFolder() + " belongs to the " + ownerName),
              std::string::npos)
        << log;
    EXPECT_EQ(refused.value("SELECT count(*) FROM laborrates"), "1") << "the refused copy changed nothing";
    consumers[winner].takeNewFiles();
    consumers[winner].expectLocalTables();

    // The refused database stays refused; the owner goes on.
    EXPECT_TRUE(refused.copyQel("laborrates", 2).failed);
    EXPECT_EQ(refused.value("SELECT count(*) FROM laborrates"), "1");
    owner.qelInsert(kLaborRates, {{"clrt", "L4"}, {"desc", "Later"}});
    suitetest::nextSecond();
    ASSERT_TRUE(owner.copyQel("laborrates", 2).complete) << owner.logText("laborrates");
    consumers[winner].takeNewFiles();
    consumers[winner].expectLocalTables();
    EXPECT_EQ(consumers[winner].filesTaken(), 2u);
}

// A PostgreSQL database made before the export register: copies started at
// once, each of a table with changes, never deadlock over making it.
TEST(QelExportRegister, CopiesStartedAtOnceOnADatabaseWithoutItAllExport) {
    SYNC_REQUIRE_ENGINE(testsupport::TestEngine::PostgreSQL);
    QelFixture f(testsupport::TestEngine::PostgreSQL);
    const char* entities[] = {kLaborRates, kProblems};
    const char* keys[] = {"clrt", "cprl"};
    const char* tables[] = {"laborrates", "problems"};
    for (int t = 0; t < 2; ++t) {
        f.seed(entities[t], {{keys[t], "K0"}, {"desc", "first"}});
        ASSERT_TRUE(f.copyQel(tables[t], 1).complete) << f.logText(tables[t]);
    }
    Consumer consumer(f, {"laborrates", "problems"});
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        f.local().Execute("DROP TABLE tsqelexports");
        suitetest::nextSecond();
        for (int t = 0; t < 2; ++t)
            f.qelInsert(entities[t], {{keys[t], "K" + std::to_string(round)}, {"desc", "new"}});
        suitetest::nextSecond();
        const std::int16_t ids[] = {f.tableId(tables[0]), f.tableId(tables[1])};
        f.local().Close();
        const pid_t started[] = {f.startCopyServer(FENDROW_PATH, ids[0], 2), f.startCopyServer(FENDROW_PATH, ids[1], 2)};
        const int status[] = {exitStatusOf(started[0]), exitStatusOf(started[1])};
        f.local().Open(f.connectionString());
        EXPECT_EQ(status[0], 0) << f.logText(tables[0]);
        EXPECT_EQ(status[1], 0) << f.logText(tables[1]);
        consumer.takeNewFiles();
        consumer.expectLocalTables();
    }
}

// A copy killed after its file got its final name and before the register
// noted it published, whose file the consumer then took away (consumers
// delete what they read): nothing is lost, and the next copy says nothing
// of lost data. (A folder emptied with its owner file is the loss, above.)
TEST_P(QelKilledOnEngine, AFileTheConsumerTookBeforeTheCopyNotedItPublishedIsNoLoss) {
    SYNC_REQUIRE_ENGINE(GetParam());
    struct Case {
        const char* name;
        bool run;
    } const cases[] = {{"a single-table copy", false}, {"the run of all tables", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QelFixture f(GetParam());
        runOfTwoTablesCopiedInFull(f, 1);
        Consumer consumer(f, {"laborrates", "problems"});
        suitetest::nextSecond();
        f.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "New"}});
        suitetest::nextSecond();
        if (c.run)
            ASSERT_EQ(f.copyAll(2).back(), "done");
        else
            ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
        std::string mark = f.value("SELECT mark FROM tsqelexports WHERE comp = ?", {Variant(kCompany)});
        ASSERT_TRUE(mark.starts_with("p"));
        f.local().Execute("UPDATE tsqelexports SET mark = ? WHERE comp = ?", {Variant(mark.substr(1)), Variant(kCompany)});
        consumer.takeNewFiles();
        ASSERT_EQ(consumer.filesTaken(), 1u);
        for (const std::string& name : f.exportFiles())
            if (name.ends_with(".xml"))
                std::filesystem::remove(f.exportFolder() + "/" + name);

        f.qelInsert(kLaborRates, {{"clrt", "L3"}, {"desc", "Newer"}});
        suitetest::nextSecond();
        ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
        EXPECT_EQ(occurrences(f.logText("laborrates"), "Lost export data"), 0u) << f.logText("laborrates");
        consumer.takeNewFiles();
        consumer.expectLocalTables();
        EXPECT_EQ(consumer.filesTaken(), 2u);
    }
}

// A single-table copy publishes the journal of a running run of all tables
// before its own file, and dies before it empties the journal: the run goes
// on, at its next table and at its end, without a failure or advice to move
// a published file, and no change reaches the consumer twice. (The copy's
// death is the journal given back the bytes it had when the copy published it.)
TEST_P(QelKilledOnEngine, ARunGoesOnAfterACopyDiedBetweenPublishingItsJournalAndEmptyingIt) {
    SYNC_REQUIRE_ENGINE(GetParam());
    struct Case {
        const char* name;
        bool laterTableChanges;  // the run's next table exports (a new file) or the run ends
    } const cases[] = {{"at the run's next table", true}, {"at the run's end", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QelFixture f(GetParam());
        runOfTwoTablesCopiedInFull(f, 1);
        Consumer consumer(f, {"laborrates", "problems"});
        suitetest::nextSecond();
        f.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "New"}});
        if (c.laterTableChanges)
            f.qelInsert(kProblems, {{"cprl", "P1"}, {"desc", "second"}});
        suitetest::nextSecond();
        const std::string problems = std::to_string(f.tableId("problems"));
        const std::int16_t laborRates = f.tableId("laborrates");
        int copyStatus = -2;
        const Events events = f.copyAll(2, [&](const std::string& tableId) {
            if (tableId != problems)
                return;
            const std::vector<std::string> journals = temporaryFiles(f, ".xml.part");
            ASSERT_EQ(journals.size(), 1u);
            const std::string before = fileBytes(journals[0]);
            f.qelInsert(kLaborRates, {{"clrt", "L3"}, {"desc", "Newer"}});
            suitetest::nextSecond();
            copyStatus = exitStatusOf(f.startCopyServer(FENDROW_PATH, laborRates, 2));
            std::fstream(journals[0], std::ios::in | std::ios::out | std::ios::binary) << before;
        });
        EXPECT_EQ(copyStatus, 0) << f.logText("laborrates");
        ASSERT_EQ(events.back(), "done");
        for (const std::string& event : events)
            EXPECT_FALSE(event.starts_with("error") || event.starts_with("failed")) << event;
        EXPECT_EQ(f.logText("problems").find("out of the way"), std::string::npos) << f.logText("problems");
        consumer.takeNewFiles();
        consumer.expectLocalTables();
        EXPECT_EQ(consumer.filesTaken(), c.laterTableChanges ? 3u : 2u);
        EXPECT_TRUE(temporaryFiles(f, ".part").empty());
        // Nothing is published again later.
        const std::vector<std::string> files = f.exportFiles();
        ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
        EXPECT_EQ(f.exportFiles(), files);
    }
}

// The copy server for one unattended job of the fixture's database under
// strace, which kills it with SIGKILL as it enters the `when`-th `call` that
// touches `path` ("" for any path), before the call does anything. Its exit
// status, -1 when it was killed.
int copyServerKilledAt(QelFixture& f, std::int16_t tableId, const std::string& call, const std::string& path,
                       int when) {
    const std::string commandLine = unattendedJob(f, tableId, 2);
    f.useItsStore();
    // The leak checker of a sanitizer build cannot run under a tracer.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck =
        std::string("ASAN_OPTIONS=") + (sanitizer ? std::string(sanitizer) + ":" : "") + "detect_leaks=0";
    const std::string inject = call + ":signal=KILL:when=" + std::to_string(when);
    std::vector<std::string> arguments = {"strace", "-qq", "-f", "-E", noLeakCheck, "-o", "/dev/null"};
    if (!path.empty())
        arguments.insert(arguments.end(), {"-P", path});
    arguments.insert(arguments.end(), {"-e", "trace=" + call, "-e", "inject=" + inject, FENDROW_PATH, commandLine});
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp("strace", argv.data());
        ::_exit(127);
    }
    return exitStatusOf(child);
}

// "yyyy-mm-dd hh-nn-ss.xml" of a TIME.
std::string runFileOf(const std::string& time) {
    return time.substr(0, 4) + "-" + time.substr(4, 2) + "-" + time.substr(6, 2) + " " + time.substr(8, 2) + "-" +
           time.substr(10, 2) + "-" + time.substr(12, 2) + ".xml";
}

std::string timeOfJournal(const std::string& path) {
    const std::string head = fileBytes(path).substr(0, 120);
    const std::size_t at = head.find("TIME=\"");
    return at == std::string::npos ? std::string() : head.substr(at + 6, 14);
}

// A run's journal is published by a single-table copy that stamps a file
// meanwhile, or by the run at its end; the publisher is killed at each step
// (before the journal marks the file published, between the mark and the
// rename, between the rename and the journal's emptying, after that), and a
// consumer that deletes what it reads takes the file in between or not.
// Nothing reaches the consumer twice and nothing is lost: every file parses,
// TIMEs never repeat, the consumer's replay ends equal to the local tables,
// no temporary file is left, and a full copy of the same ERP ends where the
// changed-only copies ended. Each kill is a case of its own, so that they run
// side by side.
enum class PublisherPath { Unnamed, Journal, Folder, Any };
struct PublisherKill {
    const char* name;  // of the case
    bool byCopy;       // a single-table copy during the run, or the run itself at its end
    const char* call;
    PublisherPath path;
    int when;
};
const PublisherKill kPublisherKills[] = {
    {"ACopyWithItsFileWrittenBeforeTheMark", true, "fsync", PublisherPath::Unnamed, 1},
    {"ACopyAfterTheMarkBeforeTheRename", true, "rename,renameat,renameat2", PublisherPath::Unnamed, 1},
    {"ACopyAfterTheRenameBeforeTheJournalIsEmptied", true, "ftruncate", PublisherPath::Journal, 1},
    {"ACopyAfterTheJournalIsEmptiedBeforeItsCommit", true, "fsync", PublisherPath::Folder, 3},
    {"TheRunAfterTheMarkBeforeTheRename", false, "rename,renameat,renameat2", PublisherPath::Any, 1},
    {"TheRunAfterTheRenameBeforeTheJournalIsRemoved", false, "fsync", PublisherPath::Folder, 3},
};

// The engine, the kill (an index of kPublisherKills) and whether the consumer deletes what it reads.
using PublisherKillCase = std::tuple<testsupport::TestEngine, std::size_t, bool>;

class QelKilledPublisher : public ::testing::TestWithParam<PublisherKillCase> {};

TEST_P(QelKilledPublisher, APublisherOfARunsJournalKilledAtAnyStepPublishesItOnce) {
    const auto [engine, killIndex, deleting] = GetParam();
    SYNC_REQUIRE_ENGINE(engine);
    const PublisherKill& kill = kPublisherKills[killIndex];
    QelFixture f(engine);
    runOfTwoTablesCopiedInFull(f, 1);
    Consumer consumer(f, {"laborrates", "problems"});
    suitetest::nextSecond();
    f.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "New"}});
    f.qelInsert(kProblems, {{"cprl", "P1"}, {"desc", "second"}});
    suitetest::nextSecond();
    const std::int16_t laborRates = f.tableId("laborrates");
    const auto pathOf = [&](const std::string& journal) -> std::string {
        switch (kill.path) {
        case PublisherPath::Unnamed:
            return f.exportFolder() + "/" + runFileOf(timeOfJournal(journal)) + ".pub.part";
        case PublisherPath::Journal:
            return journal;
        case PublisherPath::Folder:
            return f.exportFolder();
        case PublisherPath::Any:
            break;
        }
        return "";
    };
    int status = -2;
    if (kill.byCopy) {
        const std::string problems = std::to_string(f.tableId("problems"));
        const Events events = f.copyAll(2, [&](const std::string& tableId) {
            if (tableId != problems)
                return;
            const std::vector<std::string> journals = temporaryFiles(f, ".xml.part");
            ASSERT_EQ(journals.size(), 1u);
            f.qelInsert(kLaborRates, {{"clrt", "L3"}, {"desc", "Newer"}});
            suitetest::nextSecond();
            status = copyServerKilledAt(f, laborRates, kill.call, pathOf(journals[0]), kill.when);
            consumer.takeNewFiles(deleting);
        });
        ASSERT_EQ(events.back(), "done");
        for (const std::string& event : events)
            EXPECT_FALSE(event.starts_with("error") || event.starts_with("failed")) << event;
    } else {
        f.local().Close();
        status = copyServerKilledAt(f, 128, kill.call, pathOf(""), kill.when);
        f.local().Open(f.connectionString());
    }
    EXPECT_EQ(status, -1) << "the publisher ended before it was killed";
    consumer.takeNewFiles(deleting);
    f.qelInsert(kLaborRates, {{"clrt", "L4"}, {"desc", "Latest"}});
    suitetest::nextSecond();
    ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
    EXPECT_EQ(f.copyAll(2).back(), "done");
    consumer.takeNewFiles(deleting);
    consumer.expectLocalTables();
    EXPECT_TRUE(temporaryFiles(f, ".part").empty());
    EXPECT_EQ(occurrences(f.logText("laborrates") + f.logText("problems"), "out of the way"), 0u);

    const Image rates = imageOf(f, *qel::findQelMember("laborrates"));
    const Image problems = imageOf(f, *qel::findQelMember("problems"));
    ASSERT_EQ(f.copyAll(1).back(), "done");
    EXPECT_EQ(imageOf(f, *qel::findQelMember("laborrates")), rates);
    EXPECT_EQ(imageOf(f, *qel::findQelMember("problems")), problems);
}

std::string publisherKillCaseName(const ::testing::TestParamInfo<PublisherKillCase>& info) {
    const auto [engine, killIndex, deleting] = info.param;
    return testsupport::engineName(engine) + "_" + kPublisherKills[killIndex].name +
           (deleting ? "_TheConsumerDeleting" : "_TheConsumerKeeping");
}

INSTANTIATE_TEST_SUITE_P(Steps, QelKilledPublisher,
                         ::testing::Combine(::testing::Values(testsupport::TestEngine::SQLite,
                                                              testsupport::TestEngine::PostgreSQL),
                                            ::testing::Range(std::size_t{0}, std::size(kPublisherKills)),
                                            ::testing::Bool()),
                         publisherKillCaseName);

// The server ends the session of a run of all tables (here: idle in its
// transaction longer than the database allows) while the run syncs a section
// it has not committed; the export lock went with the session, and a
// single-table copy that stamps a file meanwhile publishes the run's journal.
// The section whose commit never came is not in any file: the consumer's
// replay ends equal to the local tables, and the next run exports it once.
TEST(QelKilledOnPostgres, ASectionOfARunWhoseSessionTheServerEndedIsNotPublished) {
    SYNC_REQUIRE_ENGINE(testsupport::TestEngine::PostgreSQL);
    QelFixture f(testsupport::TestEngine::PostgreSQL);
    runOfTwoTablesCopiedInFull(f, 1);
    Consumer consumer(f, {"laborrates", "problems"});
    const std::string database = "\"" + f.value("SELECT current_database()") + "\"";
    f.local().Execute("ALTER DATABASE " + database + " SET idle_in_transaction_session_timeout = '2s'");
    suitetest::nextSecond();
    f.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "New"}});
    f.qelInsert(kProblems, {{"cprl", "P1"}, {"desc", "second"}});
    suitetest::nextSecond();
    const std::string commandLine = unattendedJob(f, 128, 2);
    f.useItsStore();
    // The leak checker of a sanitizer build cannot run under a tracer.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck =
        std::string("ASAN_OPTIONS=") + (sanitizer ? std::string(sanitizer) + ":" : "") + "detect_leaks=0";
    // The run stops after each sync until the test lets it go on; the
    // tracer's log tells each stop. The tracer and the copy server share a
    // process group of their own, which the test continues.
    const std::string trace = f.dir().file("run.trace").string();
    const pid_t run = ::fork();
    if (run == 0) {
        ::setpgid(0, 0);
        ::execlp("strace", "strace", "-qq", "-f", "-E", noLeakCheck.c_str(), "-o", trace.c_str(), "-e", "trace=fsync",
                 "-e", "inject=fsync:signal=STOP", FENDROW_PATH, commandLine.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(run, run);
    // A case that fails on the way leaves no stopped copy server behind.
    bool reaped = false;
    const std::unique_ptr<bool, std::function<void(bool*)>> ender(&reaped, [run](bool* done) {
        if (!*done) {
            ::kill(-run, SIGKILL);
            exitStatusOf(run);
        }
    });
    const auto ended = [run] {
        siginfo_t info{};
        return !(::waitid(P_PID, static_cast<id_t>(run), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0);
    };
    const auto stops = [&trace] { return occurrences(fileBytes(trace), "--- stopped by SIGSTOP ---"); };
    // Let go on from each sync until one follows the writing of the section:
    // the run stays there, its transaction open, and the server ends its session.
    std::size_t seen = 0;
    bool sectionWritten = false;
    const auto latest = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!sectionWritten && !ended() && std::chrono::steady_clock::now() < latest) {
        if (stops() == seen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        seen = stops();
        sectionWritten = anyFileHolds(f, ".xml.part", "<CLRT CLRT=\"L2\"", false);
        if (!sectionWritten)
            ::kill(-run, SIGCONT);
    }
    ASSERT_TRUE(sectionWritten) << "the run did not sync the section";
    const auto sessionEnded = [&f] {
        return f.value("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                       "state LIKE 'idle in transaction%'") == "0";
    };
    while (!sessionEnded() && std::chrono::steady_clock::now() < latest)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(f.copyQel("problems", 2).complete) << f.logText("problems");
    EXPECT_FALSE(ended()) << "the run's sync ended before the copy: nothing was shown";
    // The run goes on from the section's sync and from each one after, up to its end.
    ::kill(-run, SIGCONT);
    const auto runLatest = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!ended() && std::chrono::steady_clock::now() < runLatest) {
        if (stops() > seen) {
            seen = stops();
            ::kill(-run, SIGCONT);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended()) {
        ADD_FAILURE() << "the run did not end once let go on";
        ::kill(-run, SIGKILL);
    }
    reaped = true;
    EXPECT_NE(exitStatusOf(run), 0);
    f.local().Execute("ALTER DATABASE " + database + " RESET idle_in_transaction_session_timeout");
    EXPECT_EQ(f.value("SELECT count(*) FROM laborrates WHERE clrt = 'L2'"), "0");
    consumer.takeNewFiles();
    consumer.expectLocalTables();
    EXPECT_EQ(f.copyAll(2).back(), "done");
    consumer.takeNewFiles();
    consumer.expectLocalTables();
    EXPECT_TRUE(temporaryFiles(f, ".part").empty());
}

// A copy stopped while it holds the company's export lock (here another
// holder of the lock): every other exporting copy of the company waits up
// to the bound, says so in its table's log, applies nothing and ends with
// status 2; run again once the lock is free, it copies.
TEST_P(QelKilledOnEngine, ACopyThatCannotTakeTheExportLockSaysSoAndEndsForARetry) {
    SYNC_REQUIRE_ENGINE(GetParam());
    QelFixture f(GetParam());
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate"}});
    ASSERT_TRUE(f.copyQel("laborrates", 1).complete) << f.logText("laborrates");
    suitetest::nextSecond();
    f.qelInsert(kLaborRates, {{"clrt", "L2"}, {"desc", "New"}});
    suitetest::nextSecond();
    const std::int16_t laborRates = f.tableId("laborrates");
    const std::string lutm = f.lutm("laborrates");
    db::Connection other;
    other.Open(f.connectionString());
    auto held = std::make_unique<db::SessionLock>(other, "Qel export " + std::to_string(kCompany));
    held->lock();
    ::setenv(qel::kExportLockWaitVariable, "2", 1);
    f.local().Close();
    const int status = exitStatusOf(f.startCopyServer(FENDROW_PATH, laborRates, 2));
    f.local().Open(f.connectionString());
    ::unsetenv(qel::kExportLockWaitVariable);
    EXPECT_EQ(status, 2);
    const std::string log = f.logText("laborrates");
    EXPECT_NE(log.find("has held the company's Qel export lock for more than 2 seconds"), std::string::npos) << log;
    EXPECT_NE(log.find("run it again once that copy has ended"), std::string::npos) << log;
    EXPECT_EQ(f.value("SELECT count(*) FROM laborrates WHERE clrt = 'L2'"), "0");
    EXPECT_EQ(f.lutm("laborrates"), lutm);
    held.reset();
    ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
    EXPECT_EQ(f.value("SELECT count(*) FROM laborrates WHERE clrt = 'L2'"), "1");
}

// Whether the table's in-use flag is set, read on a connection of its own.
bool tableInUse(QelFixture& f, const std::string& table) {
    db::Connection look;
    look.Open(f.connectionString());
    db::Statement query(look, "SELECT in_use FROM tstables WHERE tablename = ?");
    query.execute({Variant(table)});
    return query.fetch() && query.value(0).toString() == "1";
}

// A changed-only job sent a stop signal at some moment of its copy: before it
// took its table, while it holds it (also while it waits for the company's
// export lock another holds), and while it applies its changes. Whatever the
// moment, the table's in-use flag is free afterwards and the table holds all
// of the changes or none, with the last update time to match; a signal within
// the copy fails it as a failed copy and ends the program by that signal. The
// next job copies every change without the flag being freed by hand.
TEST_P(QelKilledOnEngine, AChangedOnlyJobEndedByAStopSignalLeavesItsTableFreeAndWhole) {
    SYNC_REQUIRE_ENGINE(GetParam());
    enum class Moment { AtOnce, TableTaken, WaitingForTheExportLock, ApplyingChanges };
    const struct {
        int signal;
        const char* name;
        Moment moment;
    } cases[] = {{SIGTERM, "SIGTERM", Moment::ApplyingChanges},
                 {SIGINT, "SIGINT", Moment::ApplyingChanges},
                 {SIGHUP, "SIGHUP", Moment::ApplyingChanges},
                 {SIGTERM, "SIGTERM", Moment::AtOnce},
                 {SIGTERM, "SIGTERM", Moment::TableTaken},
                 {SIGTERM, "SIGTERM", Moment::WaitingForTheExportLock}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at moment " + std::to_string(static_cast<int>(c.moment)));
        QelFixture f(GetParam());
        // Enough changes that the copy is still applying them when the signal comes.
        constexpr int kChanged = kRows;
        seedProblems(f, kChanged);
        ASSERT_TRUE(f.copyQel("problems", 1).complete);
        suitetest::nextSecond();
        changeProblems(f, kChanged);
        suitetest::nextSecond();
        const std::string lutm = f.lutm("problems");

        std::unique_ptr<db::Connection> other;
        std::unique_ptr<db::SessionLock> held;
        if (c.moment == Moment::WaitingForTheExportLock) {
            other = std::make_unique<db::Connection>();
            other->Open(f.connectionString());
            held = std::make_unique<db::SessionLock>(*other, "Qel export " + std::to_string(kCompany));
            held->lock();
            // Far longer than any run: only the signal ends the wait.
            ::setenv(qel::kExportLockWaitVariable, "3600", 1);
        }
        const std::int16_t tableId = f.tableId("problems");
        f.local().Close();
        const pid_t child = f.startCopyServer(FENDROW_PATH, tableId, 2);
        ::unsetenv(qel::kExportLockWaitVariable);
        // A ceiling only a hang reaches.
        const auto latest = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        const auto waitUntil = [&](const std::function<bool()>& ready) {
            while (!ready() && std::chrono::steady_clock::now() < latest && stillRunning(child))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        switch (c.moment) {
        case Moment::AtOnce: break;
        case Moment::TableTaken:
        case Moment::WaitingForTheExportLock: waitUntil([&] { return tableInUse(f, "problems"); }); break;
        // The export file is opened at the first change the copy applies.
        case Moment::ApplyingChanges: waitUntil([&] { return !temporaryFiles(f, ".part").empty(); }); break;
        }
        // A copy quicker than the look at its moment has ended already.
        const bool sentWhileRunning = stillRunning(child);
        ASSERT_EQ(::kill(child, c.signal), 0);
        waitUntil([] { return false; });
        if (stillRunning(child))
            ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        held.reset();
        other.reset();
        f.local().Open(f.connectionString());

        EXPECT_EQ(f.value("SELECT in_use FROM tstables WHERE tablename = 'problems'"), "0");
        const bool kept = f.lutm("problems") != lutm;
        EXPECT_EQ(f.value("SELECT count(*) FROM problems WHERE dsca = '" + std::string(kept ? "second" : "first") +
                          "'"),
                  std::to_string(kChanged));
        // Before the table is taken, or once it is (on SQLite the look at the
        // flag can wait for the copy's commit), the copy may end first.
        if (c.moment == Moment::AtOnce || c.moment == Moment::TableTaken || !sentWhileRunning) {
            EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
            // A signal that comes after the copy's last look before its commit
            // (a loaded machine can stretch the applying to there) lets the
            // commit stand and ends the program once the flag is free; any
            // earlier one undoes the copy and says so.
            const bool toldStopped =
                f.logText("problems").find(std::string("The copy was stopped by ") + c.name) != std::string::npos;
            EXPECT_NE(kept, toldStopped) << f.logText("problems");
        }

        const suitetest::Outcome again = f.copyQel("problems", 2);
        ASSERT_TRUE(again.complete) << again.message;
        EXPECT_EQ(f.value("SELECT count(*) FROM problems WHERE dsca = 'second'"), std::to_string(kChanged));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, QelKilledOnEngine, ::testsupport::kAllEngines, ::testsupport::engineTestName);

// The transaction that records a copy's mark waits for the server's flush
// whatever the session, the role or the database set: its file is named
// right after the commit returns.
TEST(QelExportRegister, TheCommitThatRecordsAMarkIsDurableWhateverTheSessionSays) {
    SYNC_REQUIRE_ENGINE(testsupport::TestEngine::PostgreSQL);
    QelFixture f(testsupport::TestEngine::PostgreSQL);
    db::Connection copy;
    copy.Open(f.connectionString());
    copy.Execute("SET synchronous_commit = off");
    qel::QelExportRegister reg(copy, kCompany);
    db::Transaction transaction(copy);
    reg.record("20261215000000", qel::QelExportRegister::newMark());
    EXPECT_EQ(copy.setting("SHOW synchronous_commit"), "on");
    transaction.commit();
}

// A run killed with committed tables leaves its journal; while it cannot be
// published (here a folder is in the way, as a full disk would be), no Qel
// copy of the company goes on: each fails with a clear error and changes
// nothing. Once it can, the journal's file comes first, then the others.
TEST(QelKilledJob, AJournalThatCannotBePublishedStopsEveryQelCopyUntilItIs) {
    QelFixture f;
    runOfTwoTablesCopiedInFull(f, kStampedRows);
    Consumer consumer(f, {"laborrates", "problems"});
    const std::string journal = journalOfAKilledRunWithChanges(f);
    ASSERT_FALSE(journal.empty());
    const std::string head = f.fileText(std::filesystem::path(journal).filename().string()).substr(0, 100);
    const std::string time = head.substr(head.find("TIME=\"") + 6, 14);
    const std::string blocked = f.exportFolder() + "/" + time.substr(0, 4) + "-" + time.substr(4, 2) + "-" +
                                time.substr(6, 2) + " " + time.substr(8, 2) + "-" + time.substr(10, 2) + "-" +
                                time.substr(12, 2) + ".xml.pub.part";
    std::filesystem::create_directories(blocked + "/in the way");

    f.qelInsert(kLaborRates, {{"clrt", "L3"}, {"desc", "Newer"}});
    suitetest::nextSecond();
    const std::string lutm = f.lutm("laborrates");
    for (const std::int16_t method : {2, 1}) {
        SCOPED_TRACE(method);
        const suitetest::Outcome refused = f.copyQel("laborrates", method);
        EXPECT_TRUE(refused.failed);
        EXPECT_NE(f.logText("laborrates").find("no Qel table of company 100 is copied until it is"), std::string::npos)
            << f.logText("laborrates");
        EXPECT_EQ(f.lutm("laborrates"), lutm);
        EXPECT_EQ(f.value("SELECT count(*) FROM laborrates WHERE clrt = 'L3'"), "0");
        for (const std::string& name : f.exportFiles())
            EXPECT_FALSE(name.ends_with(".xml")) << name;
    }
    std::filesystem::remove_all(blocked);
    ASSERT_TRUE(f.copyQel("laborrates", 2).complete) << f.logText("laborrates");
    consumer.takeNewFiles();
    EXPECT_EQ(consumer.filesTaken(), 2u) << "the journal's file, then the copy's";
    EXPECT_EQ(f.copyAll(2).back(), "done");
    consumer.takeNewFiles();
    consumer.expectLocalTables();
    EXPECT_TRUE(temporaryFiles(f, ".part").empty());
}

// A copy server killed in the middle of a changed-only copy leaves the table,
// its last update time and the export folder as they were (at most a
// temporary file); the next job applies and exports every change.
TEST(QelKilledJob, LosesNoChange) {
    QelFixture f;
    seedProblems(f, kRows);
    ASSERT_TRUE(f.copyQel("problems", 1).complete);
    suitetest::nextSecond();
    changeProblems(f, kRows);
    suitetest::nextSecond();
    const std::string lutm = f.lutm("problems");
    // Killed once the copy has applied part of the changes.
    ASSERT_TRUE(suitetest::killedJob(f, FENDROW_PATH, f.tableId("problems"), 2, std::chrono::milliseconds(700)))
        << "the copy ended before it was killed";

    for (const std::string& name : f.exportFiles())
        EXPECT_TRUE(name.ends_with(".part")) << name;
    EXPECT_EQ(f.value("SELECT count(*) FROM problems WHERE dsca = 'first'"), std::to_string(kRows));
    EXPECT_EQ(f.lutm("problems"), lutm);

    f.local().Execute("UPDATE tstables SET in_use = 0");
    const suitetest::Outcome again = f.copyQel("problems", 2);
    ASSERT_TRUE(again.complete) << again.message;
    EXPECT_EQ(again.updated, kRows);
    ASSERT_EQ(f.exportFiles().size(), 1u) << "the killed job's temporary file is gone";
    const std::string file = f.fileText(f.exportFiles()[0]);
    std::size_t records = 0;
    for (std::size_t at = file.find("STATUS=\"M\""); at != std::string::npos; at = file.find("STATUS=\"M\"", at + 1))
        ++records;
    EXPECT_EQ(records, static_cast<std::size_t>(kRows));
}

// The run of all Qel tables killed twice while it copies its second table,
// then run to its end: the first table's committed inserts reach a file as
// inserts, the second table's updates reach one once, and no temporary file
// is left.
TEST(QelKilledJob, OfAllTablesLosesNoChangeAndLeavesNoTemporaryFile) {
    QelFixture f;
    runOfTwoTablesCopiedInFull(f, kRows);
    suitetest::nextSecond();
    changeProblems(f, kRows);
    for (const char* rate : {"L2", "L3"}) {
        SCOPED_TRACE(rate);
        f.qelInsert(kLaborRates, {{"clrt", rate}, {"desc", "New"}});
        suitetest::nextSecond();
        // Killed as soon as the first table has committed: while the run copies the problems.
        const std::size_t committed = occurrences(f.logText("laborrates"), "records Inserted") + 1;
        ASSERT_TRUE(killedRunOfAllTables(f, [&] {
            return occurrences(f.logText("laborrates"), "records Inserted") >= committed;
        })) << "the run ended before it was killed";
        EXPECT_EQ(f.value("SELECT count(*) FROM problems WHERE dsca = 'first'"), std::to_string(kRows));
        EXPECT_EQ(f.value("SELECT count(*) FROM laborrates WHERE clrt = ?", {Variant(rate)}), "1")
            << f.logText("laborrates");
    }
    f.local().Execute("UPDATE tstables SET in_use = 0");
    EXPECT_EQ(f.copyAll(2).back(), "done");

    std::map<std::string, std::vector<std::string>> statuses;  // key → its statuses, file after file
    for (const std::string& name : f.exportFiles()) {
        ASSERT_TRUE(name.ends_with(".xml")) << name;
        EXPECT_EQ(strictParseErrors(f.exportFolder() + "/" + name), "") << name;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(f.fileText(name).c_str()));
        for (pugi::xml_node table : doc.document_element().children())
            for (pugi::xml_node record : table.children())
                statuses[record.first_attribute().value()].push_back(record.attribute("STATUS").value());
    }
    EXPECT_EQ(statuses["L2"], std::vector<std::string>{"I"});
    EXPECT_EQ(statuses["L3"], std::vector<std::string>{"I"});
    for (const std::string& key : {std::string("P0"), "P" + std::to_string(kRows - 1)})
        EXPECT_EQ(statuses[key], std::vector<std::string>{"M"}) << key;
    EXPECT_EQ(f.value("SELECT count(*) FROM problems WHERE dsca = 'second'"), std::to_string(kRows));
}

}  // namespace
}  // namespace qeltest
