/*
 * Tests the conversion rules of automation::Variant and its helpers: whole-number conversions with
 * half-to-even rounding, Val, IsNumeric, number-to-text forms, decimal rounding, dates, and how
 * Null and Empty differ from zero and empty text. Most tests walk a table of cases, and
 * SCOPED_TRACE names the failing input.
 */
#include <gtest/gtest.h>

#include "tests/automation/ErrorNumberOf.h"
#include "common/automation/Error.h"
#include "common/automation/Variant.h"

using namespace automation;

TEST(Variant, WholeNumberConversionsRoundHalfToEvenAndRaiseOverflow) {
    struct Case {
        Variant input;
        int expectedInt16;  // 0 with expectedError set means "raises"
        int expectedError;
    } cases[] = {
        {Variant(0.5), 0, 0},      {Variant(1.5), 2, 0},         {Variant(2.5), 2, 0},
        {Variant(-2.5), -2, 0},    {Variant(-3.5), -4, 0},       {Variant(2.4999), 2, 0},
        {Variant("3.5"), 4, 0},    {Variant(" 12 "), 12, 0},     {Variant(32767.0), 32767, 0},
        {Variant(32767.5), 0, 6},  {Variant(-32768.5), -32768, 0}, {Variant(-32769.0), 0, 6},
        {Variant("abc"), 0, 13},   {Variant::null(), 0, 94},     {Variant(), 0, 0},
        {Variant(true), -1, 0},    {Variant(std::int32_t(70000)), 0, 6},
    };
    // Halves go to the even neighbour: 0.5 to 0, 2.5 to 2, -3.5 to -4. 32767.5 would round to
    // 32768, one past the 16-bit top, so it raises, while -32768.5 rounds to the even -32768 and
    // fits. Empty gives 0 and True gives -1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.typeName() + " " + (c.input.isNull() ? "Null" : c.input.toString()));
        if (c.expectedError) {
            EXPECT_EQ(errorNumberOf([&] { (void)CInt(c.input); }), c.expectedError);
        } else {
            EXPECT_EQ(CInt(c.input), c.expectedInt16);
        }
    }
    EXPECT_EQ(CLng(Variant(2147483647.0)), 2147483647);
    // 2147483647.5 rounds to the even 2147483648, one past the 32-bit top, so it raises;
    // -1000000.5 rounds to -1000000.
    EXPECT_EQ(errorNumberOf([] { (void)CLng(Variant(2147483647.5)); }), 6);
    EXPECT_EQ(CLng(Variant(-1000000.5)), -1000000);
}

TEST(Variant, ValReadsTheLeadingNumberAndIgnoresBlanks) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"", 0}, {"abc", 0}, {"42", 42}, {"  42abc", 42}, {"1 2 3", 123}, {"-7.25x", -7.25},
        {"3.", 3}, {".5", 0.5}, {"1e3", 1000}, {"1e", 1}, {"+8", 8}, {"60\r\n", 60}, {"12,5", 12},
    };
    // Val reads past blanks anywhere, so "1 2 3" gives 123. It stops at the first other character,
    // so "12,5" gives 12, and drops an exponent with no digits, so "1e" gives 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(Val(c.text), c.expected);
    }
}

TEST(Variant, IsNumericAcceptsOnlyWholeNumberText) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"12", true}, {" 12 ", true}, {"-5", true}, {"+5", true}, {"", false}, {" ", false},
        {"1.5", false}, {"1e3", false}, {"12a", false}, {"-", false}, {"1 2", false},
    };
    // Unlike Val, only an optional sign and digits pass, with blanks allowed only around them, so
    // "1 2", "1.5" and "1e3" are rejected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsNumeric(std::string_view(c.text)), c.expected);
    }
}

TEST(Variant, NumbersBecomeTextInBothForms) {
    // numberToText leaves a blank where a minus sign would go for zero and positive numbers; CStr
    // adds no such blank.
    EXPECT_EQ(numberToText(std::int64_t(5)), " 5");
    EXPECT_EQ(numberToText(std::int64_t(0)), " 0");
    EXPECT_EQ(numberToText(std::int64_t(-5)), "-5");
    EXPECT_EQ(numberToText(12.5), " 12.5");
    EXPECT_EQ(CStr(Variant(std::int32_t(17))), "17");
    EXPECT_EQ(CStr(Variant(12.34)), "12.34");
    EXPECT_EQ(CStr(Variant(0.1 + 0.2)), "0.30000000000000004");
    EXPECT_EQ(CStr(Variant(true)), "True");
    EXPECT_EQ(CStr(Variant()), "");
    EXPECT_EQ(CStr(Variant(DateTime::fromParts(2024, 2, 29, 7, 5, 9))), "2024-02-29 07:05:09");
}

