/*
 * Checks db::ColumnType and db::fitToColumn against tables of cases, each run under SCOPED_TRACE
 * so that a failure names its row. ColumnType::fromCatalog turns a driver's catalog answer into a
 * kind, a length and a scale, plus the declaration a refusal quotes. The catalog answer is a type
 * name, an ODBC data type, a size and digits. fitToColumn then takes a Variant and a ColumnType
 * and returns a FittedValue. Its refusal, change and replaced fields tell whether the value was
 * refused, whether it was altered, and whether fitted.value stands in its place. keyKeptAsItIs
 * compares a key before and after fitting, and erpValueText gives the text a log names a key by.
 */
#include <gtest/gtest.h>
#include <sqlext.h>

#include <limits>
#include <string>

#include "common/automation/DateTime.h"
#include "common/automation/Decimal.h"
#include "common/db/ColumnFit.h"

namespace {

using automation::DateTime;
using automation::Decimal;
using automation::Variant;
using db::ColumnType;
using Kind = db::ColumnType::Kind;

// The catalog's answers of both drivers for the same declared types.
TEST(ColumnFit, TypesReadTheSameFromEitherDriversCatalog) {
    // The first four fields are the inputs, as a catalog reports them. kind, length, scale and
    // declared are what fromCatalog must give back. Length and scale stay 0 where the kind has
    // none, as for integers, floats, TEXT and Other.
    struct Case {
        const char* name;
        SQLSMALLINT dataType;
        long size, digits;
        Kind kind;
        int length, scale;
        const char* declared;  // as a refusal names it
    } cases[] = {
        // SQLite's driver: the name as declared, the sizes muddled.
        {"NUMERIC(15,2)", SQL_DOUBLE, 2, 10, Kind::Exact, 15, 2, "NUMERIC(15,2), at most 13 digits before the point"},
        {"VARCHAR(100)", SQL_VARCHAR, 100, 10, Kind::Text, 100, 0, "VARCHAR(100)"},
        {"SMALLINT", SQL_SMALLINT, 5, 10, Kind::Int16, 0, 0, "SMALLINT, -32768 to 32767"},
        {"TINYINT", SQL_TINYINT, 3, 10, Kind::Int16, 0, 0, "SMALLINT, -32768 to 32767"},
        {"INTEGER", SQL_INTEGER, 9, 10, Kind::Int32, 0, 0, "INTEGER, -2147483648 to 2147483647"},
        {"DOUBLE PRECISION", SQL_DOUBLE, 53, 10, Kind::Float, 0, 0, "DOUBLE PRECISION, finite numbers only"},
        {"TIMESTAMP", SQL_TYPE_TIMESTAMP, 3, 10, Kind::Other, 0, 0, "TIMESTAMP"},
        {"TEXT", SQL_LONGVARCHAR, 0, 10, Kind::Text, 0, 0, "TEXT"},
        // psqlODBC: its own type names and true sizes.
        {"numeric", SQL_NUMERIC, 15, 4, Kind::Exact, 15, 4, "NUMERIC(15,4), at most 11 digits before the point"},
        {"varchar", SQL_VARCHAR, 100, -1, Kind::Text, 100, 0, "VARCHAR(100)"},
        {"int2", SQL_SMALLINT, 5, 0, Kind::Int16, 0, 0, "SMALLINT, -32768 to 32767"},
        {"int4", SQL_INTEGER, 10, 0, Kind::Int32, 0, 0, "INTEGER, -2147483648 to 2147483647"},
        {"int8", SQL_BIGINT, 19, 0, Kind::Int64, 0, 0, "BIGINT, -9223372036854775808 to 9223372036854775807"},
        {"float8", SQL_FLOAT, 17, 0, Kind::Float, 0, 0, "DOUBLE PRECISION, finite numbers only"},
        {"bpchar", SQL_CHAR, 3, -1, Kind::Text, 3, 0, "VARCHAR(3)"},
        {"text", SQL_LONGVARCHAR, 8190, -1, Kind::Text, 0, 0, "TEXT"},
        {"timestamp", SQL_TYPE_TIMESTAMP, 26, 6, Kind::Other, 0, 0, "timestamp"},
        {"interval", SQL_VARCHAR, 255, 6, Kind::Other, 0, 0, "interval"},
        {"INT", SQL_INTEGER, 9, 10, Kind::Int32, 0, 0, "INTEGER, -2147483648 to 2147483647"},
    };
    // In the rows the type name wins over the reported data type and sizes. NUMERIC(15,2),
    // reported as SQL_DOUBLE with size 2 and digits 10, still yields Exact with the 15 and 2 its
    // declaration names. psqlODBC's interval, reported as SQL_VARCHAR, yields Other.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ColumnType type = ColumnType::fromCatalog(c.name, c.dataType, c.size, c.digits);
        EXPECT_EQ(type.kind, c.kind);
        EXPECT_EQ(type.length, c.length);
        EXPECT_EQ(type.scale, c.scale);
        // declared() puts names into one form: TINYINT reads as SMALLINT, bpchar of size 3 as
        // VARCHAR(3), int8 as BIGINT. Other keeps the catalog's name as written, so timestamp
        // stays lowercase. For Exact it adds the room before the point, which is length minus
        // scale: 15 - 4 = 11 for numeric(15,4). TEXT shows no length.
        EXPECT_EQ(type.declared(), c.declared);
    }
}

