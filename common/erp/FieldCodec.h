#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/automation/Variant.h"
#include "common/erp/EntityDescriptor.h"

namespace erp {

class SqliteStatement;

// How a field's value travels between callers, the store and record getters.
// In memory a record holds each field in its stored kind: text, 16/32-bit
// integer, double, or a local DateTime for Java dates.
class FieldCodec {
public:
    // The value in the field's stored kind; Empty gives the field's default.
    static automation::Variant normalize(FieldType type, const automation::Variant& value);
    // Empty text, zero, "no" (2), or an empty Java date (1 January 1900).
    static automation::Variant defaultValue(FieldType type);

    static void bind(SqliteStatement& statement, int index, FieldType type, const automation::Variant& normalized);
    // The stored value in the field's kind; a number its kind cannot hold
    // (written into the store by other means) raises StoreFailure naming the
    // field, rather than reading as another key.
    static automation::Variant read(const SqliteStatement& statement, int column, const FieldDescriptor& field);
    // A listing or audit bound for a field of this type: texts by keyTextOrder,
    // numbers as numbers, dates as local seconds.
    static void bindBound(SqliteStatement& statement, int index, FieldType type, const automation::Variant& bound);
    static int compareBound(FieldType type, const automation::Variant& normalized, const automation::Variant& bound);
    // Whether a bound of this type compares by keyTextOrder.
    static bool boundIsText(FieldType type) { return type == FieldType::Text || type == FieldType::DateTimeText; }

    // How text keys compare with text bounds: by code point (the byte order of
    // UTF-8), except that the character of code 127 ranks above every other.
    // So a bound of n such characters lies above every key of up to n
    // characters whatever its letters (keys beginning with Ö or an emoji too).
    static int keyTextOrder(std::string_view key, std::string_view bound);
    // The bounds of a byte-order range holding every text that keyTextOrder
    // places within [from, to], for the store's index to seek: the floor, and
    // the ceiling (below it), none when nothing bounds the range from above.
    static std::string seekFloor(const automation::Variant& from);
    static std::optional<std::string> seekCeiling(const automation::Variant& to);
    // Whether a range holds one value alone (a record listed by its own key),
    // so that the store seeks it as that value.
    static bool boundsMeet(FieldType type, const automation::Variant& from, const automation::Variant& to);

    // A Java date object, a date, or a date text as a local date and time.
    static automation::DateTime toLocalDateTime(const automation::Variant& value);
    // A Java date object's instant, or a local date (or date text) as an instant, in seconds since 1970 UTC.
    static std::int64_t toUtcSeconds(const automation::Variant& value);
    // A calendar date text in the stored form "yyyy/mm/dd"; reads "yyyy-mm-dd" and
    // "yyyy/m/d" and keeps days that do not exist (29 February 2038) as written.
    static std::string toDateText(const automation::Variant& value);
    // The value as text for the tool's listings.
    static std::string display(FieldType type, const automation::Variant& normalized);
};

}  // namespace erp
