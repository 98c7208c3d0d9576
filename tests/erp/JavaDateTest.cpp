/*
 * Checks that the Java-style date object follows java.util.Date arithmetic. Setters normalise
 * out-of-range values by carrying them into the neighbouring fields, and getters count years from
 * 1900 and months from 0. A new date reads the current clock and keeps its milliseconds through
 * setters, and the time zone offset is the number of minutes to add to local time to reach UTC.
 * Every test runs under a fixture that registers the middleware and pins TZ, so local conversions
 * don't depend on the machine's zone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/erp/JavaDate.h"
#include "common/erp/Middleware.h"

using automation::DateTime;
using automation::Variant;

namespace {

// Runs the tests of a suite in a fixed time zone, restoring the one before.
class JavaDateZone : public ::testing::Test {
protected:
    // setenv alone leaves the C library's cached zone in place; tzset rereads TZ so later
    // local-time conversions use the new zone, which lets a test switch zones midway.
    void useZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    void SetUp() override {
        // Registered before each test, since the clock test creates its date by name through
        // automation::GetObject rather than through JavaDate.
        erp::registerMiddleware();
        // getenv points into the environment that setenv may overwrite, so the value is copied
        // into a string before useZone runs.
        const char* previous = std::getenv("TZ");
        // nullopt records that TZ was unset, so TearDown removes it instead of leaving it set to
        // an empty zone.
        m_previous = previous ? std::optional<std::string>(previous) : std::nullopt;
        useZone("UTC");
    }
    void TearDown() override {
        if (m_previous)
            setenv("TZ", m_previous->c_str(), 1);
        else
            unsetenv("TZ");
        // Without this tzset the restored TZ would not reach the library's cached zone, and later
        // tests in the process would still see UTC or Berlin.
        tzset();
    }
    std::optional<std::string> m_previous;
};

}  // namespace

using JavaDateRules = JavaDateZone;

// setDate 0 in June gives the last day of May, and setMonth 12 gives January of the next year.
// setmonth 1 on 31 January asks for 31 February, which is 3 March in a non-leap year. setYear adds
// 1900, so -1 gives 1899. Both setmonth and setMonth appear, so either spelling must reach the
// same setter.
TEST_F(JavaDateRules, SettersCarryOverflowIntoTheNextFieldAsJavaDoes) {
    struct Case {
        DateTime start;
        const char* setter;
        std::int32_t value;
        DateTime expected;
    } cases[] = {
        {DateTime::fromParts(2026, 4, 15), "setDate", 31, DateTime::fromParts(2026, 5, 1)},  // 30-day month
        {DateTime::fromParts(2025, 2, 10), "setDate", 29, DateTime::fromParts(2025, 3, 1)},  // no 29 February
        {DateTime::fromParts(2024, 2, 10), "setDate", 29, DateTime::fromParts(2024, 2, 29)},
        {DateTime::fromParts(2026, 6, 15), "setDate", 0, DateTime::fromParts(2026, 5, 31)},
        {DateTime::fromParts(2026, 6, 15), "setmonth", 12, DateTime::fromParts(2027, 1, 15)},
        {DateTime::fromParts(2026, 6, 15), "setMonth", -1, DateTime::fromParts(2025, 12, 15)},
        {DateTime::fromParts(2026, 1, 31), "setmonth", 1, DateTime::fromParts(2026, 3, 3)},  // 31 February
        {DateTime::fromParts(2026, 6, 15), "setYear", 70, DateTime::fromParts(1970, 6, 15)},
        {DateTime::fromParts(2026, 6, 15), "setYear", -1, DateTime::fromParts(1899, 6, 15)},
        {DateTime::fromParts(2026, 6, 15, 10), "setSeconds", -1, DateTime::fromParts(2026, 6, 15, 9, 59, 59)},
        {DateTime::fromParts(2026, 12, 31, 23, 59), "setSeconds", 60, DateTime::fromParts(2027, 1, 1)},
        {DateTime::fromParts(2026, 6, 15, 10), "setMinutes", 105, DateTime::fromParts(2026, 6, 15, 11, 45)},
        {DateTime::fromParts(2026, 6, 15, 10), "setMinutes", -30, DateTime::fromParts(2026, 6, 15, 9, 30)},
        {DateTime::fromParts(2026, 6, 15, 10), "setHours", 24, DateTime::fromParts(2026, 6, 16)},
    };
    for (const Case& c : cases) {
        const auto date = erp::JavaDate::fromLocal(c.start);
        date->call(c.setter, c.value);
        // The streamed start, setter and value name the failing row, since the loop shares one
        // expectation.
        EXPECT_EQ(date->dateTime().toText(), c.expected.toText()) << c.start.toText() << " " << c.setter << " " << c.value;
    }
}

TEST_F(JavaDateRules, GettersCountYearsFrom1900AndMonthsFrom0) {
    // For this date, year 2003 reads as 103 and July reads as 6.
    const auto date = erp::JavaDate::fromLocal(DateTime::fromParts(2003, 7, 4, 9, 5, 7));
    EXPECT_EQ(date->call("getYear"), Variant(std::int32_t(103)));
    EXPECT_EQ(date->call("getMonth"), Variant(std::int32_t(6)));
    EXPECT_EQ(date->call("getDate"), Variant(std::int32_t(4)));
    EXPECT_EQ(date->call("getHours"), Variant(std::int32_t(9)));
    EXPECT_EQ(date->call("getMinutes"), Variant(std::int32_t(5)));
    EXPECT_EQ(date->call("getSeconds"), Variant(std::int32_t(7)));
    const auto old = erp::JavaDate::fromLocal(DateTime::fromParts(1753, 1, 1));
    // Years before 1900 go negative: 1753 - 1900 = -147.
    EXPECT_EQ(old->call("getYear"), Variant(std::int32_t(-147)));
}

TEST_F(JavaDateRules, ANewDateHoldsTheCurrentTimeAndKeepsItsMillisecondsThroughSetters) {
    // The clock the date reads; time() reads a coarser one.
    const auto clock = [] {
        // Flooring to whole seconds matches epochSeconds, so a date made within the same second as
        // earliest or latest still lies inside the bounds.
        return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count();
    };
    const std::int64_t earliest = clock();
    const auto object = automation::GetObject("java:java.util.Date");
    const std::int64_t latest = clock();
    const auto date = std::dynamic_pointer_cast<erp::JavaDate>(object);
    ASSERT_TRUE(date);
    EXPECT_GE(date->epochSeconds(), earliest);
    EXPECT_LE(date->epochSeconds(), latest);
    // The milliseconds are taken before the setters, which change only calendar fields and must
    // leave the sub-second part alone.
    const std::int64_t millis = date->epochMillis() % 1000;
    date->call("setDate", 1);
    date->call("setmonth", 0);
    // setDate 1, setmonth 0 and setYear 70 together move the date to day 1, month 0 (January),
    // year 1900 + 70.
    date->call("setYear", 70);
    EXPECT_EQ(date->epochMillis() % 1000, millis);
    EXPECT_EQ(date->dateTime().date(), DateTime::fromParts(1970, 1, 1));
    // The value is one day in milliseconds plus 250, so in UTC it is midnight on the second day
    // with a 250 ms remainder that getTime returns unchanged.
    date->call("setTime", 86400.0 * 1000 + 250);
    EXPECT_EQ(date->call("getTime"), Variant(86400250.0));
    EXPECT_EQ(date->dateTime(), DateTime::fromParts(1970, 1, 2));
}

TEST_F(JavaDateRules, TheTimezoneOffsetIsInMinutesToAddForUtc) {
    // Berlin is ahead of UTC, so the offset is negative: -60 in winter and -120 under summer time.
    useZone("Europe/Berlin");
    struct Case {
        DateTime local;
        std::int32_t offset;
    } cases[] = {{DateTime::fromParts(2026, 1, 15, 12), -60}, {DateTime::fromParts(2026, 7, 15, 12), -120}};
    for (const Case& c : cases) {
        const auto date = erp::JavaDate::fromLocal(c.local);
        EXPECT_EQ(date->call("getTimezoneOffset"), Variant(c.offset));
        // The copy routines' UTC now: minutes plus offset, the date carries the rest.
        date->call("setMinutes", date->call("getMinutes").toInt32() + date->call("getTimezoneOffset").toInt32());
        // At 12:00 in winter, setMinutes(0 + -60) carries into the hours and gives 11:00, the UTC
        // time.
        EXPECT_EQ(date->dateTime(), c.local.addSeconds(c.offset * 60));
    }
    useZone("UTC");
    // Under UTC there is nothing to add, so the offset is 0 in any season.
    EXPECT_EQ(erp::JavaDate::fromLocal(DateTime::fromParts(2026, 7, 15))->call("getTimezoneOffset"), Variant(std::int32_t(0)));
}
