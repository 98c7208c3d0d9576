#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/automation/DateTime.h"
#include "common/automation/Decimal.h"

namespace automation {

class Object;
using ObjectPtr = std::shared_ptr<Object>;

enum class VarType { Empty, Null, Boolean, Integer, Long, Double, Decimal, Date, String, Object, Array };

// The late-bound value of the system: what a field, an argument or a getter
// holds. The conversions follow the rules the programs rely on (see below).
class Variant {
public:
    using Array = std::vector<Variant>;

    Variant() = default;
    Variant(bool value) : m_value(value) {}
    Variant(std::int16_t value) : m_value(value) {}
    Variant(std::int32_t value) : m_value(value) {}
    Variant(double value) : m_value(value) {}
    Variant(Decimal value) : m_value(value) {}
    Variant(DateTime value) : m_value(value) {}
    Variant(std::string value) : m_value(std::move(value)) {}
    Variant(std::string_view value) : m_value(std::string(value)) {}
    Variant(const char* value) : m_value(std::string(value)) {}
    Variant(ObjectPtr value) : m_value(std::move(value)) {}
    Variant(Array value) : m_value(std::make_shared<Array>(std::move(value))) {}
    template <class T>
        requires std::is_base_of_v<Object, T>
    Variant(std::shared_ptr<T> value) : m_value(ObjectPtr(std::move(value))) {}

    static Variant null() { Variant v; v.m_value = NullTag{}; return v; }
    static Variant nothing() { return Variant(ObjectPtr()); }

    VarType type() const { return static_cast<VarType>(m_value.index()); }
    bool isEmpty() const { return type() == VarType::Empty; }
    bool isNull() const { return type() == VarType::Null; }
    bool isObject() const { return type() == VarType::Object; }
    bool isNothing() const { return isObject() && !std::get<ObjectPtr>(m_value); }
    bool isNumeric() const;  // holds a number type (not a text)
    std::string typeName() const;

    // CBool, CInt, CLng, CDbl, CDate, CStr. Null raises "Invalid use of Null"
    // (94), a text that is no number "Type mismatch" (13), a value outside the
    // target's range "Overflow" (6). CInt and CLng round half to even.
    bool toBool() const;
    std::int16_t toInt16() const;
    std::int32_t toInt32() const;
    std::int64_t toInt64() const;
    double toDouble() const;
    Decimal toDecimal() const;
    DateTime toDate() const;
    std::string toString() const;
    // The text held, without a copy; nullptr when the value is no text.
    const std::string* textIf() const { return std::get_if<std::string>(&m_value); }
    ObjectPtr toObject() const;  // Nothing is fine; a non-object raises 424
    const Array& array() const;
    Array& array();

    // Exact same type and value (for tests and caches, not the language's "=").
    friend bool operator==(const Variant& a, const Variant& b);

private:
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    std::variant<std::monostate, NullTag, bool, std::int16_t, std::int32_t, double, Decimal, DateTime, std::string,
                 ObjectPtr, std::shared_ptr<Array>>
        m_value;
};

using Args = std::vector<Variant>;

// The conversion functions under the names the system's routines use.
inline bool CBool(const Variant& v) { return v.toBool(); }
inline std::int16_t CInt(const Variant& v) { return v.toInt16(); }
inline std::int32_t CLng(const Variant& v) { return v.toInt32(); }
inline double CDbl(const Variant& v) { return v.toDouble(); }
inline DateTime CDate(const Variant& v) { return v.toDate(); }
inline std::string CStr(const Variant& v) { return v.toString(); }

// The leading number of a text: blanks anywhere are skipped, reading stops at
// the first other character that cannot continue the number; "" gives 0.
double Val(std::string_view text);
// A whole-number text: optional blanks, an optional sign and at least one digit.
bool IsNumeric(std::string_view text);
bool IsNumeric(const Variant& v);
// The number-to-text form: one leading blank before a number of 0 or more.
std::string numberToText(double value);
std::string numberToText(std::int64_t value);
// A double as the shortest text that reads back to it, C locale ("12.34", "3").
std::string doubleToText(double value);
// Half to even at `places` decimals, on the number's decimal text (2.125 -> 2.12).
double roundHalfEven(double value, int places);
// Trim blanks (character 32) only, as the system's Trim does; tabs stay.
std::string_view trimBlanks(std::string_view text);
std::string_view trimLeftBlanks(std::string_view text);
std::string_view trimRightBlanks(std::string_view text);
std::string toUpper(std::string_view text);
std::string toLower(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace automation