// Builds a ColumnType without a catalog, in field order kind, length, scale and declared name.
// Length and scale default to 0.
ColumnType typeOf(Kind kind, int length = 0, int scale = 0) { return {kind, length, scale, "T"}; }

// Gives a Variant as its type name and text, or "<null>". One string then checks both the type a
// value is stored as and its digits.
std::string shown(const Variant& value) {
    return value.isNull() ? "<null>" : value.typeName() + " " + value.toString();
}

// Numbers at the limits of each kind of column: kept, made the column's own
// value, or refused.
TEST(ColumnFit, NumbersAtTheLimitsOfEachColumnType) {
    const double inf = std::numeric_limits<double>::infinity();
    // stored is what the column ends up holding, in shown() form. It is fitted.value when the fit
    // replaced the value, and the given value otherwise. nullptr marks a refusal.
    struct Case {
        ColumnType type;
        Variant given;
        const char* stored;  // nullptr: refused
    } cases[] = {
        {typeOf(Kind::Int16), std::int32_t{32767}, "Long 32767"},
        {typeOf(Kind::Int16), std::int32_t{-32768}, "Long -32768"},
        {typeOf(Kind::Int16), std::int32_t{32768}, nullptr},
        {typeOf(Kind::Int16), std::int32_t{-32769}, nullptr},
        {typeOf(Kind::Int16), 32767.4, "Integer 32767"},
        {typeOf(Kind::Int16), 32767.5, nullptr},
        {typeOf(Kind::Int16), 2.5, "Integer 2"},
        {typeOf(Kind::Int16), -0.0, "Integer 0"},
        {typeOf(Kind::Int16), true, "Boolean True"},
        {typeOf(Kind::Int32), std::int32_t{2147483647}, "Long 2147483647"},
        {typeOf(Kind::Int32), 2147483648.0, nullptr},
        {typeOf(Kind::Int32), -2147483648.0, "Long -2147483648"},
        {typeOf(Kind::Int32), inf, nullptr},
        {typeOf(Kind::Int64), 9007199254740992.0, "Double 9007199254740992"},
        {typeOf(Kind::Int64), 1e19, nullptr},
        {typeOf(Kind::Exact, 15, 4), 99999999999.9999, "Decimal 99999999999.9999"},
        {typeOf(Kind::Exact, 15, 4), 99999999999.99995, nullptr},
        {typeOf(Kind::Exact, 15, 4), -99999999999.9999, "Decimal -99999999999.9999"},
        {typeOf(Kind::Exact, 15, 2), 1e-300, "Decimal 0"},
        {typeOf(Kind::Exact, 15, 2), -5e-324, "Decimal 0"},
        {typeOf(Kind::Exact, 15, 2), 219.295, "Decimal 219.3"},
        {typeOf(Kind::Exact, 15, 2), 0.125, "Decimal 0.13"},
        {typeOf(Kind::Exact, 15, 2), -0.125, "Decimal -0.13"},
        {typeOf(Kind::Exact, 15, 2), 0.12499999999, "Decimal 0.12"},
        {typeOf(Kind::Exact, 15, 2), Variant(Decimal::fromUnits(21250)), "Decimal 2.13"},
        {typeOf(Kind::Exact, 15, 2), std::int32_t{7}, "Decimal 7"},
        {typeOf(Kind::Exact, 15, 2), 1e300, nullptr},
        {typeOf(Kind::Exact, 15, 2), std::numeric_limits<double>::quiet_NaN(), nullptr},
        {typeOf(Kind::Float), -0.0, "Double 0"},
        {typeOf(Kind::Float), 5e-324, "Double 5e-324"},
        {typeOf(Kind::Float), 1.7976931348623157e308, "Double 1.7976931348623157e+308"},
        {typeOf(Kind::Float), -inf, nullptr},
        {typeOf(Kind::Float), Variant::null(), "<null>"},
        {typeOf(Kind::Other), 1e300, "Double 1e+300"},
        // A date PostgreSQL's driver reads back as another one is refused.
        {typeOf(Kind::Other), DateTime::fromParts(9999, 12, 31, 23, 59, 59), "Date 9999-12-31 23:59:59"},
        {typeOf(Kind::Other), DateTime::fromParts(10000, 1, 1), nullptr},
        {typeOf(Kind::Text, 30), DateTime::fromParts(10000, 1, 1), nullptr},
    };
    // Int16 keeps an in-range int32 as it is (Long 32767) but replaces a double by a rounded
    // Integer. The rows expect halves to go to the even neighbour: 2.5 becomes 2. By the same rule
    // 32767.5 becomes 32768, which is past the range and so refused, while 32767.4 fits.
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.given) + " into kind " + std::to_string(static_cast<int>(c.type.kind)));
        // Exact(15,4) allows 11 digits before the point. 99999999999.9999 fits, but
        // 99999999999.99995 rounds up to 100000000000.0000, which has twelve digits, and is
        // refused. At scale 2 the rows expect halves to round away from zero: 0.125 to 0.13 and
        // -0.125 to -0.13. Values too small to show, such as 1e-300 or -5e-324, become 0.
        const db::FittedValue fitted = db::fitToColumn(c.given, c.type);
        // A refused row only needs some refusal text; its wording is not checked here.
        if (!c.stored) {
            EXPECT_NE(fitted.refusal, "");
            continue;
        }
        // Every accepted row in this table expects an empty change, the rounded ones included.
        EXPECT_EQ(fitted.refusal, "");
        EXPECT_EQ(fitted.change, "");
        // When nothing was replaced, the given value is what the column stores. So a Long stays a
        // Long in an Int16 column, and 1e300 stays a Double in an Other column.
        EXPECT_EQ(shown(fitted.replaced ? fitted.value : c.given), c.stored);
    }
}

