#include "common/erp/FieldCodec.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string>

#include "common/automation/Error.h"
#include "common/erp/ErpErrors.h"
#include "common/erp/JavaDate.h"
#include "common/erp/KeyOrder.h"
#include "common/erp/SqliteStatement.h"

namespace erp {

using automation::DateTime;
using automation::Variant;

namespace {

bool isNumber(const Variant& value) {
    switch (value.type()) {
    case automation::VarType::Integer:
    case automation::VarType::Long:
    case automation::VarType::Double:
    case automation::VarType::Decimal: return true;
    default: return false;
    }
}

// A number bound of a text key (the audit query's 0 of a code) counts as the
// empty text, the lowest text, not as the digits that would exclude codes
// beginning with a blank or punctuation.
std::string textBound(const Variant& bound) {
    return isNumber(bound) ? std::string() : bound.toString();
}

// Where a bound first holds a character of code 127 or above: up to there it
// compares alike in byte order and in keyTextOrder.
std::size_t firstAtOrAbove127(std::string_view bound) {
    std::size_t length = 0;
    while (length < bound.size() && static_cast<unsigned char>(bound[length]) < 0x7f)
        ++length;
    return length;
}

double boundAsNumber(const Variant& bound) {
    // Audit parameters carry numeric bounds as texts such as "0000" or "999.99".
    if (bound.type() == automation::VarType::String)
        return automation::Val(bound.toString());
    return bound.toDouble();
}

}  // namespace

Variant FieldCodec::defaultValue(FieldType type) {
    switch (type) {
    case FieldType::Text:
    case FieldType::DateText:
    case FieldType::DateTimeText: return Variant(std::string());
    case FieldType::Int16: return Variant(std::int16_t(0));
    case FieldType::Int32: return Variant(std::int32_t(0));
    case FieldType::YesNo: return Variant(std::int32_t(2));
    case FieldType::Double: return Variant(0.0);
    case FieldType::JavaDate: return Variant(DateTime::fromParts(1900, 1, 1));
    }
    return {};
}

Variant FieldCodec::normalize(FieldType type, const Variant& value) {
    if (value.isEmpty())
        return defaultValue(type);
    switch (type) {
    case FieldType::Text: return Variant(value.toString());
    case FieldType::DateText: return Variant(toDateText(value));
    case FieldType::DateTimeText:
        if (value.type() == automation::VarType::Date)
            return Variant(value.toDate().format("yyyy-mm-dd hh:nn:ss"));
        return Variant(value.toString());
    case FieldType::Int16: return Variant(value.toInt16());
    case FieldType::Int32:
    case FieldType::YesNo: return Variant(value.toInt32());
    case FieldType::Double: return Variant(value.toDouble());
    case FieldType::JavaDate: return Variant(toLocalDateTime(value));
    }
    return value;
}

void FieldCodec::bind(SqliteStatement& statement, int index, FieldType type, const Variant& normalized) {
    switch (type) {
    case FieldType::Text:
    case FieldType::DateText:
    case FieldType::DateTimeText: statement.bind(index, std::string_view(normalized.toString())); break;
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::YesNo: statement.bind(index, static_cast<std::int64_t>(normalized.toInt32())); break;
    case FieldType::Double: statement.bind(index, normalized.toDouble()); break;
    case FieldType::JavaDate: statement.bind(index, normalized.toDate().seconds()); break;
    }
}

namespace {

template <class T>
T storedWhole(const SqliteStatement& statement, int column, const FieldDescriptor& field) {
    const std::int64_t value = statement.int64(column);
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
        raiseErp(ErpError::StoreFailure, "Store",
                 "The store holds " + std::to_string(value) + " in the field " + std::string(field.code) + ", a " +
                     std::to_string(sizeof(T) * 8) + "-bit number from " +
                     std::to_string(std::numeric_limits<T>::min()) + " to " +
                     std::to_string(std::numeric_limits<T>::max()) + "; correct or remove that record");
    return static_cast<T>(value);
}

}  // namespace

Variant FieldCodec::read(const SqliteStatement& statement, int column, const FieldDescriptor& field) {
    switch (field.type) {
    case FieldType::Text:
    case FieldType::DateText:
    case FieldType::DateTimeText: return Variant(statement.text(column));
    case FieldType::Int16: return Variant(storedWhole<std::int16_t>(statement, column, field));
    case FieldType::Int32:
    case FieldType::YesNo: return Variant(storedWhole<std::int32_t>(statement, column, field));
    case FieldType::Double: return Variant(statement.real(column));
    case FieldType::JavaDate: return Variant(DateTime::fromSeconds(statement.int64(column)));
    }
    return {};
}

void FieldCodec::bindBound(SqliteStatement& statement, int index, FieldType type, const Variant& bound) {
    switch (type) {
    case FieldType::Text:
    case FieldType::DateTimeText:
        statement.bind(index, std::string_view(textBound(bound)));
        break;
    case FieldType::DateText: statement.bind(index, std::string_view(toDateText(bound))); break;
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::YesNo:
    case FieldType::Double: statement.bind(index, boundAsNumber(bound)); break;
    case FieldType::JavaDate: statement.bind(index, toLocalDateTime(bound).seconds()); break;
    }
}

int FieldCodec::compareBound(FieldType type, const Variant& normalized, const Variant& bound) {
    auto sign = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    switch (type) {
    case FieldType::Text:
    case FieldType::DateTimeText:
        return keyTextOrder(normalized.toString(), textBound(bound));
    case FieldType::DateText: return sign(normalized.toString(), toDateText(bound));
    case FieldType::JavaDate: return sign(normalized.toDate().seconds(), toLocalDateTime(bound).seconds());
    default: return sign(normalized.toDouble(), boundAsNumber(bound));
    }
}

int FieldCodec::keyTextOrder(std::string_view key, std::string_view bound) { return erp::keyOrder(key, bound); }

// A text that lies at or above `from` by keyTextOrder but below it in byte
// order differs from it first where it holds code 127 and `from` a character
// above it, so no earlier than `from`'s first character of code 127 or above:
// it begins with what precedes that character, then code 127 or more. A floor
// that far in keeps a bound that begins beyond ASCII from seeking the whole
// table.
std::string FieldCodec::seekFloor(const Variant& from) {
    const std::string bound = textBound(from);
    const std::size_t plain = firstAtOrAbove127(bound);
    if (plain == bound.size())
        return bound;
    return bound.substr(0, plain) + '\x7f';
}

// A text at or below `to` by keyTextOrder, where `to` holds no character of
// code 127, holds none where it first differs from it either, so it lies at or
// below it in byte order too: the ceiling is the next text after it. Otherwise
// it starts with what precedes `to`'s first character of code 127, or lies
// below that: so it lies below that prefix with its last character raised by
// one.
std::optional<std::string> FieldCodec::seekCeiling(const Variant& to) {
    const std::string bound = textBound(to);
    const std::size_t del = bound.find('\x7f');
    if (del == std::string::npos)
        return bound + '\0';
    std::string prefix = bound.substr(0, del);
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xff)
        prefix.pop_back();
    if (prefix.empty())
        return std::nullopt;
    prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
}

