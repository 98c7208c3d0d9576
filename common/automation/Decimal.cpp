#include "common/automation/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/automation/Error.h"

namespace automation {

namespace {

// Rounds `value` divided by `divisor` to a whole number; an exact half as `rounding` says.
std::int64_t divideRounded(std::int64_t value, std::int64_t divisor, Decimal::Rounding rounding) {
    const bool negative = value < 0;
    std::int64_t magnitude = negative ? -value : value;
    std::int64_t quotient = magnitude / divisor;
    const std::int64_t remainder = magnitude % divisor;
    const bool half = remainder * 2 == divisor;
    if (remainder * 2 > divisor ||
        (half && (rounding == Decimal::Rounding::HalfAwayFromZero || quotient % 2 == 1)))
        ++quotient;
    return negative ? -quotient : quotient;
}

}  // namespace

Decimal Decimal::fromDouble(double value, int places, Rounding rounding) {
    if (!std::isfinite(value) || std::fabs(value) > 9.2e14)
        raise(ErrorNumber::Overflow, "Decimal", "Overflow");
    places = std::clamp(places, 0, 4);
    // The shortest text that reads back as the same double, in scientific
    // form: at most 17 digits and an exponent, whatever the magnitude.
    char buf[48];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const std::string_view text(buf, static_cast<size_t>(end - buf));
    const size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.')
            digits += c;
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    // value = digits * 10^(exponent - digits + 1); units at `places` shift that by `places`.
    const int shift = exponent - static_cast<int>(digits.size()) + 1 + places;
    __int128 units = 0;
    if (shift >= 0) {
        for (char c : digits)
            units = units * 10 + (c - '0');
        for (int i = 0; i < shift; ++i)
            units *= 10;
    } else {
        const int kept = static_cast<int>(digits.size()) + shift;  // digits before the rounding point
        for (int i = 0; i < kept; ++i)
            units = units * 10 + (digits[static_cast<size_t>(i)] - '0');
        // The first digit dropped, and whether any digit after it is not 0.
        const int first = kept >= 0 ? digits[static_cast<size_t>(kept)] - '0' : 0;
        bool sticky = false;
        for (int i = std::max(kept + 1, 0); i < static_cast<int>(digits.size()); ++i)
            sticky |= digits[static_cast<size_t>(i)] != '0';
        const bool half = first == 5 && !sticky;
        if (first > 5 || (first == 5 && sticky) ||
            (half && (rounding == Rounding::HalfAwayFromZero || units % 2 == 1)))
            ++units;
    }
    for (int i = places; i < 4; ++i)
        units *= 10;
    const auto whole = static_cast<std::int64_t>(units);
    return Decimal(value < 0 ? -whole : whole);
}

Decimal Decimal::round(int places, Rounding rounding) const {
    if (places >= 4)
        return *this;
    std::int64_t divisor = 1;
    for (int i = places; i < 4; ++i)
        divisor *= 10;
    return Decimal(divideRounded(m_units, divisor, rounding) * divisor);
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