// Texts are made holdable by every engine, by character, never mid-character.
TEST(ColumnFit, TextsAreMadeHoldableAndCutAtACharacter) {
    // U+FFFD in UTF-8, the character that replaces each rejected byte and each NUL.
    const std::string fffd = "\xEF\xBF\xBD";
    // length is the column's limit in characters, and 0 means no limit. change is the exact
    // report; with two changes it joins them with a comma, the replacement first and the cut
    // second. The NUL row gives std::string an explicit length of 3, since a char pointer alone
    // would end at the NUL.
    struct Case {
        std::string given;
        int length;
        std::string stored;
        const char* change;
    } cases[] = {
        {"plain", 5, "plain", ""},
        {"", 5, "", ""},
        {std::string("a\0b", 3), 5, "a" + fffd + "b", "NUL characters replaced by U+FFFD"},
        {"\xC0\xAF", 5, fffd + fffd, "bytes that are not UTF-8 replaced by U+FFFD"},       // overlong '/'
        {"\xED\xA0\x80", 5, fffd + fffd + fffd, "bytes that are not UTF-8 replaced by U+FFFD"},  // a surrogate
        {"\xF4\x90\x80\x80", 9, fffd + fffd + fffd + fffd, "bytes that are not UTF-8 replaced by U+FFFD"},
        {"\xF0\x9F\x99\x82 ok", 4, "\xF0\x9F\x99\x82 ok", ""},
        {"\xF0\x9F\x99\x82 ok", 2, "\xF0\x9F\x99\x82 ", "cut to its column's 2 characters"},
        {"abcdef", 3, "abc", "cut to its column's 3 characters"},
        {"a\xFF" "bcdef", 3, "a" + fffd + "b", "bytes that are not UTF-8 replaced by U+FFFD, cut to its column's 3 characters"},
        {"long text", 0, "long text", ""},
    };
    // Each rejected byte gets its own replacement: the rejected two-, three- and four-byte
    // sequences give two, three and four U+FFFD. In the next two rows the four leading bytes count
    // as one character. So a 4-character column keeps all seven bytes, and a 2-character column
    // keeps those four plus the space. "a\xFF" and "bcdef" are separate literals because a hex
    // escape would otherwise take the letters b to f as more hex digits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const db::FittedValue fitted = db::fitToColumn(Variant(c.given), typeOf(Kind::Text, c.length));
        // Where nothing was replaced, the given text is what is stored, and change must then be
        // empty too.
        EXPECT_EQ(fitted.replaced ? fitted.value.toString() : c.given, c.stored);
        EXPECT_EQ(fitted.change, c.change);
    }
}

