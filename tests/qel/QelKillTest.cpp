#include <gtest/gtest.h>

#include <chrono>

#include "tests/qel/QelFixture.h"

namespace qeltest {
namespace {

constexpr const char* kProblems = "Zt7qQELtsclmProblems";
constexpr int kRows = 20000;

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

}  // namespace
}  // namespace qeltest
