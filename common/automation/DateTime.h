#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace automation {

// A calendar date and time of day, local wall-clock time, to the whole second.
// Stored as seconds since 1970-01-01 00:00:00 of the same (zone-less) calendar,
// so dates before 1970 and after 2038 are fine and comparisons are integer ones.
class DateTime {
public:
    struct Parts {
        int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    };

    constexpr DateTime() = default;
    static constexpr DateTime fromSeconds(std::int64_t seconds) { return DateTime(seconds); }
    // Field values out of range carry over into the next larger field (month 13
    // is January of the next year, second -1 the last second of the minute before).
    static DateTime fromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    static DateTime fromParts(const Parts& parts);
    static DateTime now();
    // The clock in UTC (seconds() is then the instant: seconds since 1970 UTC).
    static DateTime utcNow();
    static DateTime fromUtc(const DateTime& utc);

    // Reads "yyyy-mm-dd hh:mm:ss", "yyyy-mm-dd", "yyyy/m/d h:m:s" and the ODBC
    // timestamp form with a fraction (which is dropped).
    static std::optional<DateTime> parse(std::string_view text);

    std::int64_t seconds() const { return m_seconds; }
    Parts parts() const;
    int weekday() const;  // 1 Sunday .. 7 Saturday
    DateTime date() const { return DateTime(floorDiv(m_seconds, 86400) * 86400); }
    int secondsOfDay() const { return static_cast<int>(m_seconds - floorDiv(m_seconds, 86400) * 86400); }
    DateTime addSeconds(std::int64_t delta) const { return DateTime(m_seconds + delta); }
    DateTime addDays(std::int64_t days) const { return DateTime(m_seconds + days * 86400); }
    // The instant of this local time, as UTC. A local time the clock shows
    // twice (the hour repeated when daylight saving ends) gives the earlier
    // instant; one the clock skips gives the earlier of the two readings.
    DateTime toUtc() const;
    // The C library's broken-down local time (weekday set, daylight saving
    // left to mktime), for code that converts through the C time functions.
    std::tm toTm() const;
    // Minutes to add to local time to get UTC at this moment (java.util.Date's sign).
    int utcOffsetMinutes() const;

    std::string toText() const;  // "yyyy-mm-dd hh:mm:ss"
    std::string format(std::string_view pattern) const;  // yyyy mm dd hh nn ss

    friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;

private:
    constexpr explicit DateTime(std::int64_t seconds) : m_seconds(seconds) {}
    static constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
        return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
    }
    std::int64_t m_seconds = 0;
};

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);

}  // namespace automation
