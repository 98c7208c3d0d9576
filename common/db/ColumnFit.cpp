/*
 * Fits values to the declared type of their column and builds the log lines about values changed,
 * refused or kept as keys. fitToColumn picks a fitter by the column's kind: texts are checked by
 * sequenceLength, and whole, exact and floating-point numbers against their range and places. A
 * fitter returns an empty FittedValue when the value stays as given. fitToTable applies the
 * results to one row, noting changes and raising on a refusal.
 */
#include "common/db/ColumnFit.h"

#include <cmath>
#include <limits>

#include "common/automation/Error.h"
#include "common/db/Connection.h"

namespace db {

using automation::Decimal;
using automation::Variant;
using automation::VarType;
using Kind = ColumnType::Kind;

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes
// there are not one (stray continuation, overlong form, surrogate, beyond
// U+10FFFF, cut short).
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // The second byte's range is narrowed where the lead alone would let a bad form through: after
    // E0 it must be A0 or more (no overlong form), after ED at most 9F (no surrogate), after F0 at
    // least 90, after F4 at most 8F (nothing past U+10FFFF). Leads C0, C1 and F5 upward fall to
    // the final else.
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    // The bound is checked before any byte past the lead is read, so a sequence cut short by the
    // text's end is refused rather than read beyond.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

void addChange(std::string& changes, const std::string& change) {
    changes += (changes.empty() ? "" : ", ") + change;
}

// The common case, checked without building a copy: UTF-8 without NUL, not too long.
bool holdsAsItIs(const std::string& text, int length) {
    // Counts characters as sequences, the same way fitText does, so both agree on a text's length;
    // a length of 0 means the column sets no limit.
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++characters) {
        const std::size_t bytes = sequenceLength(text, at);
        if (bytes == 0 || text[at] == '\0')
            return false;
        at += bytes;
    }
    return length == 0 || characters <= static_cast<std::size_t>(length);
}

// Only called for a String value, so textIf yields a text. When the text needs no repair nothing
// is built; otherwise the rebuilt text always replaces the value, and the change lists each kind
// of repair made.
FittedValue fitText(const Variant& value, int length) {
    const std::string& text = *value.textIf();
    if (holdsAsItIs(text, length))
        return {};
    std::string out;
    bool nul = false, invalid = false;
    std::size_t characters = 0, at = 0;
    // Each replacement counts as one character toward the limit, and the loop stops at the limit
    // without looking further: the text a, b, byte FF into a column of 2 keeps "ab", reports only
    // the cut, and the bad byte is never reached.
    while (at < text.size() && (length == 0 || characters < static_cast<std::size_t>(length))) {
        const std::size_t bytes = sequenceLength(text, at);
        if (bytes == 0 || text[at] == '\0') {
            (bytes == 0 ? invalid : nul) = true;
            out += kReplacement;
            // Only one byte is skipped, so the bytes after a bad lead are judged again on their
            // own: a lone E2 82 becomes two U+FFFD, one per byte.
            at += 1;
        } else {
            out.append(text, at, bytes);
            at += bytes;
        }
        ++characters;
    }
    std::string change;
    if (nul)
        addChange(change, "NUL characters replaced by U+FFFD");
    if (invalid)
        addChange(change, "bytes that are not UTF-8 replaced by U+FFFD");
    // Text left over means the loop stopped at the column's limit, so the value was cut.
    if (at < text.size())
        addChange(change, "cut to its column's " + std::to_string(length) + " characters");
    return {true, Variant(std::move(out)), change, {}};
}

std::string numberText(const Variant& value) {
    return value.type() == VarType::Double ? automation::doubleToText(value.toDouble()) : value.toString();
}

FittedValue refuse(const Variant& value, const ColumnType& type) {
    return {false, {}, {}, "the number " + numberText(value) + " does not fit the column's type " + type.declared()};
}