bool FieldCodec::boundsMeet(FieldType type, const Variant& from, const Variant& to) {
    switch (type) {
    case FieldType::Text:
    case FieldType::DateTimeText: return textBound(from) == textBound(to);
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::YesNo:
    case FieldType::Double: return boundAsNumber(from) == boundAsNumber(to);
    default: return false;
    }
}

DateTime FieldCodec::toLocalDateTime(const Variant& value) {
    if (value.isObject()) {
        const auto date = std::dynamic_pointer_cast<JavaDate>(value.toObject());
        if (!date)
            raiseErp(ErpError::BadArguments, "ERP middleware", "A java.util.Date object was expected");
        return date->dateTime();
    }
    return value.toDate();
}

std::int64_t FieldCodec::toUtcSeconds(const Variant& value) {
    if (value.isObject())
        if (const auto date = std::dynamic_pointer_cast<JavaDate>(value.toObject()))
            return date->epochSeconds();
    return JavaDate::fromLocal(toLocalDateTime(value))->epochSeconds();
}

std::string FieldCodec::toDateText(const Variant& value) {
    if (value.type() != automation::VarType::String)
        return toLocalDateTime(value).format("yyyy/mm/dd");
    const std::string text = value.toString();
    int parts[3] = {0, 0, 0};
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        const auto [next, ec] = std::from_chars(cursor, end, parts[i]);
        if (ec != std::errc() || (i < 2 && (next == end || (*next != '-' && *next != '/'))))
            raiseErp(ErpError::BadArguments, "ERP middleware", "Not a date: '" + text + "'");
        cursor = i < 2 ? next + 1 : next;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d", parts[0], parts[1], parts[2]);
    return buffer;
}

std::string FieldCodec::display(FieldType type, const Variant& normalized) {
    if (type == FieldType::JavaDate)
        return normalized.toDate().toText();
    return normalized.toString();
}

}  // namespace erp
