#pragma once

#include <cstdint>
#include <string>

namespace automation {

// A fixed-point number with four decimal places (the money type): exact for
// prices and amounts, so that rounding them to cents is decimal, not binary.
class Decimal {
public:
    static constexpr std::int64_t Scale = 10000;

    constexpr Decimal() = default;
    static constexpr Decimal fromUnits(std::int64_t units) { return Decimal(units); }
    // How a value between two neighbours at the wanted places is rounded: an
    // exact half to the even neighbour, or away from zero (as an operator
    // rounds an amount by hand). Anything beyond a half goes up either way.
    enum class Rounding { HalfEven, HalfAwayFromZero };
    // The double's shortest decimal text rounded once at `places` (0 to 4):
    // 12.345 stays 12.345 and does not become 12.3449999; 2.125 at two places
    // is an exact half (2.12), 2.12500001 is above it (2.13); a number too
    // small for the places is 0. Overflow (6) beyond 9.2e14 or not finite.
    static Decimal fromDouble(double value, int places = 4, Rounding rounding = Rounding::HalfEven);

    std::int64_t units() const { return m_units; }
    double toDouble() const { return static_cast<double>(m_units) / Scale; }
    // At the given number of places (0 to 4), by default half to even:
    // 2.125 -> 2.12, 2.135 -> 2.14.
    Decimal round(int places, Rounding rounding = Rounding::HalfEven) const;
    std::string toText() const;  // shortest: "12.34", "-0.5", "3"

    friend constexpr auto operator<=>(const Decimal&, const Decimal&) = default;

private:
    constexpr explicit Decimal(std::int64_t units) : m_units(units) {}
    std::int64_t m_units = 0;
};

}  // namespace automation