FittedValue fitWhole(const Variant& value, const ColumnType& type) {
    const auto [low, high] = type.kind == Kind::Int16   ? std::pair<double, double>{-32768, 32767}
                             : type.kind == Kind::Int32 ? std::pair<double, double>{-2147483648.0, 2147483647.0}
                                                        : std::pair<double, double>{-9.2233720368547758e18, 9.2233720368547748e18};
    // A Boolean is stored as given and never range-checked.
    if (value.type() == VarType::Boolean)
        return {};
    const double number = value.toDouble();
    // The range is checked on the rounded number: for Int16, 32767.4 rounds to 32767 and fits,
    // while 32767.5 rounds (ties to even) to 32768 and is refused; NaN and infinities are refused
    // by isfinite.
    const double whole = std::nearbyint(number);  // to nearest, ties to even
    if (!std::isfinite(number) || whole < low || whole > high)
        return refuse(value, type);
    // Integer and Long values are whole already, so once in range they keep their own type.
    if (value.type() == VarType::Integer || value.type() == VarType::Long)
        return {};
    if (type.kind == Kind::Int16)
        return {true, Variant(static_cast<std::int16_t>(whole)), {}, {}};
    // A rounded value becomes int16 for an Int16 column, otherwise int32 when it fits, otherwise a
    // whole double: 3e9 for an Int64 column stays the double 3000000000.
    if (whole >= -2147483648.0 && whole <= 2147483647.0)
        return {true, Variant(static_cast<std::int32_t>(whole)), {}, {}};
    return {true, Variant(whole), {}, {}};
}

FittedValue fitExact(const Variant& value, const ColumnType& type) {
    // The money type holds four places; a column of more keeps the double.
    if (type.scale > 4 || value.type() == VarType::Boolean)
        return {};
    // A Decimal is rounded to the column's scale; any other number is first refused when not
    // finite or beyond 9.2e14, then converted at that scale, both half away from zero.
    Decimal exact;
    if (value.type() == VarType::Decimal) {
        exact = value.toDecimal().round(type.scale, Decimal::Rounding::HalfAwayFromZero);
    } else {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::fabs(number) > 9.2e14)
            return refuse(value, type);
        exact = Decimal::fromDouble(number, type.scale, Decimal::Rounding::HalfAwayFromZero);
    }
    // Bounds the whole digits: the loop multiplies Decimal::Scale by ten once per digit left of
    // the point, so a column of length 5 and scale 2 gives Scale times 1000, and units at or
    // beyond plus or minus that limit are refused. A column with no whole digits, or with 15 or
    // more, skips the check.
    if (type.length > type.scale && type.length - type.scale < 15) {
        std::int64_t limit = Decimal::Scale;
        for (int i = 0; i < type.length - type.scale; ++i)
            limit *= 10;
        if (exact.units() >= limit || exact.units() <= -limit)
            return refuse(value, type);
    }
    return {true, Variant(exact), {}, {}};
}

FittedValue fitFloat(const Variant& value, const ColumnType& type) {
    if (value.type() != VarType::Double)
        return {};
    const double number = value.toDouble();
    if (!std::isfinite(number))
        return refuse(value, type);
    // `number == 0` is true for -0 too, so signbit picks out the negative zero, which is stored as
    // 0.0.
    if (number == 0 && std::signbit(number))
        return {true, Variant(0.0), {}, {}};
    return {};
}

}  // namespace

// The date check comes before the kind, so such a date is refused for a column of any kind. Texts
// are fitted only when the value is a String; a column of kind Other and any non-numeric value
// pass unchanged, which leaves the switch with numbers on numeric columns only.
FittedValue fitToColumn(const Variant& value, const ColumnType& type) {
    // PostgreSQL holds such a date, but its ODBC driver reads it back as
    // another one (today's), so no engine is given one to store.
    if (value.type() == VarType::Date && value.toDate().parts().year > 9999)
        return {false, {}, {}, "the date " + value.toDate().toText() + " lies after the year 9999, which the "
                                   "database drivers cannot read back"};
    if (type.kind == Kind::Text)
        return value.type() == VarType::String ? fitText(value, type.length) : FittedValue{};
    if (type.kind == Kind::Other || !value.isNumeric())
        return {};
    switch (type.kind) {
    case Kind::Int16:
    case Kind::Int32:
    case Kind::Int64: return fitWhole(value, type);
    case Kind::Exact: return fitExact(value, type);
    case Kind::Float: return fitFloat(value, type);
    default: return {};
    }
}

// Pairs names with values up to the shorter list; Null and Empty both show as an unquoted Null,
// every other value quoted through toString.
std::string keyDescription(const std::vector<std::string>& names, const std::vector<Variant>& values) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
        text += (text.empty() ? "" : ", ") + names[i] + " = " +
                (values[i].isNull() || values[i].isEmpty() ? std::string("Null") : "'" + values[i].toString() + "'");
    return text;
}