// A key is kept only as the ERP holds it: the fitted value of a key names
// the ERP's key in the log as the ERP holds it, and it is kept only where the
// column holds it unchanged.
TEST(ColumnFit, AKeyIsKeptOnlyWhereItsColumnHoldsItAsItIs) {
    // erp is the key as the ERP holds it. kept says whether the column holds it unchanged. named
    // is the text erpValueText must return for it.
    struct Case {
        ColumnType type;
        Variant erp;
        bool kept;
        const char* named;  // as the log names the ERP's key
    } cases[] = {
        {typeOf(Kind::Text, 4), Variant("K1"), true, "'K1'"},
        {typeOf(Kind::Text, 4), Variant("ABCD"), true, "'ABCD'"},
        {typeOf(Kind::Text, 4), Variant("ABCDE"), false, "'ABCDE'"},
        {typeOf(Kind::Text, 4), Variant("K\xFF" "1"), false, "'K\\xFF1'"},
        {typeOf(Kind::Text, 4), Variant(std::string("K\0" "1", 3)), false, "'K\\x001'"},
        {typeOf(Kind::Text, 4), Variant("K\xEF\xBF\xBD" "1"), true, "'K\xEF\xBF\xBD" "1'"},
        {typeOf(Kind::Exact, 15, 2), Variant(Decimal::fromUnits(21200)), true, "2.12"},
        {typeOf(Kind::Exact, 15, 2), 2.12, true, "2.12"},
        {typeOf(Kind::Exact, 15, 2), 0.005, false, "0.005"},
        {typeOf(Kind::Exact, 15, 2), 1e-300, false, "1e-300"},
        {typeOf(Kind::Exact, 15, 2), 0.1 + 0.2, false, "0.30000000000000004"},
        {typeOf(Kind::Int16), 2.5, false, "2.5"},
        {typeOf(Kind::Int16), std::int32_t{7}, true, "7"},
        {typeOf(Kind::Float), -0.0, true, "0"},
        {typeOf(Kind::Text, 4), Variant::null(), true, "Null"},
    };
    // Texts are named in quotes, with non-UTF-8 bytes and NUL written as \xHH. A U+FFFD already in
    // the key is a real character, so that key is kept; its literal is split for the same
    // hex-escape reason as above. Numbers are named unquoted in their shortest form. 0.1 + 0.2
    // shows as 0.30000000000000004 and is not kept, since a scale-2 column holds 0.30. 2.12 as a
    // double is kept because it equals the Decimal 2.12. A null key counts as kept and is named
    // Null.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const db::FittedValue fitted = db::fitToColumn(c.erp, c.type);
        // The second argument is what the column would store: the fitted value when fitting
        // replaced the key, the key itself otherwise. So an unreplaced Int16 7 is compared with
        // itself.
        EXPECT_EQ(db::keyKeptAsItIs(c.erp, fitted.replaced ? fitted.value : c.erp), c.kept);
        EXPECT_EQ(db::erpValueText(c.erp), c.named);
    }
}

}  // namespace
