/*
 * Represents a local wall-clock time as a signed count of seconds since 1970-01-01 00:00:00, with
 * no time zone attached. Conversions between that count and calendar fields go through day-count
 * arithmetic that is exact for negative values too. Only `now`, `fromUtc` and `toUtc` consult the
 * system time zone (localtime_r and mktime). Text comes in through `parse` and goes out through
 * `toText` and `format`, and `parse` rejects dates that do not exist.
 */
#include "common/automation/DateTime.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace automation {

namespace {

// Division that rounds toward negative infinity. For example, -1/12 gives 0 - 1 = -1, where plain
// C++ division would give 0.
std::int64_t floorDivide(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Howard Hinnant's civil-date algorithms: exact over the whole proleptic calendar.
void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    // Shifts the count so that each computed year starts on 1 March. That puts the leap day at the
    // end of the shifted year, and the January/February correction happens on the year line below.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// Reads at most `maxDigits` leading digits and consumes them. It fails without consuming anything
// if no digit is there. Nine digits always fit in an int.
bool readInt(std::string_view& text, int& value, size_t maxDigits) {
    size_t n = 0;
    while (n < text.size() && n < maxDigits && text[n] >= '0' && text[n] <= '9')
        ++n;
    if (n == 0)
        return false;
    std::from_chars(text.data(), text.data() + n, value);
    text.remove_prefix(n);
    return true;
}

// Consumes exactly one character, and only if it is among `allowed`.
bool readSeparator(std::string_view& text, std::string_view allowed) {
    if (text.empty() || allowed.find(text.front()) == std::string_view::npos)
        return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // January and February count as months 11 and 12 of the previous year, mirroring
    // civilFromDays.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

DateTime DateTime::fromParts(int year, int month, int day, int hour, int minute, int second) {
    // Months carry into years first; days, hours, minutes and seconds are then
    // plain offsets from the first of the (normalized) month.
    std::int64_t monthIndex = static_cast<std::int64_t>(year) * 12 + (month - 1);
    // For example, year 2024 with month 13 gives index 24300, so y is 2025 and m is 1. Month 0
    // gives index 24287, which is December 2023.
    const std::int64_t y = floorDivide(monthIndex, 12);
    const unsigned m = static_cast<unsigned>(monthIndex - y * 12 + 1);
    // Day 0 therefore lands on the last day of the previous month, and day 32 rolls into the
    // following month.
    const std::int64_t days = daysFromCivil(y, m, 1) + (day - 1);
    return DateTime(days * 86400 + static_cast<std::int64_t>(hour) * 3600 + static_cast<std::int64_t>(minute) * 60 + second);
}

DateTime DateTime::fromParts(const Parts& p) {
    return fromParts(p.year, p.month, p.day, p.hour, p.minute, p.second);
}

DateTime::Parts DateTime::parts() const {
    Parts p;
    // Floor division keeps `rest` within 0..86399 even before 1970, so the hour, minute and second
    // are never negative.
    const std::int64_t days = floorDiv(m_seconds, 86400);
    std::int64_t rest = m_seconds - days * 86400;
    civilFromDays(days, p.year, p.month, p.day);
    p.hour = static_cast<int>(rest / 3600);
    p.minute = static_cast<int>(rest % 3600 / 60);
    p.second = static_cast<int>(rest % 60);
    return p;
}

int DateTime::weekday() const {
    const std::int64_t days = floorDiv(m_seconds, 86400);
    // 1970-01-01 was a Thursday (5 when Sunday is 1).
    return static_cast<int>(((days + 4) % 7 + 7) % 7) + 1;
}

DateTime DateTime::now() {
    // The precise clock, not time(): time() reads a coarse clock that can lag
    // a few milliseconds, enough to put a change stamped by another process
    // just before a second boundary after a window end taken here.
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&t, &local);
    return fromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::tm DateTime::toTm() const {
    const Parts p = parts();
    std::tm fields{};
    fields.tm_year = p.year - 1900;
    fields.tm_mon = p.month - 1;
    fields.tm_mday = p.day;
    fields.tm_hour = p.hour;
    fields.tm_min = p.minute;
    fields.tm_sec = p.second;
    fields.tm_wday = weekday() - 1;
    // Left at -1 so that mktime decides whether daylight time applies, unless the caller overrides
    // it as toUtc does.
    fields.tm_isdst = -1;
    return fields;
}

namespace {

// Compares only the calendar and clock fields, ignoring the weekday, the day of the year and the
// DST flag that mktime fills in.
bool sameFields(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

}  // namespace

// mktime alone picks one of two instants of a repeated local time by a guess
// of its own; both readings are tried, standard and daylight, and the earlier
// one that shows these fields wins.
DateTime DateTime::toUtc() const {
    const std::tm wanted = toTm();
    std::optional<std::time_t> shown, any;
    for (const int dst : {1, 0}) {
        std::tm fields = wanted;
        fields.tm_isdst = dst;
        const std::time_t t = std::mktime(&fields);
        std::tm back{};
        // -1 is also a real instant (the last second of 1969 UTC).
        if (!localtime_r(&t, &back) || (t == static_cast<std::time_t>(-1) && !sameFields(back, wanted)))
            continue;
        if (sameFields(back, wanted) && (!shown || t < *shown))
            shown = t;
        if (!any || t < *any)
            any = t;
    }
    // For a local time inside a spring-forward gap, no reading shows the wanted fields, so the
    // earliest normalized instant is used. If mktime fails for both readings, the value comes back
    // unchanged.
    if (const std::optional<std::time_t> t = shown ? shown : any)
        return DateTime(static_cast<std::int64_t>(*t));
    return *this;
}

DateTime DateTime::utcNow() {
    return DateTime(static_cast<std::int64_t>(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())));
}

DateTime DateTime::fromUtc(const DateTime& utc) {
    const std::time_t t = static_cast<std::time_t>(utc.seconds());
    std::tm local{};
    localtime_r(&t, &local);
    return fromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

int DateTime::utcOffsetMinutes() const {
    // The result is negative east of UTC. For example, at UTC+2 the UTC instant is 7200 seconds
    // lower, giving -120.
    return static_cast<int>((toUtc().seconds() - m_seconds) / 60);
}

// Written digit by digit: every date a copy writes to a text column passes here.
std::string DateTime::toText() const {
    const Parts p = parts();
    // Years outside 0..9999 do not fit the four-digit template, so they fall back to format, whose
    // %04d widens as needed.
    if (p.year < 0 || p.year > 9999)
        return format("yyyy-mm-dd hh:nn:ss");
    std::string text = "0000-00-00 00:00:00";
    const auto put = [&text](std::size_t at, int value, int digits) {
        // Writes digits from the rightmost position leftward, so any leading positions keep their
        // template zeros.
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, p.year, 4);
    put(5, p.month, 2);
    put(8, p.day, 2);
    put(11, p.hour, 2);
    put(14, p.minute, 2);
    put(17, p.second, 2);
    return text;
}

std::string DateTime::format(std::string_view pattern) const {
    const Parts p = parts();
    std::string out;
    char buf[16];
    for (size_t i = 0; i < pattern.size();) {
        auto starts = [&](std::string_view token) { return pattern.substr(i, token.size()) == token; };
        // Tokens are lowercase and matched at each position; "nn" means minutes. Any other
        // character, including a lone "y" or "m", is copied unchanged.
        if (starts("yyyy")) {
            std::snprintf(buf, sizeof buf, "%04d", p.year);
            out += buf;
            i += 4;
        } else if (starts("mm") || starts("dd") || starts("hh") || starts("nn") || starts("ss")) {
            const char c = pattern[i];
            const int v = c == 'm' ? p.month : c == 'd' ? p.day : c == 'h' ? p.hour : c == 'n' ? p.minute : p.second;
            std::snprintf(buf, sizeof buf, "%02d", v);
            out += buf;
            i += 2;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

std::optional<DateTime> DateTime::parse(std::string_view text) {
    // Only spaces are trimmed, not tabs or newlines.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    Parts p;
    // A year may have more than four digits (10000-01-01), as PostgreSQL writes it.
    if (!readInt(text, p.year, 9) || !readSeparator(text, "-/") || !readInt(text, p.month, 2) ||
        !readSeparator(text, "-/") || !readInt(text, p.day, 2))
        return std::nullopt;
    // The time part is optional, but once it starts it needs hours and minutes. Seconds are
    // optional, and fractional digits are skipped without being stored. Any trailing text rejects
    // the whole input.
    if (!text.empty()) {
        if (!readSeparator(text, " T") || !readInt(text, p.hour, 2) || !readSeparator(text, ":") ||
            !readInt(text, p.minute, 2))
            return std::nullopt;
        if (readSeparator(text, ":") && !readInt(text, p.second, 2))
            return std::nullopt;
        if (readSeparator(text, ".")) {
            while (!text.empty() && text.front() >= '0' && text.front() <= '9')
                text.remove_prefix(1);
        }
        if (!text.empty())
            return std::nullopt;
    }
    // This accepts 23:59:59 as the maximum time, and rejects leap seconds such as :60.
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31 || p.hour > 23 || p.minute > 59 || p.second > 59)
        return std::nullopt;
    const DateTime result = fromParts(p);
    // fromParts normalizes an overflowing day, so 31 April comes back as 1 May. The day then
    // differs from the input and the date is rejected.
    if (result.parts().day != p.day)  // 31 April and the like
        return std::nullopt;
    return result;
}

}  // namespace automation
