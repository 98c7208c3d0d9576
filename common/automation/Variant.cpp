#include "common/automation/Variant.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/automation/Error.h"
#include "common/automation/Object.h"

namespace automation {

namespace {

constexpr const char* kSource = "Variant";
// Days between the OLE date origin (1899-12-30) and 1970-01-01.
constexpr double kOleEpochDays = 25569.0;

// No-return, so a switch case that calls one of these helpers never falls into the next case.
[[noreturn]] void typeMismatch() { raise(ErrorNumber::TypeMismatch, kSource, "Type mismatch"); }
[[noreturn]] void overflow() { raise(ErrorNumber::Overflow, kSource, "Overflow"); }
[[noreturn]] void invalidUseOfNull() { raise(ErrorNumber::InvalidUseOfNull, kSource, "Invalid use of Null"); }

// A whole text as a number: blanks around it, sign, digits, one point, exponent.
bool parseNumber(std::string_view text, double& out) {
    text = trimBlanks(text);
    if (text.empty())
        return false;
    // from_chars rejects a leading '+', so one is removed here; tabs are not trimmed, so "\t1"
    // fails.
    if (text.front() == '+')
        text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

double roundHalfEvenToWhole(double value) {
    return std::nearbyint(value);  // the default rounding mode is to nearest, ties to even
}

template <class T>
T checkedWhole(double value) {
    const double rounded = roundHalfEvenToWhole(value);
    // The range is checked on the rounded value: 32767.4 gives 32767, while 32767.5 rounds to the
    // even 32768 and raises Overflow.
    if (!std::isfinite(rounded) || rounded < static_cast<double>(std::numeric_limits<T>::min()) ||
        rounded > static_cast<double>(std::numeric_limits<T>::max()))
        overflow();
    return static_cast<T>(rounded);
}

}  // namespace

bool Variant::isNumeric() const {
    // Boolean counts as a number here; Date and String do not.
    switch (type()) {
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Double:
    case VarType::Decimal:
        return true;
    default:
        return false;
    }
}

std::string Variant::typeName() const {
    // Indexed by the variant's alternative, so this order must match VarType and the member's type
    // list.
    static const char* const names[] = {"Empty", "Null", "Boolean", "Integer", "Long", "Double",
                                        "Decimal", "Date", "String", "Object", "Variant()"};
    return names[m_value.index()];
}

bool Variant::toBool() const {
    switch (type()) {
    case VarType::Empty: return false;
    case VarType::Null: invalidUseOfNull();
    case VarType::Boolean: return std::get<bool>(m_value);
    // "True" or "False" in any case after trimming blanks, else any number, where nonzero means
    // True; " yes" raises 13.
    case VarType::String: {
        const std::string_view text = trimBlanks(std::get<std::string>(m_value));
        if (equalsIgnoreCase(text, "True"))
            return true;
        if (equalsIgnoreCase(text, "False"))
            return false;
        double number = 0;
        if (!parseNumber(text, number))
            typeMismatch();
        return number != 0;
    }
    case VarType::Object:
    case VarType::Array:
        typeMismatch();
    default: return toDouble() != 0;
    }
}

double Variant::toDouble() const {
    switch (type()) {
    case VarType::Empty: return 0;
    case VarType::Null: invalidUseOfNull();
    // True is -1, the runtime's value for it.
    case VarType::Boolean: return std::get<bool>(m_value) ? -1 : 0;
    case VarType::Integer: return std::get<std::int16_t>(m_value);
    case VarType::Long: return std::get<std::int32_t>(m_value);
    case VarType::Double: return std::get<double>(m_value);
    case VarType::Decimal: return std::get<Decimal>(m_value).toDouble();
    // OLE day number: 1970-01-01 12:00 is 43200 / 86400 + 25569 = 25569.5.
    case VarType::Date: return static_cast<double>(std::get<DateTime>(m_value).seconds()) / 86400.0 + kOleEpochDays;
    case VarType::String: {
        double number = 0;
        if (!parseNumber(std::get<std::string>(m_value), number))
            typeMismatch();
        return number;
    }
    default: typeMismatch();
    }
}

std::int16_t Variant::toInt16() const {
    if (type() == VarType::Integer)
        return std::get<std::int16_t>(m_value);
    // Only an Integer skips the double route; a Long of 40000 raises Overflow.
    return checkedWhole<std::int16_t>(toDouble());
}

std::int32_t Variant::toInt32() const {
    switch (type()) {
    case VarType::Integer: return std::get<std::int16_t>(m_value);
    case VarType::Long: return std::get<std::int32_t>(m_value);
    default: return checkedWhole<std::int32_t>(toDouble());
    }
}

std::int64_t Variant::toInt64() const {
    switch (type()) {
    case VarType::Integer: return std::get<std::int16_t>(m_value);
    case VarType::Long: return std::get<std::int32_t>(m_value);
    default: return checkedWhole<std::int64_t>(toDouble());
    }
}

Decimal Variant::toDecimal() const {
    if (type() == VarType::Decimal)
        return std::get<Decimal>(m_value);
    // Four places, half to even; a value beyond 9.2e14 raises Overflow from Decimal.
    return Decimal::fromDouble(toDouble());
}

DateTime Variant::toDate() const {
    switch (type()) {
    case VarType::Null: invalidUseOfNull();
    case VarType::Date: return std::get<DateTime>(m_value);
    case VarType::String: {
        // Text is read only by DateTime::parse and never taken as a day number; anything parse
        // rejects raises 13.
        if (auto date = DateTime::parse(std::get<std::string>(m_value)))
            return *date;
        typeMismatch();
    }
    case VarType::Object:
    case VarType::Array:
        typeMismatch();
    default: {
        // Empty and numbers are OLE day numbers: Empty gives 1899-12-30 00:00 and 25569.5 gives
        // 1970-01-01 12:00; llround takes the nearest second.
        const double days = toDouble() - kOleEpochDays;
        return DateTime::fromSeconds(static_cast<std::int64_t>(std::llround(days * 86400.0)));
    }
    }
}

std::string Variant::toString() const {
    switch (type()) {
    case VarType::Empty: return {};
    case VarType::Null: invalidUseOfNull();
    case VarType::Boolean: return std::get<bool>(m_value) ? "True" : "False";
    case VarType::Integer: return std::to_string(std::get<std::int16_t>(m_value));
    case VarType::Long: return std::to_string(std::get<std::int32_t>(m_value));
    // No leading blank here, unlike numberToText.
    case VarType::Double: return doubleToText(std::get<double>(m_value));
    case VarType::Decimal: return std::get<Decimal>(m_value).toText();
    case VarType::Date: return std::get<DateTime>(m_value).toText();
    case VarType::String: return std::get<std::string>(m_value);
    default: typeMismatch();
    }
}

ObjectPtr Variant::toObject() const {
    // Nothing is an Object holding a null pointer and passes here; requireObject turns it into 91.
    if (type() != VarType::Object)
        raise(ErrorNumber::ObjectRequired, kSource, "Object required");
    return std::get<ObjectPtr>(m_value);
}

const Variant::Array& Variant::array() const {
    if (type() != VarType::Array)
        typeMismatch();
    // The array is shared: copies of a Variant point at the same vector, so a change made through
    // the non-const overload shows in every copy.
    return *std::get<std::shared_ptr<Array>>(m_value);
}

Variant::Array& Variant::array() {
    if (type() != VarType::Array)
        typeMismatch();
    return *std::get<std::shared_ptr<Array>>(m_value);
}

bool operator==(const Variant& a, const Variant& b) {
    // Arrays compare element by element; other values need the same alternative and value, so
    // Integer 1 differs from Long 1 and objects compare by pointer.
    if (a.type() == VarType::Array && b.type() == VarType::Array)
        return a.array() == b.array();
    return a.m_value == b.m_value;
}

double Val(std::string_view text) {
    // Blanks, tabs and line feeds are skipped anywhere ("1 2" reads 12).
    std::string compact;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            compact += c;
    // Trace: " -1 2.5e3x" compacts to "-12.5e3x"; the sign, digits "12", fraction ".5" and
    // exponent "e3" are taken and the "x" is left, giving -12500.
    size_t i = 0;
    if (i < compact.size() && (compact[i] == '+' || compact[i] == '-'))
        ++i;
    const size_t digitsStart = i;
    while (i < compact.size() && std::isdigit(static_cast<unsigned char>(compact[i])))
        ++i;
    if (i < compact.size() && compact[i] == '.') {
        ++i;
        while (i < compact.size() && std::isdigit(static_cast<unsigned char>(compact[i])))
            ++i;
    }
    // No digit before or after the point ("", "-", ".") gives 0.
    if (i == digitsStart || (i == digitsStart + 1 && compact[digitsStart] == '.'))
        return 0;
    if (i < compact.size() && (compact[i] == 'e' || compact[i] == 'E')) {
        size_t j = i + 1;
        if (j < compact.size() && (compact[j] == '+' || compact[j] == '-'))
            ++j;
        const size_t expDigits = j;
        while (j < compact.size() && std::isdigit(static_cast<unsigned char>(compact[j])))
            ++j;
        // An exponent mark with no digits after it is left out: "3e" reads 3.
        if (j > expDigits)
            i = j;
    }
    std::string_view number(compact.data(), i);
    // from_chars takes no '+', so it is dropped; '-' stays.
    if (!number.empty() && number.front() == '+')
        number.remove_prefix(1);
    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    return value;
}

// Digits only after an optional sign: " -12 " is true, "1.5" and "1e3" are false.
bool IsNumeric(std::string_view text) {
    text = trimBlanks(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool IsNumeric(const Variant& v) {
    if (v.isNumeric())
        return true;
    if (v.type() == VarType::String)
        return IsNumeric(std::string_view(v.toString()));
    return false;
}

std::string doubleToText(double value) {
    // Catches -0.0 too, so it prints "0" and not "-0".
    if (value == 0)
        return "0";
    char buf[64];
    // Shortest round-trip form, fixed or scientific, whichever is shorter: 1e20 gives "1e+20".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, end);
}

std::string numberToText(double value) {
    const std::string text = doubleToText(value);
    // -0.0 compares as >= 0 and gets the blank: " 0".
    return value >= 0 ? " " + text : text;
}

std::string numberToText(std::int64_t value) {
    return value >= 0 ? " " + std::to_string(value) : std::to_string(value);
}

double roundHalfEven(double value, int places) {
    // Goes through Decimal, so places are clamped to 0..4 and a value above 9.2e14 raises
    // Overflow.
    return Decimal::fromDouble(value, places).toDouble();
}

// Only character 32 is removed, here from the front and in trimRightBlanks from the back.
std::string_view trimLeftBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return text;
}

std::string_view trimRightBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

std::string_view trimBlanks(std::string_view text) { return trimRightBlanks(trimLeftBlanks(text)); }

// Changes ASCII letters only; other bytes, such as those of UTF-8 text, are kept.
std::string toUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string toLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    // Different lengths mean unequal; folding A-Z matches CaseInsensitiveHash, which the maps rely
    // on.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace automation
