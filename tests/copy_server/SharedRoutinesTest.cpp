/*
 * Calls the copy engine's shared routines directly in this process to test them: quoting and keys,
 * Java date conversion, the audit window and its environment margin, the calendar history file,
 * filter flags, full-copy records, audit clearing and statistics, and employee calendar codes.
 * Tests in the SharedRoutine suite need no database. SharedRoutines tests run once per engine on a
 * JobFixture database, with components registered, declarations reset, the table list loaded and
 * the engine's own connection open. Cases that change process-wide state, such as environment
 * variables or the current folder, put it back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "JobFixture.h"
#include "common/automation/Error.h"
#include "copy_server/AuditMargin.h"
#include "copy_server/clsDataCopy.h"
#include "copy_server/modComponents.h"
#include "copy_server/modDeclarations.h"
#include "copy_server/modStartUp.h"

namespace {

using automation::DateTime;
using automation::ObjectPtr;
using automation::Variant;
using fendrow::clsDataCopy;

// An engine on the test database with the table list loaded, as a copy
// routine finds it.
class SharedRoutines : public JobFixture {
protected:
    // The order matters: the base database must exist before the table list is loaded from it, and
    // the table list before the engine opens its connection.
    void SetUp() override {
        JobFixture::SetUp();
        if (IsSkipped())
            return;
        fendrow::registerComponents();
        fendrow::resetDeclarations();
        fendrow::OpenConnectionAndLoadTables(m_connectionString, "", 1);
        m_engine.DbPlatform = 1;
        m_engine.TableLogPath = logPath("shared.log");
        m_engine.Open_Database_Connection(m_connectionString, "");
    }
    void TearDown() override { m_engine.CloseConnection(); }

    static std::string text(const ObjectPtr& javaDate) { return clsDataCopy::JavaDateToText(javaDate); }
    // getTime counts milliseconds, so the remainder is the millisecond part; for example,
    // 1700000000123 gives 123.
    static double millisecondsOf(const ObjectPtr& javaDate) {
        return std::fmod(javaDate->call("getTime").toDouble(), 1000.0);
    }

    clsDataCopy m_engine;
};

// Apostrophes are doubled inside single quotes. MaxKey(n) is n characters of 0x7f, and n of 0
// gives an empty string.
TEST(SharedRoutine, QuoteTextsAndBoundKeys) {
    EXPECT_EQ(clsDataCopy::QuotedString("O'Neil"), "'O''Neil'");
    EXPECT_EQ(clsDataCopy::QuotedString(""), "''");
    EXPECT_EQ(clsDataCopy::MaxKey(0), "");
    EXPECT_EQ(clsDataCopy::MaxKey(3), "\x7f\x7f\x7f");
}

// Any date up to the end of 31 January 1900, even noon on the 31st, converts to empty text.
// JavaDateToDate then returns false and leaves ConvertedDate as a 16-bit 0. Later dates are
// written without zero padding, as in "2003/7/4 9:5:0".
TEST_P(SharedRoutines, JavaDatesInJanuary1900OrEarlierAreEmpty) {
    const struct {
        DateTime date;
        std::string text;
    } cases[] = {
        {DateTime::fromParts(1900, 1, 1), ""},
        {DateTime::fromParts(1900, 1, 31, 12), ""},
        {DateTime::fromParts(1899, 12, 31), ""},
        {DateTime::fromParts(1900, 2, 1), "1900/2/1 0:0:0"},
        {DateTime::fromParts(2003, 7, 4, 9, 5, 0), "2003/7/4 9:5:0"},
        {DateTime::fromParts(2003, 12, 31, 23, 59, 7), "2003/12/31 23:59:7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date.toText());
        const ObjectPtr javaDate = clsDataCopy::javaDateOf(c.date);
        EXPECT_EQ(text(javaDate), c.text);
        EXPECT_EQ(m_engine.JavaDateToDate(javaDate), !c.text.empty());
        EXPECT_EQ(m_engine.ConvertedDate, c.text.empty() ? Variant(std::int16_t{0}) : Variant(c.date));
    }
}

// The audit window starts at lutm to the second, whatever day of the month
// the copy server runs on.
TEST_P(SharedRoutines, AuditWindowStartsAtLutmWithoutRolloverOrMilliseconds) {
    const struct {
        const char* table;
        std::optional<DateTime> lutm;
        std::string start;  // "" for 1 January 1970 at the clock's time
    } cases[] = {
        {"testcopy", DateTime::fromParts(2024, 2, 29, 10, 11, 12), "2024/2/29 10:11:12"},
        {"testcopy", DateTime::fromParts(2025, 1, 31, 23, 59, 59), "2025/1/31 23:59:59"},
        {"testcopy", DateTime::fromParts(2024, 12, 31, 0, 0, 1), "2024/12/31 0:0:1"},
        {"testcopy", std::nullopt, ""},
        {"nosuchtable", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        // Only testcopy's lutm changes each round; the nosuchtable case reads a table with no
        // tstables row.
        database().Execute("UPDATE tstables SET lutm = ? WHERE tablename = 'testcopy'",
                           {c.lutm ? Variant(*c.lutm) : Variant::null()});
        const ObjectPtr start = m_engine.GetLastUpdateJavaDate(c.table);
        if (c.start.empty())
            EXPECT_EQ(text(start).rfind("1970/1/1 ", 0), 0u) << text(start);
        else
            EXPECT_EQ(text(start), c.start);
        // Every case checks for a whole second, including the ones that fall back to 1970.
        EXPECT_EQ(millisecondsOf(start), 0.0);
    }
    // Reading the clock before and after GetNowJavaDate brackets it, so its converted value must
    // lie between the two reads.
    const std::int64_t earliest = DateTime::now().seconds();
    const ObjectPtr end = clsDataCopy::GetNowJavaDate();
    const std::int64_t latest = DateTime::now().seconds();
    EXPECT_EQ(millisecondsOf(end), 0.0);
    ASSERT_TRUE(m_engine.JavaDateToDate(end));
    EXPECT_GE(automation::CDate(m_engine.ConvertedDate).seconds(), earliest);
    EXPECT_LE(automation::CDate(m_engine.ConvertedDate).seconds(), latest);
}

// Unset means 60 seconds. Only plain digits from 0 to 86400 are accepted; empty text, a sign, a
// suffix, leading space, a decimal point and overflowing numbers are refused.
TEST(SharedRoutine, AuditMarginComesFromTheEnvironmentOrIsAMinute) {
    const struct {
        std::optional<std::string> setting;
        std::optional<int> seconds;  // nullopt: refused
    } cases[] = {
        {std::nullopt, 60}, {"", {}},         {"0", 0},           {"5", 5},     {"86400", 86400},
        {"86401", {}},      {"-1", {}},       {"5s", {}},         {" 5", {}},   {"1.5", {}},
        {"abc", {}},        {"99999999999", {}},
    };
    // The environment belongs to the whole process, so the earlier value is saved here and put
    // back after the loop.
    const std::optional<std::string> before =
        std::getenv(fendrow::kAuditMarginVariable) ? std::optional<std::string>(std::getenv(fendrow::kAuditMarginVariable))
                                                   : std::nullopt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.value_or("(unset)"));
        if (c.setting)
            ::setenv(fendrow::kAuditMarginVariable, c.setting->c_str(), 1);
        else
            ::unsetenv(fendrow::kAuditMarginVariable);
        // A refused setting only shows up when settledNow runs, as an automation::Error with
        // kBadAuditMargin whose description names the variable.
        if (!c.seconds) {
            try {
                fendrow::settledNow();
                ADD_FAILURE() << "accepted";
            } catch (const automation::Error& error) {
                EXPECT_EQ(error.number(), fendrow::kBadAuditMargin);
                EXPECT_NE(error.description().find(fendrow::kAuditMarginVariable), std::string::npos);
                // The log shows the record's source and description: the number is in the text.
                EXPECT_EQ(error.description().rfind("Error 2070: ", 0), 0u) << error.description();
            }
            continue;
        }
        EXPECT_EQ(fendrow::auditMarginSeconds(), *c.seconds);
        // settledNow is now minus the margin. With a margin of 5 and a clock at 1000, it must land
        // between 995 and the later clock read minus 5.
        const std::int64_t earliest = DateTime::now().seconds() - *c.seconds;
        const std::int64_t settled = fendrow::settledNow().seconds();
        EXPECT_GE(settled, earliest);
        EXPECT_LE(settled, DateTime::now().seconds() - *c.seconds);
    }
    if (before)
        ::setenv(fendrow::kAuditMarginVariable, before->c_str(), 1);
    else
        ::unsetenv(fendrow::kAuditMarginVariable);
}

// Only the first comma-separated item counts, and its number after '=' is cut to a whole number:
// "days=30.9" gives 30 and "a=7,b=9" gives 7. Spaces and CRLF are trimmed. Text that is not a
// number gives 0, while 40000, a missing '=' or a missing file give 60.
TEST(SharedRoutine, CalendarHistoryComesFromTheFirstItemOfVuxCalIni) {
    const struct {
        std::optional<std::string> file;
        std::int16_t days;
    } cases[] = {
        {"days=30\n", 30},       {"days=30.9\n", 30}, {"days=abc\n", 0},      {"days=40000\n", 60},
        {"days30\n", 60},        {std::nullopt, 60},  {"a=7,b=9\n", 7},       {"\"a=12,b\"\n", 12},
        {"  history = 45\r\n", 45},
    };
    testsupport::TempDir dir;
    // The file is read from the current folder, so the test moves into a temporary folder and goes
    // back at the end.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.value_or("(no file)"));
        // The file is removed before each case so that the no-file case finds nothing left over.
        std::filesystem::remove("VUX_CAL.INI");
        if (c.file)
            std::ofstream("VUX_CAL.INI") << *c.file;
        EXPECT_EQ(clsDataCopy::ReadCalendarDays(), c.days);
    }
    std::filesystem::current_path(previous);
}

TEST_P(SharedRoutines, OrderStatusFilterOfTheTable) {
    database().Execute("UPDATE tstables SET filterflag = 95 WHERE tablename = 'tssoc200'");
    EXPECT_EQ(m_engine.GetFilterFlag("tssoc200").toInt32(), 95);
    // A table with no tstables row gives a 16-bit 0 rather than an error.
    EXPECT_EQ(m_engine.GetFilterFlag("nosuchtable"), Variant(std::int16_t{0}));
    const std::int16_t statuses[] = {5, 10, 15, 20, 23, 25, 35};
    // Bits 0 to 6 map to the listed order statuses in order; -1 and 7 are out of range and give
    // -1.
    for (std::int32_t bit = -1; bit <= 7; ++bit)
        EXPECT_EQ(clsDataCopy::FilterBitToOrderStatus(bit).toInt32(), bit >= 0 && bit <= 6 ? statuses[bit] : -1);
}

TEST_P(SharedRoutines, FullCopyRecordKeepsOneRowPerTable) {
    // Two passes show that starting again reuses the table's single row and clears its finish time
    // instead of adding a row.
    for (int run = 0; run < 2; ++run) {
        m_engine.StartFullSync("tssoc200");
        EXPECT_EQ(scalar("SELECT count(*) FROM tsfullsyncs WHERE tablename = 'tssoc200'")->toInt32(), 1);
        EXPECT_TRUE(scalar("SELECT finishtime FROM tsfullsyncs WHERE tablename = 'tssoc200'")->isNull());
        m_engine.FinishFullSync("tssoc200");
        EXPECT_FALSE(scalar("SELECT finishtime FROM tsfullsyncs WHERE tablename = 'tssoc200'")->isNull());
    }
}

TEST_P(SharedRoutines, AuditTablesAndStatisticsTakeOnlyNamesOfTheTableList) {
    database().Execute("INSERT INTO tssoc200_audit (orno, time, action) VALUES ('A1', ?, 'I')",
                       {Variant(DateTime::fromParts(2025, 1, 1))});
    // A name with extra SQL after it, and a name not in the table list, both throw and leave the
    // audit row in place. Only a listed name, such as tssoc200, empties its _audit table.
    EXPECT_THROW(m_engine.ClearAuditTable("tssoc200_audit WHERE 1 = 0; DELETE FROM tstables --"), automation::Error);
    EXPECT_THROW(m_engine.ClearAuditTable("nosuchtable"), automation::Error);
    EXPECT_EQ(scalar("SELECT count(*) FROM tssoc200_audit")->toInt32(), 1);
    m_engine.ClearAuditTable("tssoc200");
    EXPECT_EQ(scalar("SELECT count(*) FROM tssoc200_audit")->toInt32(), 0);
    EXPECT_NO_THROW(m_engine.UpdateStatistics("tssoc200"));
}

TEST_P(SharedRoutines, EmployeeCalendarsLeaveOutThePlatformsEmptyCode) {
    database().Execute("INSERT INTO tsmdm140 (emno, ccal) VALUES ('E1', 'CAL1'), ('E2', ''), ('E3', ' '), ('E4', 'CAL2')");
    database().Execute("INSERT INTO tsmdm100 (cwoc, ccal) VALUES ('W1', 'CAL1'), ('W2', 'CAL3')");
    const struct {
        std::int16_t platform;
        std::vector<std::string> codes;
    } cases[] = {
        {1, {" ", "CAL1", "CAL2", "CAL3"}},
        {2, {"", "CAL1", "CAL2", "CAL3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        m_engine.DbPlatform = c.platform;
        std::vector<std::string> codes;
        m_engine.getEmployeeCalenderList(*m_engine.DbConnection, codes);
        EXPECT_EQ(codes, c.codes);
    }
    // With tsmdm100 gone the call throws, which shows that both tables are read.
    database().Execute("DROP TABLE tsmdm100");
    std::vector<std::string> codes;
    EXPECT_THROW(m_engine.getEmployeeCalenderList(*m_engine.DbConnection, codes), automation::Error);
}

// Each SharedRoutines test runs once on SQLite and once on PostgreSQL, and engineCaseName adds the
// engine's name to the test name.
INSTANTIATE_TEST_SUITE_P(Engines, SharedRoutines,
                         testing::Values(testsupport::TestEngine::SQLite, testsupport::TestEngine::PostgreSQL),
                         engineCaseName);

}  // namespace
