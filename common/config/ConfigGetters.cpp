/*
 * Turns the text values of ConfigData into typed settings. Two parsers differ: leadingWholeNumber
 * reads only the leading numeric part through Val, while wholeNumber needs the whole text to
 * convert and gives nothing otherwise. numberList applies wholeNumber to each comma-separated
 * part. Each getter picks a parser and a range and falls back to 0 or a default.
 */
#include "common/config/ConfigGetters.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "common/automation/Error.h"
#include "common/automation/Variant.h"

namespace config {

namespace {

using automation::Variant;

// The leading numeric part, rounded half to even, or 0 outside 32 bits.
std::int32_t leadingWholeNumber(const std::string& text) {
    try {
        // A number outside 32 bits makes CLng raise, and the catch turns that into 0.
        return automation::CLng(Variant(automation::Val(text)));
    } catch (const automation::Error&) {
        return 0;
    }
}

// The whole text as a number rounded half to even; nothing when it is no
// number or does not fit T.
template <class T>
std::optional<T> wholeNumber(std::string_view text) {
    try {
        // The whole string must convert, or Variant raises; nearbyint in the default rounding mode
        // goes to the nearest even, so "2.5" gives 2.
        const double rounded = std::nearbyint(Variant(std::string(text)).toDouble());
        // Written as a negated conjunction so that NaN, which fails every comparison, is rejected
        // too.
        if (!(rounded >= std::numeric_limits<T>::min() && rounded <= std::numeric_limits<T>::max()))
            return std::nullopt;
        return static_cast<T>(rounded);
    } catch (const automation::Error&) {
        return std::nullopt;
    }
}

// Splits at "," and keeps the first `N` parts that pass `accept`; other
// entries stay 0.
template <std::size_t N, class Accept>
std::array<std::int16_t, N> numberList(const std::string& value, Accept accept) {
    std::array<std::int16_t, N> entries{};
    std::string_view rest = automation::trimBlanks(value);
    if (rest.empty())
        return entries;
    // At most N parts are read and later ones ignored; a rejected part leaves its entry 0 without
    // shifting the rest, e.g. "10,x,30" with N 6 gives 10,0,30,0,0,0.
    for (std::size_t i = 0; i < N; ++i) {
        const auto comma = rest.find(',');
        const std::optional<std::int16_t> number = wholeNumber<std::int16_t>(rest.substr(0, comma));
        if (number && accept(*number))
            entries[i] = *number;
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return entries;
}

// Rounds first, so "1.4" counts as on while "0.5" rounds to 0 and counts as off.
bool isOne(const std::string& flag) { return std::nearbyint(automation::Val(flag)) == 1.0; }

}  // namespace

DBConfig GetDBConfig(const ConfigData& data) {
    // savepass and autologin keep their numeric value; "2" gives 2 here while IsSavePasswordOn
    // reports off.
    return {
        .platform = leadingWholeNumber(data.ldbp),
        .dsn = data.dsn,
        .user = data.user,
        .password = data.password,
        .savepass = leadingWholeNumber(data.savepass),
        .autologin = leadingWholeNumber(data.autologin),
        .database = data.database,
        .busComponent = data.huxbuscomponent,
        .logDirectory = data.logdirectory,
    };
}

std::int32_t GetPaneRatio(const ConfigData& data) {
    const std::optional<std::int32_t> ratio = wholeNumber<std::int32_t>(data.paneratio);
    // E.g. "95.5" rounds to 96, outside the range, giving 40; "abc" also gives 40.
    return ratio && *ratio >= 5 && *ratio <= 95 ? *ratio : kDefaultPaneRatio;
}

std::array<std::int16_t, 4> GetScreenPosition(const ConfigData& data) {
    return numberList<4>(data.screen, [](std::int16_t n) { return n > 0; });
}

std::array<std::int16_t, 6> GetGridCols(const ConfigData& data) {
    return numberList<6>(data.gridcols, [](std::int16_t n) { return n > 0 && n < 100; });
}

bool IsAutoSyncOn(const ConfigData& data) { return isOne(data.timer); }
bool IsSerialSyncOn(const ConfigData& data) { return isOne(data.tablequeuetimer); }
bool IsSavePasswordOn(const ConfigData& data) { return isOne(data.savepass); }
bool IsAutoLoginOn(const ConfigData& data) { return isOne(data.autologin); }

}  // namespace config
