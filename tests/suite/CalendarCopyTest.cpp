#include <gtest/gtest.h>

#include "common/erp/Entity.h"
#include "copy_server/suite/CalendarCopy.h"
#include "tests/suite/SuiteFixture.h"
#include "tests/support/EngineTest.h"

namespace suitetest {
namespace {

using automation::DateTime;
using automation::Variant;

std::string dayText(int daysFromToday) { return DateTime::now().date().addDays(daysFromToday).format("yyyy/mm/dd"); }

erp::FieldList period(const std::string& code, int day, int start, int end) {
    return {{"ccal", code},
            {"ract", "WORK"},
            {"stdt", dayText(day)},
            {"sttm", static_cast<std::int16_t>(start)},
            {"endt", dayText(day)},
            {"entm", static_cast<std::int16_t>(end)},
            {"ustm", DateTime::now().date().addDays(day)}};
}

void useCalendar(SuiteFixture& f, const std::string& employee, const std::string& code) {
    f.local().Execute("INSERT INTO tsmdm140 (emno, ccal, upd_flag) VALUES (?, ?, 0)", {employee, code});
}

std::int64_t count(SuiteFixture& f, const std::string& code) {
    return std::stoll(f.value("SELECT COUNT(*) FROM tcccp030 WHERE ccal = ?", {code}));
}

struct LengthCase {
    int start, end;
    const char* text;
};

TEST(CalendarLength, IsHoursAndMinutesBetweenStartAndEnd) {
    for (const LengthCase& c : {LengthCase{830, 1715, "8 Hours 45 Minutes"}, LengthCase{2300, 100, "-22 Hours 0 Minutes"},
                                LengthCase{0, 2400, "24 Hours 0 Minutes"}, LengthCase{1000, 959, "-1 Hours 59 Minutes"}})
        EXPECT_EQ(suite::periodLength(Variant(std::int16_t(c.start)), Variant(std::int16_t(c.end))).toString(), c.text)
            << c.start << "-" << c.end;
}

TEST(CalendarCopy, FullCopyFetchesEveryPageOfEveryUsedCode) {
    SuiteFixture f;
    useCalendar(f, "E1", "CAL1");
    {
        erp::Store::Transaction transaction(f.store());
        for (int day = 0; day < 400; ++day)
            for (int start : {800, 1300})
                f.seed("Calendars", period("CAL1", day, start, start + 400));
        f.seed("Calendars", period("CAL1", 500, 830, 1715));
        f.seed("Calendars", period("UNUSED", 1, 800, 1200));
        transaction.commit();
    }
    const Outcome full = f.copy("tcccp030", 1);
    ASSERT_TRUE(full.complete) << full.message;
    EXPECT_EQ(full.inserted, 801);
    EXPECT_EQ(count(f, "CAL1"), 801);
    EXPECT_EQ(count(f, "UNUSED"), 0);
    EXPECT_EQ(f.value("SELECT ahrs FROM tcccp030 WHERE sttm = 830"), "8 Hours 45 Minutes");
    EXPECT_NE(f.value("SELECT lutm FROM tstables WHERE tablename = 'tcccp030'"), "<null>");
}

TEST(CalendarCopy, FullCopyLeavesExactlyTheErpPeriodsInTheWindow) {
    SuiteFixture f;
    useCalendar(f, "E1", "CAL1");
    f.seed("Calendars", period("CAL1", 1, 800, 1200));
    ASSERT_TRUE(f.copy("tcccp030", 1).complete);
    // Dropped by the ERP inside the window; history before the window stays.
    const erp::Entity& calendars = f.entity("Calendars");
    f.store().remove(calendars, kCompany, erp::Store::keysOf(calendars, erp::Store::makeRecord(calendars, period("CAL1", 1, 800, 1200))));
    f.seed("Calendars", period("CAL1", 2, 800, 1200));
    f.local().Execute("INSERT INTO tcccp030 (ccal, ract, stdt, sttm, upd_flag) VALUES ('CAL1', 'WORK', ?, 800, 0)",
                      {DateTime::now().date().addDays(-200)});
    ASSERT_TRUE(f.copy("tcccp030", 1).complete);
    EXPECT_EQ(f.rows("SELECT stdt FROM tcccp030 ORDER BY stdt").size(), 2u);
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM tcccp030 WHERE stdt >= ?", {DateTime::now().date()}), "1");
    EXPECT_EQ(f.value("SELECT sttm FROM tcccp030 WHERE stdt > ?", {DateTime::now().date().addDays(1)}), "800");
}

TEST(CalendarCopy, FullCopyWithoutUsedCodesChangesAndLogsNothing) {
    SuiteFixture f;
    f.seed("Calendars", period("CAL1", 1, 800, 1200));
    const Outcome full = f.copy("tcccp030", 1);
    ASSERT_TRUE(full.complete);
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM tcccp030"), "0");
    EXPECT_EQ(f.logText("tcccp030"), "");
}

// Codes are compared without surrounding blanks, letter case counting.
TEST(CalendarCopy, ChangedOnlyCopyReplacesTheChangedCodesInUse) {
    SuiteFixture f;
    useCalendar(f, "E1", "CAL1");
    f.local().Execute("INSERT INTO tsmdm100 (cwoc, ccal, upd_flag) VALUES ('C1', 'CAL2', 0)");
    useCalendar(f, "E2", "CAL3");
    for (const char* code : {"CAL1", "CAL2", "CAL3"})
        f.seed("Calendars", period(code, 1, 800, 1200));
    ASSERT_TRUE(f.copy("tcccp030", 1).complete);
    f.local().Execute("INSERT INTO tcccp030 (ccal, ract, stdt, sttm, upd_flag) VALUES ('CAL1', 'OLD', ?, 900, 0)",
                      {DateTime::now().date().addDays(-300)});

    f.erpInsert("Calendars", period("CAL1", 3, 800, 1700));
    f.store().markCalendarChanged(kCompany, "CAL2 ", erp::Store::nowUtc());
    f.erpInsert("Calendars", period("CAL9", 3, 800, 1700));
    f.store().markCalendarChanged(kCompany, "cal3", erp::Store::nowUtc());
    f.local().Execute("UPDATE tcccp030 SET ahrs = 'stale' WHERE ccal IN ('CAL2', 'CAL3')");

    const Outcome changed = f.copy("tcccp030", 2);
    ASSERT_TRUE(changed.complete) << changed.message;
    EXPECT_EQ(changed.inserted, 3);  // CAL1's two periods and CAL2's one
    EXPECT_EQ(count(f, "CAL1"), 2);  // the history before the window is gone with the code
    EXPECT_EQ(f.value("SELECT ahrs FROM tcccp030 WHERE ccal = 'CAL2'"), "4 Hours 0 Minutes");
    EXPECT_EQ(f.value("SELECT ahrs FROM tcccp030 WHERE ccal = 'CAL3'"), "stale");
    EXPECT_EQ(count(f, "CAL9"), 0);
}

TEST(CalendarCopy, ChangedOnlyCopyWithoutUsedCodesStillMovesItsTime) {
    SuiteFixture f;
    const Outcome changed = f.copy("tcccp030", 2);
    ASSERT_TRUE(changed.complete);
    EXPECT_NE(f.value("SELECT lutm FROM tstables WHERE tablename = 'tcccp030'"), "<null>");
    EXPECT_NE(f.logText("tcccp030").find("Table : tcccp030 - 0 records Inserted"), std::string::npos);
}

TEST(CalendarCopy, OneCodeAndOneEmployeeJobsReplaceThatCalendarOnly) {
    SuiteFixture f;
    useCalendar(f, "E1", "CAL1");
    useCalendar(f, "E2", "");
    f.seed("Calendars", period("CAL1", 1, 800, 1200));
    f.seed("Calendars", period("CAL2", 1, 800, 1200));
    f.local().Execute("INSERT INTO tcccp030 (ccal, ract, stdt, sttm, upd_flag) VALUES ('CAL2', 'OLD', ?, 900, 0)",
                      {DateTime::now().date().addDays(-300)});

    Outcome job = f.copyJob(98, 1, "CAL2");
    ASSERT_TRUE(job.complete) << job.message;
    EXPECT_EQ(job.inserted, 1);
    EXPECT_EQ(count(f, "CAL2"), 1);
    EXPECT_EQ(count(f, "CAL1"), 0);

    job = f.copyJob(99, 1, " E1 ");
    ASSERT_TRUE(job.complete) << job.message;
    EXPECT_EQ(count(f, "CAL1"), 1);

    for (const char* employee : {"E2", "NOBODY"}) {
        job = f.copyJob(99, 1, employee);
        ASSERT_TRUE(job.complete) << job.message;
        EXPECT_EQ(job.inserted, 0);
    }
    EXPECT_EQ(f.value("SELECT lutm FROM tstables WHERE tablename = 'tcccp030'"), "<null>");
    EXPECT_EQ(f.value("SELECT in_use FROM tstables WHERE tablename = 'tcccp030'"), "0");
}

TEST(CalendarCopy, OneCodeJobThatFailsKeepsTheOldCalendar) {
    SuiteFixture f;
    {
        erp::Store::Transaction transaction(f.store());
        for (int day = 0; day < 400; ++day)
            f.seed("Calendars", period("CAL1", day, 800, 1200));
        transaction.commit();
    }
    ASSERT_TRUE(f.copyJob(98, 1, "CAL1").complete);
    f.store().addFault({"getActualCalendarAt", 10, 4711, "page broke"});
    const Outcome failed = f.copyJob(98, 1, "CAL1");
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(count(f, "CAL1"), 400);
}

struct WindowCase {
    DateTime today;
    const char* endText;
    DateTime last;
};

// The local window ends where the ERP's listing ends: the ERP compares the end
// text as a date text, so on 29 February it lists up to 28 February 2038.
TEST(CalendarWindow, EndsOnTheLastDayTheErpLists) {
    const WindowCase cases[] = {
        {DateTime::fromParts(2028, 2, 29), "2038-02-29", DateTime::fromParts(2038, 2, 28, 23, 59, 59)},
        {DateTime::fromParts(2027, 2, 28), "2038-02-28", DateTime::fromParts(2038, 2, 28, 23, 59, 59)},
        {DateTime::fromParts(2027, 3, 1), "2038-03-01", DateTime::fromParts(2038, 3, 1, 23, 59, 59)},
        {DateTime::fromParts(2026, 12, 31), "2038-12-31", DateTime::fromParts(2038, 12, 31, 23, 59, 59)},
    };
    for (const WindowCase& c : cases) {
        const suite::CalendarCopy::Window window = suite::CalendarCopy::windowOf(c.today, 60);
        EXPECT_EQ(window.endText, c.endText);
        EXPECT_EQ(window.last.toText(), c.last.toText()) << c.endText;
        EXPECT_EQ(window.first.toText(), c.today.addDays(-60).toText());
    }
}

class CalendarOnEngine : public ::testing::TestWithParam<testsupport::TestEngine> {};

// A code whose periods the ERP dropped all of has none left in the window
// after a full copy, whatever the other codes hold.
TEST_P(CalendarOnEngine, FullCopyEmptiesTheWindowOfACodeTheErpListsNothingFor) {
    SYNC_REQUIRE_ENGINE(GetParam());
    SuiteFixture f(GetParam());
    useCalendar(f, "E1", "CAL1");
    useCalendar(f, "E2", "CAL2");
    for (const char* code : {"CAL1", "CAL2"})
        for (int day : {1, 5})
            f.seed("Calendars", period(code, day, 800, 1200));
    ASSERT_TRUE(f.copy("tcccp030", 1).complete);
    const erp::Entity& calendars = f.entity("Calendars");
    for (int day : {1, 5})
        f.store().remove(calendars, kCompany,
                         erp::Store::keysOf(calendars, erp::Store::makeRecord(calendars, period("CAL2", day, 800, 1200))));
    const Outcome full = f.copy("tcccp030", 1);
    ASSERT_TRUE(full.complete) << full.message;
    EXPECT_EQ(full.inserted, 2);
    EXPECT_EQ(count(f, "CAL1"), 2);
    EXPECT_EQ(count(f, "CAL2"), 0);
}

// The changed codes are asked for between the lowest and the highest code in
// the ERP's byte order, also where the database sorts them otherwise.
TEST_P(CalendarOnEngine, ChangedOnlyCopyAsksForTheCodesInTheErpsOrder) {
    SYNC_REQUIRE_ENGINE(GetParam());
    SuiteFixture f(GetParam());
    if (GetParam() == testsupport::TestEngine::PostgreSQL)
        for (const char* table : {"tsmdm140", "tsmdm100"})
            f.local().Execute(std::string("ALTER TABLE ") + table +
                              " ALTER COLUMN ccal TYPE VARCHAR(9) COLLATE \"en-US-x-icu\"");
    const char* const codes[] = {"a1", "B2", "C3"};
    for (const char* code : codes)
        useCalendar(f, std::string("E") + code, code);
    ASSERT_TRUE(f.copy("tcccp030", 2).complete);
    nextSecond();
    for (const char* code : codes)
        f.erpInsert("Calendars", period(code, 2, 800, 1200));
    const Outcome changed = f.copy("tcccp030", 2);
    ASSERT_TRUE(changed.complete) << changed.message;
    EXPECT_EQ(changed.inserted, 3);
    for (const char* code : codes)
        EXPECT_EQ(count(f, code), 1) << code;
}

// Every period, in order, as texts.
Rows calendarRows(SuiteFixture& f) { return f.rows("SELECT * FROM tcccp030 ORDER BY ccal, ract, stdt, sttm"); }

// The table as a full copy into an empty table leaves it; the copies' last
// update time stays as it was.
Rows freshFullCopy(SuiteFixture& f) {
    const std::string lutm = f.value("SELECT lutm FROM tstables WHERE tablename = 'tcccp030'");
    f.local().Execute("DELETE FROM tcccp030");
    EXPECT_TRUE(f.copy("tcccp030", 1).complete);
    const Rows rows = calendarRows(f);
    f.local().Execute("UPDATE tstables SET lutm = ? WHERE tablename = 'tcccp030'", {Variant(lutm)});
    return rows;
}

// An employee (or a service center) switches to a calendar whose periods did
// not change, and back: the changed-only copy lists the code that came into
// use and drops the one that went out of use, so it ends where a fresh full
// copy ends; a full copy into the table drops the code out of use too.
TEST_P(CalendarOnEngine, ChangedOnlyCopyFollowsTheCodesInUse) {
    SYNC_REQUIRE_ENGINE(GetParam());
    SuiteFixture f(GetParam());
    useCalendar(f, "E1", "CAL1");
    f.local().Execute("INSERT INTO tsmdm100 (cwoc, ccal, upd_flag) VALUES ('C1', 'CAL3', 0)");
    // Periods without an audit record: no changed-only copy sees them as changes.
    for (const char* code : {"CAL1", "CAL2", "CAL3"})
        for (int day : {1, 4})
            f.seed("Calendars", period(code, day, 800, 1200));
    ASSERT_TRUE(f.copy("tcccp030", 1).complete);
    ASSERT_EQ(count(f, "CAL1"), 2);

    struct Step {
        const char* employeeCode;
        const char* centerCode;
        bool cal1GainsAPeriod;
        std::int64_t cal1, cal2, cal3;
    };
    const Step steps[] = {
        {"CAL2", "CAL3", false, 0, 2, 2},    // the employee switches to CAL2
        {"CAL1", "CAL3", true, 3, 0, 2},     // and back, after CAL1 gained a period while unused
        {"CAL1", " CAL2 ", false, 3, 2, 0},  // the center switches; codes count without their blanks
        {"", "", false, 0, 0, 0},            // nobody uses a calendar any more
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.employeeCode) + "/" + step.centerCode);
        if (step.cal1GainsAPeriod)
            f.seed("Calendars", period("CAL1", 6, 800, 1200));
        f.local().Execute("UPDATE tsmdm140 SET ccal = ? WHERE emno = 'E1'", {std::string(step.employeeCode)});
        f.local().Execute("UPDATE tsmdm100 SET ccal = ? WHERE cwoc = 'C1'", {std::string(step.centerCode)});
        const Outcome changed = f.copy("tcccp030", 2);
        ASSERT_TRUE(changed.complete) << changed.message;
        EXPECT_EQ(count(f, "CAL1"), step.cal1);
        EXPECT_EQ(count(f, "CAL2"), step.cal2);
        EXPECT_EQ(count(f, "CAL3"), step.cal3);
        const Rows changedOnly = calendarRows(f);
        EXPECT_EQ(changedOnly, freshFullCopy(f));
        // A full copy into the table as it is ends there as well.
        f.local().Execute("INSERT INTO tcccp030 (ccal, ract, stdt, sttm, upd_flag) VALUES ('OLD', 'WORK', ?, 800, 0)",
                          {DateTime::now().date()});
        ASSERT_TRUE(f.copy("tcccp030", 1).complete);
        EXPECT_EQ(calendarRows(f), changedOnly);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, CalendarOnEngine, ::testsupport::kAllEngines, ::testsupport::engineTestName);

}  // namespace
}  // namespace suitetest