std::string erpValueText(const Variant& value) {
    if (value.isNull() || value.isEmpty())
        return "Null";
    if (value.type() != VarType::String)
        return value.isNumeric() ? numberText(value) : value.toString();
    const std::string& text = *value.textIf();
    std::string out = "'";
    // Nothing is replaced or cut here: each byte that starts no valid sequence, and each NUL, is
    // written as \xHH, so a lone FF reads \xFF and a NUL \x00.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t bytes = sequenceLength(text, at);
        if (bytes == 0 || text[at] == '\0') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(text[at]);
            out += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0xF];
            at += 1;
        } else {
            out.append(text, at, bytes);
            at += bytes;
        }
    }
    return out + "'";
}

// Null and Empty count as one absent key and match only each other. A text matches only a text of
// the same bytes; two Decimals compare exactly, other numbers by their doubles, so Integer 5 and
// Double 5.0 match, while a Decimal 219.295 stored rounded as 219.30 does not.
bool keyKeptAsItIs(const Variant& erp, const Variant& stored) {
    if (erp.isNull() || erp.isEmpty() || stored.isNull() || stored.isEmpty())
        return (erp.isNull() || erp.isEmpty()) == (stored.isNull() || stored.isEmpty());
    if (erp.type() == VarType::String || stored.type() == VarType::String)
        return erp.type() == stored.type() && *erp.textIf() == *stored.textIf();
    if (erp.isNumeric() && stored.isNumeric()) {
        if (erp.type() == VarType::Decimal && stored.type() == VarType::Decimal)
            return erp.toDecimal() == stored.toDecimal();
        return erp.toDouble() == stored.toDouble();
    }
    return erp == stored;
}

std::string refusedKeyLine(std::string_view table, std::string_view column, std::string_view erpKey,
                           const Variant& erp, const Variant& stored) {
    return valuePlace(table, column, erpKey) + "the ERP's key " + erpValueText(erp) +
           " is not stored: its column holds it only as " + erpValueText(stored) +
           ", a key other ERP keys can become too; the record is left out on every copy";
}

std::string keysMeetLine(std::string_view table, std::string_view localKey, std::string_view erpKey,
                         std::string_view otherErpKey) {
    return "Table " + std::string(table) + ": two ERP keys met in one local key (" + std::string(localKey) +
           "): " + std::string(erpKey) + " and " + std::string(otherErpKey) + "; neither record is stored";
}

std::string roundedKeysMeetLine(std::string_view table, std::string_view localKey, std::string_view erpKey,
                                std::string_view laterErpKey) {
    return "Table " + std::string(table) + ": two ERP keys met in one local key (" + std::string(localKey) +
           "): " + std::string(erpKey) + " and " + std::string(laterErpKey) +
           "; the row holds the record of the key the ERP lists last";
}

std::string valuePlace(std::string_view table, std::string_view column, std::string_view key) {
    return "Table " + std::string(table) + ", column " + std::string(column) + ", key " + std::string(key) + ": ";
}

std::string changedValueLine(std::string_view table, std::string_view column, std::string_view key,
                             std::string_view change) {
    return valuePlace(table, column, key) + "value changed to be stored: " + std::string(change);
}

void refuseValue(std::string_view table, std::string_view column, std::string_view key, std::string_view refusal) {
    automation::raise(automation::ErrorNumber::Overflow, "Copy of " + std::string(table),
                      valuePlace(table, column, key) + std::string(refusal));
}

void fitToTable(Connection& connection, std::string_view table, const std::vector<std::string>& columns,
                automation::Args& values, std::string_view key) {
    const std::shared_ptr<const TableSchema> schema = connection.tableSchema(table);
    // Values are fitted in column order and replaced in place; a refusal raises through
    // refuseValue, which never returns, so columns after it stay as given while those before are
    // already replaced. Each change is noted before its value is swapped.
    for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) {
        FittedValue fitted = fitToColumn(values[i], schema->typeOf(columns[i]));
        if (!fitted.refusal.empty())
            refuseValue(table, columns[i], key, fitted.refusal);
        if (!fitted.change.empty())
            connection.note(automation::Error(0, "Copy of " + std::string(table),
                                              changedValueLine(table, columns[i], key, fitted.change)));
        if (fitted.replaced)
            values[i] = std::move(fitted.value);
    }
}

}  // namespace db
