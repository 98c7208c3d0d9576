#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "common/automation/DateTime.h"
#include "tests/suite/SuiteFixture.h"
#include "tests/support/EngineTest.h"

namespace suitetest {
namespace {

using automation::DateTime;
using automation::Variant;

// The process's time zone for one test, the one before restored after it.
class ScopedZone {
public:
    explicit ScopedZone(const std::string& zone) {
        if (const char* before = std::getenv("TZ"))
            m_before = before;
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~ScopedZone() {
        if (m_before)
            ::setenv("TZ", m_before->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::optional<std::string> m_before;
};

// A rule of one hour of daylight saving that began `ago` seconds ago: the
// standard time is UTC, so the rule's start is the UTC clock's reading.
std::string zoneThatSprangForward(std::int64_t ago) {
    const auto at = [](std::time_t t) {
        std::tm utc{};
        gmtime_r(&t, &utc);
        char text[32];
        std::snprintf(text, sizeof text, "%d/%02d:%02d:%02d", utc.tm_yday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        return std::string(text);
    };
    const std::time_t now = std::time(nullptr);
    return "XST0XDT-1," + at(now - ago) + "," + at(now + 6 * 3600);
}

std::string lutmOf(SuiteFixture& f, const char* table) {
    return f.value("SELECT lutm FROM tstables WHERE tablename = ?", {table});
}

// An ERP change of a skill's rate table stamped at the instant `utc`.
void changeSkillAt(SuiteFixture& f, const std::string& key, const std::string& rate, std::int64_t utc) {
    const erp::Entity& skills = f.entity("Skills");
    erp::Values record = erp::Store::makeRecord(skills, {{"skll", key}, {"clrt", rate}});
    f.store().update(skills, kCompany, record, utc);
}

class DaylightSaving : public ::testing::TestWithParam<testsupport::TestEngine> {};

// Autumn: a window that ended at 02:30 on the morning the hour from 02:00 to
// 03:00 is shown twice ends at its earlier instant (00:30 UTC), so a change
// at 02:45 of the first pass (00:45 UTC) is in the next window, on the tables
// and in the calendar's list of changed codes alike.
TEST_P(DaylightSaving, AWindowEndingInTheRepeatedHourIsReadAsItsEarlierInstant) {
    const ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    SuiteFixture f(GetParam());
    const ScopedAuditMargin none(0);
    f.seed("Skills", {{"skll", "SK1"}, {"clrt", "OLD"}});
    f.local().Execute("INSERT INTO tsmdm140 (emno, ccal, upd_flag) VALUES ('E1', 'CAL', 0)");
    ASSERT_TRUE(f.copy("tsmdm130", 1).complete);
    ASSERT_TRUE(f.copy("tcccp030", 1).complete);
    const DateTime repeated = DateTime::fromParts(2026, 10, 25, 2, 30, 0);
    for (const char* table : {"tsmdm130", "tcccp030"})
        f.local().Execute("UPDATE tstables SET lutm = ? WHERE tablename = ?", {Variant(repeated), Variant(table)});

    const std::int64_t firstPass = DateTime::fromParts(2026, 10, 25, 0, 45, 0).seconds();
    changeSkillAt(f, "SK1", "NEW", firstPass);
    const std::string today = DateTime::now().date().format("yyyy/mm/dd");
    f.seed("Calendars", {{"ccal", "CAL"},
                         {"ract", "WORK"},
                         {"stdt", today},
                         {"sttm", std::int16_t{800}},
                         {"endt", today},
                         {"entm", std::int16_t{1200}},
                         {"ustm", DateTime::now().date()}});
    f.store().markCalendarChanged(kCompany, "CAL", firstPass);

    const Outcome skills = f.copy("tsmdm130", 2);
    ASSERT_TRUE(skills.complete) << skills.message;
    EXPECT_EQ(f.value("SELECT clrt FROM tsmdm130 WHERE skll = 'SK1'"), "NEW");
    const Outcome calendars = f.copy("tcccp030", 2);
    ASSERT_TRUE(calendars.complete) << calendars.message;
    EXPECT_EQ(f.value("SELECT COUNT(*) FROM tcccp030 WHERE ccal = 'CAL'"), "1");
}

// Spring: a changed-only copy just after the clock jumped an hour forward,
// with an audit margin reaching back before the jump, stores the settled
// instant's local time, not one an hour ahead; the change made meanwhile
// arrives with the next copy.
TEST_P(DaylightSaving, ACopyJustAfterTheClockJumpsForwardStoresNoTimeAhead) {
    const ScopedZone zone(zoneThatSprangForward(5));
    SuiteFixture f(GetParam());
    f.seed("Skills", {{"skll", "SK1"}, {"clrt", "OLD"}});
    {
        const ScopedAuditMargin none(0);
        ASSERT_TRUE(f.copy("tsmdm130", 1).complete);
    }
    const std::int64_t start = DateTime::utcNow().seconds();
    f.local().Execute("UPDATE tstables SET lutm = ? WHERE tablename = 'tsmdm130'",
                      {Variant(DateTime::fromUtc(DateTime::fromSeconds(start - 600)))});
    changeSkillAt(f, "SK1", "NEW", start - 2);
    {
        const ScopedAuditMargin minute(60);
        const Outcome early = f.copy("tsmdm130", 2);
        ASSERT_TRUE(early.complete) << early.message;
        EXPECT_EQ(f.value("SELECT clrt FROM tsmdm130 WHERE skll = 'SK1'"), "OLD");
        const std::optional<DateTime> stored = DateTime::parse(lutmOf(f, "tsmdm130"));
        ASSERT_TRUE(stored);
        EXPECT_LE(stored->toUtc().seconds(), DateTime::utcNow().seconds() - 60) << lutmOf(f, "tsmdm130");
        EXPECT_GE(stored->toUtc().seconds(), start - 61) << lutmOf(f, "tsmdm130");
    }
    const ScopedAuditMargin none(0);
    const Outcome later = f.copy("tsmdm130", 2);
    ASSERT_TRUE(later.complete) << later.message;
    EXPECT_EQ(f.value("SELECT clrt FROM tsmdm130 WHERE skll = 'SK1'"), "NEW");
}

// A last update time left an hour ahead by an earlier version (a copy just
// after the clock jumped forward, whose window really ended a minute ago):
// the change made since that copy's real end must still arrive, not only
// those after the first copy that takes the time back.
TEST_P(DaylightSaving, ATimeLeftAheadByAnEarlierCopyLosesNoChangeMadeSinceThatCopy) {
    SuiteFixture f(GetParam());
    const ScopedAuditMargin none(0);
    f.seed("Skills", {{"skll", "SK1"}, {"clrt", "OLD"}});
    ASSERT_TRUE(f.copy("tsmdm130", 1).complete);
    const std::int64_t start = DateTime::utcNow().seconds();
    // The earlier copy read up to start - 60 and stored that time an hour ahead.
    f.local().Execute("UPDATE tstables SET lutm = ? WHERE tablename = 'tsmdm130'",
                      {Variant(DateTime::fromUtc(DateTime::fromSeconds(start - 60 + 3600)))});
    changeSkillAt(f, "SK1", "NEW", start - 30);
    for (int copy = 0; copy < 2; ++copy) {
        const Outcome changed = f.copy("tsmdm130", 2);
        ASSERT_TRUE(changed.complete) << changed.message;
    }
    EXPECT_EQ(f.value("SELECT clrt FROM tsmdm130 WHERE skll = 'SK1'"), "NEW") << lutmOf(f, "tsmdm130");
    // The first copy takes the time back and says so; the second finds it in order.
    const std::string log = f.logText("tsmdm130");
    const std::string said = "lies after this copy's settled time";
    const std::size_t first = log.find(said);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(said, first + 1), std::string::npos) << log;
}

// The clock set back after a copy, by minutes or by hours: the stored last
// update time lies ahead of the next copy's settled time by less than the
// clock went back, and the changes made since bear times before both (a
// deletion before the insertion it undid). That copy is made as a full copy,
// once, so the table ends as a fresh full copy leaves it, and the next
// changed-only copy keeps it so.
TEST_P(DaylightSaving, AClockSetBackLosesNoChangeMadeAfterIt) {
    const ScopedAuditMargin none(0);
    struct SetBack {
        const char* name;
        std::int64_t lutmAhead;  // of now, as the earlier copy left it
        std::int64_t changedAgo;  // by the clock set back
    };
    for (const SetBack& c : {SetBack{"two hours, copied 80 min later", 40 * 60, 70 * 60},
                             SetBack{"ten minutes, copied 8 min later", 2 * 60, 5 * 60},
                             SetBack{"nine hours, copied 3 h later", 6 * 3600, 150 * 60}}) {
        SCOPED_TRACE(c.name);
        SuiteFixture f(GetParam());
        f.seed("Skills", {{"skll", "SK1"}, {"clrt", "OLD"}});
        f.seed("Skills", {{"skll", "SK3"}, {"clrt", "GONE"}});
        const std::int64_t now = DateTime::utcNow().seconds();
        // Written before the clock went back, within the earlier copy's window.
        f.store().insert("Skills", kCompany, {{"skll", "SK4"}, {"clrt", "EARLIER"}}, now + c.lutmAhead - 30);
        ASSERT_TRUE(f.copy("tsmdm130", 1).complete);
        f.local().Execute("UPDATE tstables SET lutm = ? WHERE tablename = 'tsmdm130'",
                          {Variant(DateTime::fromUtc(DateTime::fromSeconds(now + c.lutmAhead)))});
        const std::int64_t changed = now - c.changedAgo;
        changeSkillAt(f, "SK1", "NEW", changed);
        f.store().insert("Skills", kCompany, {{"skll", "SK2"}, {"clrt", "ADDED"}}, changed + 1);
        f.store().remove("Skills", kCompany, {{"skll", "SK3"}}, changed + 2);
        f.store().remove("Skills", kCompany, {{"skll", "SK4"}}, changed + 3);

        const std::string rows = "SELECT skll, clrt FROM tsmdm130 ORDER BY skll";
        const Rows expected{{"SK1", "NEW"}, {"SK2", "ADDED"}};
        for (int copy = 0; copy < 2; ++copy) {
            const Outcome changedOnly = f.copy("tsmdm130", 2);
            ASSERT_TRUE(changedOnly.complete) << changedOnly.message;
            EXPECT_EQ(f.rows(rows), expected) << copy;
        }
        const std::string log = f.logText("tsmdm130");
        const std::string said = "lies after this copy's settled time";
        const std::size_t first = log.find(said);
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_NE(log.find("a full copy is made in place of the changed-only copy", first), std::string::npos)
            << log;
        EXPECT_EQ(log.find(said, first + 1), std::string::npos) << log;
        ASSERT_TRUE(f.copy("tsmdm130", 1).complete);
        EXPECT_EQ(f.rows(rows), expected);
    }
}

SYNC_INSTANTIATE_ENGINES(DaylightSaving);

}  // namespace
}  // namespace suitetest
