#include "common/automation/Decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/automation/Error.h"

namespace automation {

namespace {

// Rounds a non-negative integer `value` divided by `divisor` half to even.
std::int64_t divideHalfEven(std::int64_t value, std::int64_t divisor) {
    const bool negative = value < 0;
    std::int64_t magnitude = negative ? -value : value;
    std::int64_t quotient = magnitude / divisor;
    const std::int64_t remainder = magnitude % divisor;
    if (remainder * 2 > divisor || (remainder * 2 == divisor && quotient % 2 == 1))
        ++quotient;
    return negative ? -quotient : quotient;
}

}  // namespace

Decimal Decimal::fromDouble(double value) {
    if (!std::isfinite(value) || std::fabs(value) > 9.2e14)
        raise(ErrorNumber::Overflow, "Decimal", "Overflow");
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string_view text(buf, static_cast<size_t>(end - buf));
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);

    std::int64_t units = 0;
    for (char c : whole)
        units = units * 10 + (c - '0');
    // Keep five fraction digits plus a sticky flag for anything beyond them, so
    // that half-to-even sees an exact tie only when the text really is one.
    std::int64_t extended = units;
    for (size_t i = 0; i < 5; ++i)
        extended = extended * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    bool sticky = false;
    for (size_t i = 5; i < fraction.size(); ++i)
        sticky |= fraction[i] != '0';
    std::int64_t result = extended / 10;
    const int lastDigit = static_cast<int>(extended % 10);
    if (lastDigit > 5 || (lastDigit == 5 && (sticky || result % 2 == 1)))
        ++result;
    return Decimal(negative ? -result : result);
}

Decimal Decimal::round(int places) const {
    if (places >= 4)
        return *this;
    std::int64_t divisor = 1;
    for (int i = places; i < 4; ++i)
        divisor *= 10;
    return Decimal(divideHalfEven(m_units, divisor) * divisor);
}

std::string Decimal::toText() const {
    const bool negative = m_units < 0;
    const std::int64_t magnitude = negative ? -m_units : m_units;
    std::string text = std::to_string(magnitude / Scale);
    std::int64_t fraction = magnitude % Scale;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction + Scale).substr(1);
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        text += "." + digits;
    }
    return negative ? "-" + text : text;
}

}  // namespace automation
