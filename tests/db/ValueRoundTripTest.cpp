/*
 * Checks that values bound as parameters through the program's Connection and Statement read back
 * with the same type and value on each engine the fixture runs on. SetUp makes one table with a
 * column per kind of value, and storeAndRead inserts each value under a fresh id and selects it
 * back by that id, so the cases in the table never read each other's rows. The tests cover type
 * limits, nulls, booleans, dates past 9999, long and non-ASCII text, dates as keys, aggregate
 * columns, parameters that look like SQL, and a locale whose decimal separator is a comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "common/automation/Error.h"
#include "common/db/Statement.h"
#include "tests/support/EngineTest.h"

namespace {

using automation::DateTime;
using automation::Decimal;
using automation::Variant;
using automation::VarType;
using testsupport::EngineTest;

class ValueRoundTrip : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The table is made only when the base set-up neither failed nor skipped the test;
        // otherwise the test body does not run.
        if (HasFatalFailure() || IsSkipped())
            return;
        m_connection.Execute(
            "CREATE TABLE vals (id integer PRIMARY KEY, i16 smallint, i32 integer, dbl double precision, "
            "dec decimal(18,4), dt timestamp, txt varchar(200), flag smallint)");
    }

    Variant storeAndRead(const std::string& column, const Variant& value) {
        // Pre-increment gives the first stored value id 1; each call takes a new id, so WHERE id =
        // ? finds only the row this call wrote.
        const std::int32_t id = ++m_nextId;
        m_connection.Execute("INSERT INTO vals (id, " + column + ") VALUES (?, ?)", {id, value});
        auto select = m_connection.prepare("SELECT " + column + " FROM vals WHERE id = ?");
        select->execute({id});
        // EXPECT rather than ASSERT: a missing row records a failure, yet the call still goes on
        // to value(0) and returns it.
        EXPECT_TRUE(select->fetch());
        return select->value(0);
    }

    std::int32_t m_nextId = 0;
};

// stored is what is written and expected is what must come back; they differ only where the engine
// maps a value, such as true to a smallint 1 or an empty Variant to null.
struct RoundTripCase {
    const char* label;
    const char* column;
    Variant stored;
    Variant expected;
};

// The int32 minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit an
// int. The dec column keeps four decimal places, so fromUnits counts ten-thousandths: 123456789
// stands for 12345.6789, as 15000 stands for 1.5 below.
const RoundTripCase kRoundTrips[] = {
    {"int16", "i16", std::int16_t(-32768), std::int16_t(-32768)},
    {"int16 max", "i16", std::int16_t(32767), std::int16_t(32767)},
    {"int32", "i32", std::int32_t(-2147483647 - 1), std::int32_t(-2147483647 - 1)},
    {"int32 max", "i32", std::int32_t(2147483647), std::int32_t(2147483647)},
    {"double", "dbl", 1234.5678125, 1234.5678125},
    {"negative double", "dbl", -0.1, -0.1},
    {"decimal with places", "dec", Decimal::fromUnits(123456789), Decimal::fromUnits(123456789)},
    {"negative decimal", "dec", Decimal::fromUnits(-5), Decimal::fromUnits(-5)},
    {"date", "dt", DateTime::fromParts(2024, 2, 29, 23, 59, 58), DateTime::fromParts(2024, 2, 29, 23, 59, 58)},
    {"date before 1900", "dt", DateTime::fromParts(1899, 12, 30, 1, 2, 3), DateTime::fromParts(1899, 12, 30, 1, 2, 3)},
    {"last java date", "dt", DateTime::fromParts(2038, 1, 19, 8, 44, 7), DateTime::fromParts(2038, 1, 19, 8, 44, 7)},
    {"last second of 9999", "dt", DateTime::fromParts(9999, 12, 31, 23, 59, 59),
     DateTime::fromParts(9999, 12, 31, 23, 59, 59)},
    {"first year", "dt", DateTime::fromParts(1, 1, 1), DateTime::fromParts(1, 1, 1)},
    {"text", "txt", "plain", "plain"},
    {"empty text", "txt", "", ""},
    {"quotes", "txt", "O'Brien \"x\" ''", "O'Brien \"x\" ''"},
    {"non-ASCII", "txt", "Müller ßØ € 日本語 🙂", "Müller ßØ € 日本語 🙂"},
    {"SQL in text", "txt", "x'); DROP TABLE vals; --", "x'); DROP TABLE vals; --"},
    {"true", "flag", true, std::int16_t(1)},
    {"false", "flag", false, std::int16_t(0)},
    {"null int16", "i16", Variant::null(), Variant::null()},
    {"null int32", "i32", Variant::null(), Variant::null()},
    {"null double", "dbl", Variant::null(), Variant::null()},
    {"null decimal", "dec", Variant::null(), Variant::null()},
    {"null date", "dt", Variant::null(), Variant::null()},
    {"null text", "txt", Variant::null(), Variant::null()},
    {"empty is null", "txt", Variant(), Variant::null()},
};

TEST_P(ValueRoundTrip, EveryVariantTypeReadsBackAsStored) {
    for (const RoundTripCase& c : kRoundTrips) {
        SCOPED_TRACE(c.label);
        const Variant read = storeAndRead(c.column, c.stored);
        EXPECT_EQ(read.typeName(), c.expected.typeName());
        // Both the type name and the value must match; the failure message shows each value's
        // text.
        EXPECT_TRUE(read == c.expected) << read.toString() << " != " << c.expected.toString();
    }
}

// A date after 9999, written by something other than a copy (which refuses
// it), never reads back as another date: SQLite's text is read as it is, and
// on PostgreSQL, whose ODBC driver would give today's date for it, the read
// fails and says why.
TEST_P(ValueRoundTrip, ADateAfter9999NeverReadsBackAsAnotherDate) {
    // The date is written as literal SQL text, not as a parameter, so no DateTime conversion takes
    // place on the way in.
    m_connection.Execute("INSERT INTO vals (id, dt) VALUES (1, '10000-12-14 01:02:03')");
    auto select = m_connection.prepare("SELECT dt FROM vals WHERE id = 1");
    select->execute();
    // SQLite returns the stored text, which reads back as year 10000 with every part kept.
    if (engine() == testsupport::TestEngine::SQLite) {
        ASSERT_TRUE(select->fetch());
        EXPECT_TRUE(select->value(0) == Variant(DateTime::fromParts(10000, 12, 14, 1, 2, 3)))
            << select->value(0).toString();
        return;
    }
    // On any other engine fetch must throw an automation::Error that names the date; a fetch that
    // returns instead records the value it read as a failure.
    try {
        select->fetch();
        ADD_FAILURE() << "read as " << select->value(0).toString();
    } catch (const automation::Error& error) {
        EXPECT_NE(error.description().find("cannot read this date"), std::string::npos) << error.description();
    }
    select->closeCursor();
}

TEST_P(ValueRoundTrip, NonAsciiTextIsStoredAsCharactersNotBytes) {
    m_connection.Execute("INSERT INTO vals (id, txt) VALUES (?, ?)", {std::int32_t(1), "€ü日"});
    // length() counts characters: "€ü日" is 3 characters but 3 + 2 + 3 = 8 bytes in UTF-8, so a
    // result of 3 shows the text was stored as characters. The bound WHERE value must also match
    // the stored one.
    auto select = m_connection.prepare("SELECT length(txt) FROM vals WHERE txt = ?");
    select->execute({"€ü日"});
    ASSERT_TRUE(select->fetch());
    EXPECT_EQ(select->value(0).toInt32(), 3);
}

TEST_P(ValueRoundTrip, LongTextReadsBackWhole) {
    m_connection.Execute("CREATE TABLE notes (id integer PRIMARY KEY, body text)");
    std::string body;
    // Each line is "Zeile " plus digits, a blank, äöü in 6 bytes and a line break: 5000 × 14 +
    // 18890 digit bytes = 88890 bytes. The text goes into a text column because vals.txt holds
    // only 200.
    for (int i = 0; i < 5000; ++i)
        body += "Zeile " + std::to_string(i) + " äöü\n";
    m_connection.Execute("INSERT INTO notes (id, body) VALUES (?, ?)", {std::int32_t(1), body});
    auto select = m_connection.prepare("SELECT body FROM notes");
    select->execute();
    ASSERT_TRUE(select->fetch());
    EXPECT_EQ(select->value(0).toString(), body);
}

TEST_P(ValueRoundTrip, DateKeyFindsTheRowItWasStoredWith) {
    const DateTime when = DateTime::fromParts(1970, 1, 1, 0, 0, 0);
    m_connection.Execute("INSERT INTO vals (id, dt) VALUES (?, ?)", {std::int32_t(7), when});
    // One row updated shows the DateTime parameter matches the stored key; zero rows deleted a
    // second later shows the match is to the second.
    EXPECT_EQ(m_connection.Execute("UPDATE vals SET txt = ? WHERE dt = ?", {"hit", when}), 1);
    EXPECT_EQ(m_connection.Execute("DELETE FROM vals WHERE dt = ?", {DateTime::fromParts(1970, 1, 1, 0, 0, 1)}), 0);
}

TEST_P(ValueRoundTrip, ExpressionColumnsReadAsNumbers) {
    m_connection.Execute("INSERT INTO vals (id) VALUES (1)");
    m_connection.Execute("INSERT INTO vals (id) VALUES (2)");
    auto select = m_connection.prepare("SELECT count(id), max(id) FROM vals");
    select->execute();
    ASSERT_TRUE(select->fetch());
    EXPECT_EQ(select->value(0).toInt32(), 2);
    // count() must come back as a number, not as its text.
    EXPECT_TRUE(select->value(0).isNumeric());
    EXPECT_EQ(select->value(1).toInt32(), 2);
}

TEST_P(ValueRoundTrip, ParametersAreNeverPartOfTheStatementText) {
    // The value is bound, so it is only compared against txt: nothing is updated and the one row
    // stays.
    const std::string hostile = "'; DELETE FROM vals; --";
    m_connection.Execute("INSERT INTO vals (id, txt) VALUES (?, ?)", {std::int32_t(1), "keep"});
    EXPECT_EQ(m_connection.Execute("UPDATE vals SET txt = ? WHERE txt = ?", {"new", hostile}), 0);
    auto select = m_connection.prepare("SELECT count(*) FROM vals");
    select->execute();
    ASSERT_TRUE(select->fetch());
    EXPECT_EQ(select->value(0).toInt32(), 1);
}

// A program with a user interface takes the user's locale, where the decimal
// separator may be a comma; values must not change with it.
class CommaLocale {
public:
    // Builds de_DE.UTF-8 with localedef into the temp folder and switches the whole process to it;
    // active() reports whether setlocale accepted the name.
    explicit CommaLocale(const testsupport::TempDir& dir) {
        const std::string folder = dir.file("locale").string();
        std::filesystem::create_directories(folder);
        // localedef exits non-zero on mere warnings; the made locale is what counts.
        const std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
        [[maybe_unused]] const int status = std::system(command.c_str());
        // LOCPATH must be set before setlocale, so that glibc looks for the locale in the folder
        // just made.
        setenv("LOCPATH", folder.c_str(), 1);
        m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale() {
        // The C locale and LOCPATH are restored so later tests in the process run without the
        // comma.
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    bool active() const { return m_active; }

private:
    bool m_active = false;
};

TEST_P(ValueRoundTrip, NumbersSurviveALocaleWithADecimalComma) {
    CommaLocale locale(m_dir);
    if (!locale.active())
        GTEST_SKIP() << "no de_DE locale can be made here";
    // Confirms that the comma is in effect, since with a dot separator the test would show
    // nothing.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    const RoundTripCase cases[] = {
        {"double", "dbl", 2.5, 2.5},
        {"decimal", "dec", Decimal::fromUnits(123456), Decimal::fromUnits(123456)},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(storeAndRead(c.column, c.stored) == c.expected);
    }
    // Literals in SQL text use a dot whatever the locale; reading them back must not depend on the
    // comma either, so 1.5 is 15000 ten-thousandths.
    m_connection.Execute("INSERT INTO vals (id, dec, dbl) VALUES (100, 1.5, 0.25)");
    auto select = m_connection.prepare("SELECT dec, dbl FROM vals WHERE id = 100");
    select->execute();
    ASSERT_TRUE(select->fetch());
    EXPECT_TRUE(select->value(0) == Variant(Decimal::fromUnits(15000)));
    EXPECT_TRUE(select->value(1) == Variant(0.25));
}

SYNC_INSTANTIATE_ENGINES(ValueRoundTrip);

}  // namespace
