#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <map>
#include <pugixml.hpp>

#include "common/jobs/DataCopyCommandLine.h"
#include "tests/qel/QelFixture.h"

namespace qeltest {
namespace {

using automation::Variant;

constexpr const char* kProblems = "Zt7qQELtsclmProblems";
constexpr const char* kLaborRates = "Zt7qQELtsmdmLaborRates";
constexpr int kRows = 20000;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The copy server on its own for the changed-only run of all Qel tables,
// killed with SIGKILL once `ready` holds (30 s at the latest); false when the
// run had ended before.
bool killedRunOfAllTables(QelFixture& f, const std::function<bool()>& ready) {
    jobs::DataCopyCommandLine job;
    job.ConnString = f.connectionString();
    job.TableID = 128;
    job.SyncMethod = 2;
    job.LogDirectory = f.dir().path().string();
    job.BusComponent = kBus;
    job.Unattended = true;
    const std::string commandLine = job.build();
    f.local().Close();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(FENDROW_PATH, FENDROW_PATH, commandLine.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto latest = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto running = [child] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    while (!ready() && std::chrono::steady_clock::now() < latest && running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    f.local().Open(f.connectionString());
    return WIFSIGNALED(status);
}

// A copy server killed in the middle of a changed-only copy leaves the table,
// its last update time and the export folder as they were (at most a
// temporary file); the next job applies and exports every change.
TEST(QelKilledJob, LosesNoChange) {
    QelFixture f;
    {
        erp::Store::Transaction transaction(f.store());
        for (int i = 0; i < kRows; ++i)
            f.seed(kProblems, {{"cprl", "P" + std::to_string(i)}, {"desc", "first"}});
        transaction.commit();
    }
    ASSERT_TRUE(f.copyQel("problems", 1).complete);
    suitetest::nextSecond();
    {
        erp::Store::Transaction transaction(f.store());
        for (int i = 0; i < kRows; ++i)
            f.qelUpdate(kProblems, {{"cprl", "P" + std::to_string(i)}, {"desc", "second"}});
        transaction.commit();
    }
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
    f.local().Execute("DELETE FROM tstables WHERE appname = 'QEL' AND tableid > 20");
    f.seed(kLaborRates, {{"clrt", "L1"}, {"desc", "Rate"}});
    {
        erp::Store::Transaction transaction(f.store());
        for (int i = 0; i < kRows; ++i)
            f.seed(kProblems, {{"cprl", "P" + std::to_string(i)}, {"desc", "first"}});
        transaction.commit();
    }
    ASSERT_EQ(f.copyAll(1).back(), "done");
    suitetest::nextSecond();
    {
        erp::Store::Transaction transaction(f.store());
        for (int i = 0; i < kRows; ++i)
            f.qelUpdate(kProblems, {{"cprl", "P" + std::to_string(i)}, {"desc", "second"}});
        transaction.commit();
    }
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