TEST(Variant, DecimalRoundingIsHalfToEvenOnTheDecimalValue) {
    struct Case {
        double value;
        int places;
        double expected;
    } cases[] = {
        {12.345, 2, 12.34}, {2.125, 2, 2.12}, {2.135, 2, 2.14}, {-2.125, 2, -2.12},
        {1.005, 2, 1.0},    {0.125, 2, 0.12}, {0.375, 2, 0.38}, {99.995, 2, 100.0}, {7.0, 2, 7.0},
        {2.5, 0, 2.0},      {3.5, 0, 4.0},
        // Rounded once from the value itself: only an exact half goes to the even neighbour.
        {2.375, 2, 2.38},   {2.12500001, 2, 2.13}, {2.12499999, 2, 2.12}, {-2.12500001, 2, -2.13},
        {0.00015, 4, 0.0002}, {0.00025, 4, 0.0002}, {0.000250001, 4, 0.0003}, {219.295, 2, 219.3},
        // Too small for the places: 0, never leftover digits.
        {1e-300, 2, 0.0},   {5e-324, 4, 0.0}, {-1e-300, 2, 0.0}, {0.004, 2, 0.0}, {0.005, 2, 0.0}, {0.0051, 2, 0.01},
        {-0.0, 2, 0.0},     {123456789012.34567, 4, 123456789012.3457}, {9.2e14, 0, 9.2e14},
    };
    // The cases read each double as the decimal it is written as. 1.005 counts as an exact half
    // and goes to the even 1.00, and 99.995 reaches 100.00 by carry. At two places, 0.005 is an
    // exact half of 0.01 and goes to 0, while 0.0051 lies above it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_DOUBLE_EQ(roundHalfEven(c.value, c.places), c.expected);
    }
    EXPECT_EQ(Decimal::fromDouble(12.345).toText(), "12.345");
    EXPECT_EQ(Decimal::fromDouble(1e-300).toText(), "0");
    EXPECT_EQ(Decimal::fromDouble(-5e-324, 2).toText(), "0");
    EXPECT_EQ(Decimal::fromDouble(2.12500001, 2).toText(), "2.13");
    // With HalfAwayFromZero the same 0.125 goes up to 0.13 and its negative down to -0.13, where
    // the default gives 0.12.
    EXPECT_EQ(Decimal::fromDouble(0.125, 2, Decimal::Rounding::HalfAwayFromZero).toText(), "0.13");
    EXPECT_EQ(Decimal::fromDouble(-0.125, 2, Decimal::Rounding::HalfAwayFromZero).toText(), "-0.13");
    EXPECT_EQ(Decimal::fromDouble(0.12499999, 2, Decimal::Rounding::HalfAwayFromZero).toText(), "0.12");
    EXPECT_EQ(Decimal::fromDouble(-2.5, 0).toText(), "-2");
    EXPECT_EQ(errorNumberOf([] { (void)Decimal::fromDouble(1e300); }), 6);
}

TEST(Variant, DatesConvertFromTextAndKeepWholeSeconds) {
    const DateTime date = CDate(Variant("2038-01-19 08:44:07"));
    const DateTime::Parts p = date.parts();
    EXPECT_EQ(p.year, 2038);
    EXPECT_EQ(p.month, 1);
    EXPECT_EQ(p.day, 19);
    EXPECT_EQ(p.hour, 8);
    EXPECT_EQ(p.minute, 44);
    EXPECT_EQ(p.second, 7);
    // The fraction of a second is dropped, not rounded: .789 still gives 06.
    EXPECT_EQ(CDate(Variant("2001-02-03 04:05:06.789")).toText(), "2001-02-03 04:05:06");
    EXPECT_EQ(CDate(Variant("1899-12-31")).toText(), "1899-12-31 00:00:00");
    // Text naming a day the calendar lacks raises instead of carrying over.
    EXPECT_EQ(errorNumberOf([] { (void)CDate(Variant("2023-02-29")); }), 13);
    EXPECT_EQ(errorNumberOf([] { (void)CDate(Variant("tomorrow")); }), 13);
    // Overflowing fields carry over, as calendar arithmetic needs.
    EXPECT_EQ(DateTime::fromParts(2023, 13, 1).toText(), "2024-01-01 00:00:00");
    // Day 0 is the last day of the month before, here the 29th in a leap year. Second -1 moves
    // back into the previous day.
    EXPECT_EQ(DateTime::fromParts(2024, 3, 0).toText(), "2024-02-29 00:00:00");
    EXPECT_EQ(DateTime::fromParts(1970, 1, 1, 0, 0, -1).toText(), "1969-12-31 23:59:59");
    EXPECT_EQ(DateTime::fromParts(2026, 12, 13).weekday(), 1);  // a Sunday
}

TEST(Variant, NullAndEmptyAreDistinctFromZeroAndEmptyText) {
    EXPECT_TRUE(Variant::null().isNull());
    EXPECT_TRUE(Variant().isEmpty());
    EXPECT_FALSE(Variant::null() == Variant());
    // Equality takes the type into account, so the 16-bit and 32-bit zeros differ.
    EXPECT_FALSE(Variant(std::int16_t(0)) == Variant(std::int32_t(0)));
    EXPECT_EQ(errorNumberOf([] { (void)CStr(Variant::null()); }), 94);
    EXPECT_EQ(CDbl(Variant()), 0.0);
    // Only spaces are trimmed: the tab before the last space stays.
    EXPECT_EQ(trimBlanks("  a b \t "), "a b \t");
}
