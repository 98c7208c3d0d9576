#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/automation/Error.h"
#include "common/db/Statement.h"
#include "common/erp/BusinessObject.h"
#include "copy_server/engine/MirrorTable.h"
#include "copy_server/suite/SuiteMembers.h"
#include "tests/suite/SuiteFixture.h"

namespace suitetest {
namespace {

using automation::Variant;
using testsupport::TestEngine;

const std::string kFffd = "\xEF\xBF\xBD";  // U+FFFD

// One ERP record of service areas, and what every engine and every write
// path must store of it: the suite's table (exact numbers of four and two
// places, a 16-bit code, a text of 100 characters) and the Qel table of the
// same records (floating-point numbers, which keep the ERP's double).
struct ValueCase {
    const char* key;
    double number;
    Variant code;
    std::string text;
    const char* fourPlaces;  // trti NUMERIC(15,4)
    const char* twoPlaces;   // ccha NUMERIC(15,2)
    const char* asDouble;    // the Qel table's TRTI, double precision
    std::string storedText;  // dsca VARCHAR(100)
};

std::string repeated(const std::string& unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

const std::vector<ValueCase>& valueCases() {
    static const std::vector<ValueCase> cases = {
        {"A01", 1e-300, std::int32_t{32767}, "tiny", "0", "0", "1e-300", "tiny"},
        {"A02", 5e-324, std::int32_t{-32768}, "subnormal", "0", "0", "5e-324", "subnormal"},
        {"A03", -0.0, std::int32_t{0}, "minus zero", "0", "0", "0", "minus zero"},
        {"A04", 0.1 + 0.2, std::int32_t{1}, "sum", "0.3", "0.3", "0.30000000000000004", "sum"},
        {"A05", 93.60000000000001, Variant::null(), "", "93.6", "93.6", "93.60000000000001", ""},
        // Decimal halves a double holds a little below: rounded as written.
        {"A06", 219.295, std::int32_t{2}, "a", "219.295", "219.3", "219.295", "a"},
        {"A07", 0.00015, std::int32_t{3}, "b", "0.0002", "0", "0.00015", "b"},
        {"A08", 0.00025, std::int32_t{4}, "c", "0.0003", "0", "0.00025", "c"},
        {"A09", 2.125, std::int32_t{5}, "d", "2.125", "2.13", "2.125", "d"},
        {"A10", 2.12500001, std::int32_t{6}, "e", "2.125", "2.13", "2.12500001", "e"},
        {"A11", 2.12499999, std::int32_t{7}, "f", "2.125", "2.12", "2.12499999", "f"},
        {"A12", -2.125, std::int32_t{8}, "g", "-2.125", "-2.13", "-2.125", "g"},
        {"A13", 0.004999, std::int32_t{9}, "h", "0.005", "0", "0.004999", "h"},
        {"A14", 12345678901.23456, std::int32_t{10}, "i", "12345678901.2346", "12345678901.23", "12345678901.23456", "i"},
        {"A15", 99999999999.99994, std::int32_t{11}, "j", "99999999999.9999", "100000000000", "99999999999.99994", "j"},
        {"A16", -1e-5, std::int32_t{12}, "k", "0", "0", "-1e-05", "k"},
        // Texts an engine cannot hold as they are: the same on every engine.
        {"T01", 1, std::int32_t{1}, std::string("nul\0in", 6), "1", "1", "1", "nul" + kFffd + "in"},
        {"T02", 1, std::int32_t{1}, "bad\xFF\xC3(", "1", "1", "1", "bad" + kFffd + kFffd + "("},
        {"T03", 1, std::int32_t{1}, repeated("\xC3\xA9", 300), "1", "1", "1", repeated("\xC3\xA9", 100)},
        {"T04", 1, std::int32_t{1}, repeated("x", 100), "1", "1", "1", repeated("x", 100)},
        {"T05", 1, std::int32_t{1}, "\xE6\x97\xA5\xE6", "1", "1", "1", "\xE6\x97\xA5" + kFffd},
    };
    return cases;
}

// The ways a row reaches a table: a full copy's bulk path inside its
// transaction (sqlite3 API, COPY), the same into a table not emptied first
// (PostgreSQL's scratch table), bulk outside a transaction (ODBC rows of
// several values, PostgreSQL arrays), and the changed-only copy's single
// inserts and updates.
enum class WritePath { FullCopy, NotEmptied, OutsideTransaction, Insert, Update };
const WritePath kPaths[] = {WritePath::FullCopy, WritePath::NotEmptied, WritePath::OutsideTransaction,
                            WritePath::Insert, WritePath::Update};
const char* pathName(WritePath path) {
    switch (path) {
    case WritePath::FullCopy: return "full copy";
    case WritePath::NotEmptied: return "not emptied";
    case WritePath::OutsideTransaction: return "outside a transaction";
    case WritePath::Insert: return "insert";
    case WritePath::Update: return "update";
    }
    return "";
}

// The suite's member, or the same records into the Qel table.
copyengine::CopyMember qelServiceAreas() {
    copyengine::CopyMember member = suite::suiteMember("tsmdm105");
    member.dispatchName = "serviceareas";
    member.columns = {{"CSAR", "getServiceArea"},
                      {"DSCA", "getServiceAreaDescription"},
                      {"TRTI", "getAverageTravelingTime"},
                      {"CCHA", "getCallOutCharge"}};
    member.keys = {"CSAR"};
    return member;
}

class StoredValues : public ::testing::TestWithParam<TestEngine> {
protected:
    StoredValues() : m_fixture(GetParam()) {}

    erp::BusinessObject record(const ValueCase& c, const std::string& text) {
        const erp::Entity& entity = m_fixture.entity("ServiceAreas");
        erp::Values values(static_cast<std::size_t>(entity.fieldCount()), Variant::null());
        const auto set = [&](const char* code, Variant value) {
            values[static_cast<std::size_t>(entity.fieldByCode(code))] = std::move(value);
        };
        set("csar", c.key);
        set("desc", text);
        set("artp", c.code);
        set("trti", c.number);
        set("dist", -c.number);
        set("ccha", c.number);
        return erp::BusinessObject(entity, values);
    }

    std::vector<copyengine::Row> rowsOf(copyengine::MirrorTable& table, bool withCompany) {
        std::vector<copyengine::Row> rows;
        for (const ValueCase& c : valueCases()) {
            erp::BusinessObject erp = record(c, c.text);
            rows.push_back(table.fill(erp, true));
            if (withCompany)
                rows.back().values[table.columnIndex("COMP")] = Variant(std::int16_t{100});
        }
        return rows;
    }

    void write(const copyengine::CopyMember& member, WritePath path) {
        db::Connection& local = m_fixture.local();
        const bool qel = member.dispatchName == "serviceareas";
        local.Execute("DELETE FROM " + member.dispatchName);
        copyengine::MirrorTable table(local, member, 0,
                                      qel ? std::vector<std::string>{"COMP"} : std::vector<std::string>{});
        const std::vector<copyengine::Row> rows = rowsOf(table, qel);
        switch (path) {
        case WritePath::FullCopy:
        case WritePath::NotEmptied: {
            db::Transaction transaction(local);
            if (path == WritePath::FullCopy)
                table.clearAll();
            for (const copyengine::Row& row : rows)
                table.replace(row);
            table.flush();
            transaction.commit();
            break;
        }
        case WritePath::OutsideTransaction:
            table.clearAll();
            for (const copyengine::Row& row : rows)
                table.replace(row);
            table.flush();
            break;
        case WritePath::Insert:
            for (const copyengine::Row& row : rows)
                table.insert(row);
            break;
        case WritePath::Update: {
            // Rows of other values first, which the update then overwrites.
            for (const ValueCase& c : valueCases()) {
                erp::BusinessObject other = record({c.key, 7.5, std::int32_t{1}, "old"}, "old");
                copyengine::Row row = table.fill(other, true);
                if (qel)
                    row.values[table.columnIndex("COMP")] = Variant(std::int16_t{100});
                table.insert(row);
            }
            for (const copyengine::Row& row : rows)
                table.update(row);
            break;
        }
        }
    }

    std::vector<std::vector<std::string>> stored(const std::string& sql) { return m_fixture.rows(sql); }

    SuiteFixture m_fixture;
};

std::string negated(const std::string& number) {
    return number == "0" ? number : number[0] == '-' ? number.substr(1) : "-" + number;
}

std::string firstCharacters(const std::string& text, std::size_t characters) {
    std::size_t at = 0;
    for (std::size_t n = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && n++ == characters)
            break;
    }
    return text.substr(0, at);
}

const std::string nul = "value changed to be stored: NUL characters replaced by U+FFFD";
const std::string invalid = "value changed to be stored: bytes that are not UTF-8 replaced by U+FFFD";
std::string cut(int characters) {
    return "value changed to be stored: cut to its column's " + std::to_string(characters) + " characters";
}

TEST_P(StoredValues, EveryWritePathStoresWhatTheColumnHoldsOfTheErpValue) {
    std::vector<std::string> notes;
    m_fixture.local().setNoteSink([&](const automation::Error& change) { notes.push_back(change.description()); });
    const copyengine::CopyMember suiteMember = suite::suiteMember("tsmdm105");
    const copyengine::CopyMember qelMember = qelServiceAreas();
    for (WritePath path : kPaths) {
        SCOPED_TRACE(pathName(path));
        notes.clear();
        write(suiteMember, path);
        const auto suiteRows = stored("SELECT csar, artp, trti, dist, ccha, dsca FROM tsmdm105 ORDER BY csar");
        write(qelMember, path);
        const auto qelRows = stored("SELECT csar, trti, ccha, dsca FROM serviceareas ORDER BY csar");
        ASSERT_EQ(suiteRows.size(), valueCases().size());
        ASSERT_EQ(qelRows.size(), valueCases().size());
        for (std::size_t i = 0; i < valueCases().size(); ++i) {
            const ValueCase& c = valueCases()[i];
            SCOPED_TRACE(c.key);
            const std::string code = c.code.isNull() ? "<null>" : c.code.toString();
            EXPECT_EQ(suiteRows[i], (std::vector<std::string>{c.key, code, c.fourPlaces, negated(c.fourPlaces),
                                                              c.twoPlaces, c.storedText}));
            // The Qel table's text column holds 30 characters.
            EXPECT_EQ(qelRows[i], (std::vector<std::string>{c.key, c.asDouble, c.asDouble, firstCharacters(c.storedText, 30)}));
        }
        // One line per changed text, naming table, column and key.
        EXPECT_EQ(notes, (std::vector<std::string>{
                             "Table tsmdm105, column DSCA, key CSAR = 'T01': " + nul,
                             "Table tsmdm105, column DSCA, key CSAR = 'T02': " + invalid,
                             "Table tsmdm105, column DSCA, key CSAR = 'T03': " + cut(100),
                             "Table tsmdm105, column DSCA, key CSAR = 'T05': " + invalid,
                             "Table serviceareas, column DSCA, key CSAR = 'T01': " + nul,
                             "Table serviceareas, column DSCA, key CSAR = 'T02': " + invalid,
                             "Table serviceareas, column DSCA, key CSAR = 'T03': " + cut(30),
                             "Table serviceareas, column DSCA, key CSAR = 'T04': " + cut(30),
                             "Table serviceareas, column DSCA, key CSAR = 'T05': " + invalid,
                         }));
    }
}

// A number its column cannot hold fails the fill on every engine, with the
// table, the column and the key in the error.
TEST_P(StoredValues, ANumberTheColumnCannotHoldIsRefusedNamingTableColumnAndKey) {
    struct Refused {
        Variant code;
        double number;
        const char* column;
    } cases[] = {
        {std::int32_t{32768}, 1, "artp"},
        {std::int32_t{-32769}, 1, "artp"},
        {1e10, 1, "artp"},
        {std::int32_t{1}, 1e11, "trti"},
        {std::int32_t{1}, -1e15, "trti"},
        {std::int32_t{1}, std::numeric_limits<double>::infinity(), "trti"},
    };
    copyengine::MirrorTable table(m_fixture.local(), suite::suiteMember("tsmdm105"), 0);
    for (const Refused& c : cases) {
        erp::BusinessObject erp = record({"X'1", c.number, c.code, "x"}, "x");
        try {
            (void)table.fill(erp, true);
            ADD_FAILURE() << c.column << " " << c.code.toString() << " " << c.number << " was not refused";
        } catch (const automation::Error& error) {
            EXPECT_EQ(error.number(), 6);
            EXPECT_NE(automation::toLower(error.description())
                          .find(std::string("table tsmdm105, column ") + c.column + ", key csar = 'x'1': the number "),
                      std::string::npos)
                << error.description();
        }
    }
}

// A text key its column cannot hold as it is (cut to its width, bytes that are
// not UTF-8 or NUL replaced) is another key, which
// other ERP keys become too: such a record is left out by every copy, so that
// no two ERP records meet in one local row, and a changed-only copy ends where
// a full copy of the same ERP ends. The log names the key as the ERP holds it.
struct KeyCase {
    const char* entity;
    const char* table;
    const char* keyField;  // the ERP's field and the local column
    Variant kept;          // a key kept as it is
    std::vector<Variant> leftOut;  // keys the column holds only as another
    std::vector<std::string> logged;  // the ERP's keys and what the column would hold, as the log names them
    std::string met;  // the start of the line of ERP keys that would have met
};

const std::vector<KeyCase>& keyCases() {
    static const std::vector<KeyCase> cases = {
        {"Skills", "tsmdm130", "skll", Variant("K1"),
         {Variant("K\xFF" "1"), Variant("K\xFE" "1"), Variant(std::string("K\0" "1", 3)), Variant("ABCDE")},
         {"skll = 'K\\xFF1': the ERP's key 'K\\xFF1' is not stored: its column holds it only as 'K" + kFffd + "1'",
          "skll = 'K\\xFE1': the ERP's key 'K\\xFE1' is not stored: its column holds it only as 'K" + kFffd + "1'",
          "skll = 'K\\x001': the ERP's key 'K\\x001' is not stored: its column holds it only as 'K" + kFffd + "1'",
          "skll = 'ABCDE': the ERP's key 'ABCDE' is not stored: its column holds it only as 'ABCD'"},
         "two ERP keys met in one local key (skll = 'K" + kFffd + "1'): skll = 'K\\x"},
    };
    return cases;
}

TEST_P(StoredValues, AKeyItsColumnCannotHoldAsItIsIsLeftOutByEveryCopyKind) {
    for (const KeyCase& c : keyCases()) {
        SCOPED_TRACE(c.table);
        const std::string select = std::string("SELECT ") + c.keyField + ", dsca FROM " + c.table;
        m_fixture.seed(c.entity, {{c.keyField, c.kept}, {"desc", "kept v1"}});
        for (const Variant& key : c.leftOut)
            m_fixture.seed(c.entity, {{c.keyField, key}, {"desc", "left out v1"}});
        const Outcome full = m_fixture.copy(c.table, 1);
        ASSERT_TRUE(full.complete) << full.message;
        EXPECT_EQ(full.inserted, 1);
        const std::string keptText = c.kept.toString();
        EXPECT_EQ(stored(select), (std::vector<std::vector<std::string>>{{keptText, "kept v1"}}));
        const std::string fullLog = m_fixture.logText(c.table);
        for (const std::string& line : c.logged)
            EXPECT_NE(fullLog.find(std::string("Table ") + c.table + ", column " + c.keyField + ", key " + line),
                      std::string::npos)
                << fullLog;
        EXPECT_NE(fullLog.find("Table " + std::string(c.table) + ": " + c.met), std::string::npos) << fullLog;

        // The ERP changes every record, inserts more that meet the same local
        // keys and deletes one: a changed-only copy leaves out the same.
        nextSecond();
        m_fixture.erpUpdate(c.entity, {{c.keyField, c.kept}, {"desc", "kept v2"}});
        for (const Variant& key : c.leftOut)
            m_fixture.erpUpdate(c.entity, {{c.keyField, key}, {"desc", "left out v2"}});
        m_fixture.erpRemove(c.entity, {{c.keyField, c.leftOut.front()}});
        const Outcome changed = m_fixture.copy(c.table, 2);
        ASSERT_TRUE(changed.complete) << changed.message;
        EXPECT_EQ(changed.updated, 1);
        EXPECT_EQ(changed.inserted, 0);
        EXPECT_EQ(changed.deleted, 0);
        const auto afterChanged = stored(select);
        EXPECT_EQ(afterChanged, (std::vector<std::vector<std::string>>{{keptText, "kept v2"}}));
        const std::string changedLog = m_fixture.logText(c.table).substr(fullLog.size());
        EXPECT_NE(changedLog.find(c.logged.back()), std::string::npos) << changedLog;
        EXPECT_NE(changedLog.find(c.met), std::string::npos) << changedLog;

        // A full copy of the same ERP ends where the changed-only copy ended.
        const Outcome again = m_fixture.copy(c.table, 1);
        ASSERT_TRUE(again.complete) << again.message;
        EXPECT_EQ(stored(select), afterChanged);
    }
}

// Keys and listing fields that begin beyond ASCII lie within the bounds of
// n characters of code 127 like any other: a full copy writes them, and a
// changed-only copy writes their changes, the service employees' complete
// columns from their second listing (whose service area bound is such a
// bound) rather than from the audit record alone; a fresh full copy ends
// where the changed-only copy ended.
TEST_P(StoredValues, KeysAndListedFieldsBeyondAsciiAreCopiedByEveryCopyKind) {
    const std::string smileys = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80";
    struct Case {
        const char* entity;
        const char* table;
        std::vector<erp::FieldList> seeded;
        erp::FieldList updated;
        erp::FieldList inserted;
        std::string select;  // ordered by key
        std::vector<std::vector<std::string>> afterFull, afterChanged;
    } cases[] = {
        {"Skills", "tsmdm130",
         {{{"skll", "\xC3\x96" "1"}, {"desc", "O"}}, {{"skll", "\xC5\x81"}, {"desc", "L"}},
          {{"skll", "\xF0\x9F\x98\x80"}, {"desc", "smiley"}}, {{"skll", "AB"}, {"desc", "ascii"}}},
         {{"skll", "\xC3\x96" "1"}, {"desc", "O2"}},
         {{"skll", "\xC3\x89" "2"}, {"desc", "E"}},
         "SELECT skll, dsca FROM tsmdm130 ORDER BY dsca",
         {{"\xC5\x81", "L"}, {"\xC3\x96" "1", "O"}, {"AB", "ascii"}, {"\xF0\x9F\x98\x80", "smiley"}},
         {{"\xC3\x89" "2", "E"}, {"\xC5\x81", "L"}, {"\xC3\x96" "1", "O2"}, {"AB", "ascii"},
          {"\xF0\x9F\x98\x80", "smiley"}}},
        {"ServiceEmployees", "tsmdm140",
         {{{"emno", "\xC3\x9C" "7"}, {"nama", "Ann"}, {"csar", smileys}, {"ccal", "CAL"}},
          {{"emno", "E1"}, {"nama", "Eve"}, {"csar", smileys}, {"ccal", "CAL"}}},
         {{"emno", "E1"}, {"ccar", "CAR9"}},
         {{"emno", "E2"}, {"nama", "Bob"}, {"csar", smileys}, {"ccal", "CAL"}},
         "SELECT emno, dsca, csar, ccal, ccar FROM tsmdm140 ORDER BY dsca",
         {{"\xC3\x9C" "7", "Ann", smileys, "CAL", ""}, {"E1", "Eve", smileys, "CAL", ""}},
         {{"\xC3\x9C" "7", "Ann", smileys, "CAL", ""}, {"E2", "Bob", smileys, "CAL", ""},
          {"E1", "Eve", smileys, "CAL", "CAR9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        for (const erp::FieldList& record : c.seeded)
            m_fixture.seed(c.entity, record);
        const Outcome full = m_fixture.copy(c.table, 1);
        ASSERT_TRUE(full.complete) << full.message;
        EXPECT_EQ(stored(c.select), c.afterFull);

        nextSecond();
        m_fixture.erpUpdate(c.entity, c.updated);
        m_fixture.erpInsert(c.entity, c.inserted);
        const Outcome changed = m_fixture.copy(c.table, 2);
        ASSERT_TRUE(changed.complete) << changed.message;
        EXPECT_EQ(changed.updated, 1);
        EXPECT_EQ(changed.inserted, 1);
        EXPECT_EQ(stored(c.select), c.afterChanged);

        ASSERT_TRUE(m_fixture.copy(c.table, 1).complete);
        EXPECT_EQ(stored(c.select), c.afterChanged);
    }
}

// Time scales whose minutes round to one key (two places, a half to the even
// neighbour) meet in one row, which holds the record the ERP lists last among
// them: the full copy writes it, and a changed-only copy re-lists the minutes
// of each audited one and writes the same, or deletes the row when none is
// left. Each group of minutes is changed in an order of its own; the
// changed-only copy ends where a fresh full copy ends, and both name the keys
// that met.
TEST_P(StoredValues, TimeScalesThatRoundAlikeEndAlikeOnEveryCopyKind) {
    enum Op { Insert, Update, Remove };
    struct Step {
        Op op;
        double minutes;
        const char* description;
    };
    struct Group {
        std::vector<std::pair<double, const char*>> seeded;
        std::vector<Step> changes;
        std::vector<std::string> full;     // the row after the first full copy: minutes, description
        std::vector<std::string> changed;  // after the changed-only copy; empty: no row
    };
    const Group groups[] = {
        {{{10.34, "a"}}, {{Insert, 10.345, "b"}}, {"10.34", "a"}, {"10.34", "b"}},
        {{{20.34, "a"}, {20.345, "b"}}, {{Remove, 20.345, ""}}, {"20.34", "b"}, {"20.34", "a"}},
        {{{30.335, "a"}, {30.345, "b"}}, {{Update, 30.335, "a2"}}, {"30.34", "b"}, {"30.34", "b"}},
        {{{40.335, "a"}, {40.345, "b"}}, {{Remove, 40.345, ""}, {Remove, 40.335, ""}}, {"40.34", "b"}, {}},
        {{{4.1 * 60, "x"}}, {{Update, 4.1 * 60, "y"}, {Insert, 246.0, "z"}}, {"246", "x"}, {"246", "z"}},
        {{{60.34, "a"}}, {{Insert, 60.345, "b"}, {Remove, 60.345, ""}}, {"60.34", "a"}, {"60.34", "a"}},
        {{{70.345, "b"}}, {{Insert, 70.335, "a"}, {Update, 70.345, "b2"}}, {"70.34", "b"}, {"70.34", "b2"}},
        {{}, {{Insert, 90.345, "z"}, {Insert, 90.335, "a"}}, {}, {"90.34", "z"}},
        {{{0.015, "p"}}, {{Insert, 0.025, "q"}, {Update, 0.015, "p2"}}, {"0.02", "p"}, {"0.02", "q"}},
    };
    const auto rowOf = [&](const std::vector<std::string>& row) {
        return row.empty() ? std::vector<std::vector<std::string>>{} : std::vector<std::vector<std::string>>{row};
    };
    const auto rowsNear = [&](const Group& g, const std::vector<std::string>& expected) {
        const double anyMinutes = !g.seeded.empty() ? g.seeded.front().first : g.changes.front().minutes;
        return std::make_pair(stored("SELECT sltt, dsca FROM tsclm024 WHERE sltt > " + std::to_string(anyMinutes - 1) +
                                     " AND sltt < " + std::to_string(anyMinutes + 1)),
                              rowOf(expected));
    };
    for (const Group& g : groups)
        for (const auto& [minutes, description] : g.seeded)
            m_fixture.seed("PriorityTimeScale", {{"sltt", minutes}, {"desc", description}});
    const Outcome full = m_fixture.copy("tsclm024", 1);
    ASSERT_TRUE(full.complete) << full.message;
    for (const Group& g : groups) {
        const auto [actual, expected] = rowsNear(g, g.full);
        EXPECT_EQ(actual, expected);
    }
    const std::string fullLog = m_fixture.logText("tsclm024");
    EXPECT_NE(fullLog.find("Table tsclm024: two ERP keys met in one local key (sltt = '20.34'): sltt = 20.34 and "
                           "sltt = 20.345; the row holds the record of the key the ERP lists last"),
              std::string::npos)
        << fullLog;

    nextSecond();
    for (const Group& g : groups)
        for (const Step& step : g.changes) {
            if (step.op == Insert)
                m_fixture.erpInsert("PriorityTimeScale", {{"sltt", step.minutes}, {"desc", step.description}});
            else if (step.op == Update)
                m_fixture.erpUpdate("PriorityTimeScale", {{"sltt", step.minutes}, {"desc", step.description}});
            else
                m_fixture.erpRemove("PriorityTimeScale", {{"sltt", step.minutes}});
        }
    const Outcome changed = m_fixture.copy("tsclm024", 2);
    ASSERT_TRUE(changed.complete) << changed.message;
    for (const Group& g : groups) {
        const auto [actual, expected] = rowsNear(g, g.changed);
        EXPECT_EQ(actual, expected);
    }
    const std::string changedLog = m_fixture.logText("tsclm024").substr(fullLog.size());
    EXPECT_NE(changedLog.find("(sltt = '10.34'): sltt = 10.34 and sltt = 10.345;"), std::string::npos) << changedLog;
    EXPECT_NE(changedLog.find("(sltt = '246'): sltt = 245.99999999999997 and sltt = 246;"), std::string::npos)
        << changedLog;

    const auto afterChanged = stored("SELECT sltt, dsca FROM tsclm024 ORDER BY sltt");
    const Outcome again = m_fixture.copy("tsclm024", 1);
    ASSERT_TRUE(again.complete) << again.message;
    EXPECT_EQ(stored("SELECT sltt, dsca FROM tsclm024 ORDER BY sltt"), afterChanged);
}

TEST_P(StoredValues, ResponseTimesRoundOnceFromTheErpValue) {
    m_fixture.seed("ResponseTimes", {{"crtc", "R1"}, {"rctt", 2.12500001}, {"enst", 1e-300}, {"sltn", 5e-324}});
    m_fixture.seed("ResponseTimes", {{"crtc", "R2"}, {"rctt", 2.125}, {"enst", 2.375}, {"sltn", -0.0}});
    // Halves of the shortest text, whatever the double a little below or above them.
    m_fixture.seed("ResponseTimes", {{"crtc", "R3"}, {"rctt", 0.015}, {"enst", -0.005}, {"sltn", 4.1 * 60}});
    ASSERT_TRUE(m_fixture.copy("tsclm020", 1).complete);
    EXPECT_EQ(stored("SELECT crtc, rctt, enst, sltn FROM tsclm020 ORDER BY crtc"),
              (std::vector<std::vector<std::string>>{
                  {"R1", "2.13", "0", "0"}, {"R2", "2.12", "2.38", "0"}, {"R3", "0.02", "0", "246"}}));
}

// A number that rounds to two places, but that no such column holds, is
// refused as every number that does not fit: the copy fails, full or
// changed-only, naming table, column and key, and the table keeps its rows.
TEST_P(StoredValues, ARoundedNumberBeyondItsColumnFailsTheCopyNamingTableColumnAndKey) {
    struct Case {
        const char* entity;
        const char* table;
        erp::FieldList good;
        erp::FieldList bad;  // an update of the good record
        const char* logged;
    } cases[] = {
        {"ResponseTimes", "tsclm020", {{"crtc", "R1"}, {"rctt", 1.5}}, {{"crtc", "R1"}, {"rctt", 1e300}},
         "table tsclm020, column rctt, key crtc = 'r1': the number 1e+300 does not fit the column's type "
         "numeric(15,2), at most 13 digits before the point"},
        {"ResponseTimes", "tsclm020", {{"crtc", "R2"}, {"sltn", 1.5}}, {{"crtc", "R2"}, {"sltn", -1e16}},
         "table tsclm020, column sltn, key crtc = 'r2': the number -1e+16 does not fit the column's type "
         "numeric(15,2), at most 13 digits before the point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        m_fixture.seed(c.entity, c.good);
        ASSERT_TRUE(m_fixture.copy(c.table, 1).complete);
        const auto before = stored(std::string("SELECT * FROM ") + c.table);
        nextSecond();
        m_fixture.erpUpdate(c.entity, c.bad);
        for (std::int16_t method : {2, 1}) {
            SCOPED_TRACE(method);
            const std::size_t logged = m_fixture.logText(c.table).size();
            const Outcome failed = m_fixture.copy(c.table, method);
            EXPECT_TRUE(failed.failed);
            EXPECT_EQ(stored(std::string("SELECT * FROM ") + c.table), before);
            const std::string log = automation::toLower(m_fixture.logText(c.table).substr(logged));
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            EXPECT_EQ(log.find("\"decimal\",\"overflow\""), std::string::npos) << log;
        }
        // The ERP mended, for the next case.
        m_fixture.erpUpdate(c.entity, c.good);
        ASSERT_TRUE(m_fixture.copy(c.table, 1).complete);
    }
}

// A code beyond its column's 16 bits fails the copy on every engine, full or
// changed-only, with table, column and key in the table's log; the table
// keeps what it had.
TEST_P(StoredValues, ACodeBeyondItsColumnFailsTheCopyNamingTableColumnAndKey) {
    m_fixture.seed("ServiceCenters", {{"cwoc", "C1"}, {"desc", "d"}, {"srtp", std::int32_t{32767}}});
    ASSERT_TRUE(m_fixture.copy("tsmdm100", 1).complete);
    nextSecond();
    m_fixture.erpUpdate("ServiceCenters", {{"cwoc", "C1"}, {"srtp", std::int32_t{32768}}});
    for (std::int16_t method : {2, 1}) {
        SCOPED_TRACE(method);
        const Outcome failed = m_fixture.copy("tsmdm100", method);
        EXPECT_TRUE(failed.failed);
        EXPECT_EQ(stored("SELECT cwoc, srtp FROM tsmdm100"), (std::vector<std::vector<std::string>>{{"C1", "32767"}}));
        EXPECT_NE(automation::toLower(m_fixture.logText("tsmdm100"))
                      .find("table tsmdm100, column srtp, key cwoc = 'c1': the number 32768 does not fit the "
                            "column's type smallint, -32768 to 32767"),
                  std::string::npos)
            << m_fixture.logText("tsmdm100");
    }
}

// A text no engine holds as it is reaches the table the same on every
// engine, and the table's log says which value of which row changed.
TEST_P(StoredValues, ATextChangedToBeStoredIsNamedInTheTablesLog) {
    m_fixture.seed("Skills", {{"skll", "S1"}, {"desc", std::string("nul\0in", 6)}});
    m_fixture.seed("Skills", {{"skll", "S2"}, {"desc", "bad\xFF"}});
    m_fixture.seed("Skills", {{"skll", "S3"}, {"desc", repeated("x", 300)}});
    m_fixture.seed("Skills", {{"skll", "S4"}, {"desc", "fine"}});
    const Outcome full = m_fixture.copy("tsmdm130", 1);
    ASSERT_TRUE(full.complete) << full.message;
    EXPECT_EQ(stored("SELECT skll, dsca FROM tsmdm130 ORDER BY skll"),
              (std::vector<std::vector<std::string>>{
                  {"S1", "nul" + kFffd + "in"}, {"S2", "bad" + kFffd}, {"S3", repeated("x", 100)}, {"S4", "fine"}}));
    const std::string log = m_fixture.logText("tsmdm130");
    EXPECT_NE(log.find("Table tsmdm130, column DSCA, key skll = 'S1': " + nul), std::string::npos) << log;
    EXPECT_NE(log.find("Table tsmdm130, column DSCA, key skll = 'S2': " + invalid), std::string::npos) << log;
    EXPECT_NE(log.find("Table tsmdm130, column DSCA, key skll = 'S3': " + cut(100)), std::string::npos) << log;
    EXPECT_EQ(log.find("'S4'"), std::string::npos) << log;
    // The next copy meets the same values again and goes on.
    nextSecond();
    m_fixture.erpUpdate("Skills", {{"skll", "S1"}, {"desc", std::string("again\0", 6)}});
    const Outcome changed = m_fixture.copy("tsmdm130", 2);
    ASSERT_TRUE(changed.complete) << changed.message;
    EXPECT_EQ(m_fixture.value("SELECT dsca FROM tsmdm130 WHERE skll = 'S1'"), "again" + kFffd);
}

INSTANTIATE_TEST_SUITE_P(Engines, StoredValues, ::testing::Values(TestEngine::SQLite, TestEngine::PostgreSQL),
                         [](const auto& info) { return info.param == TestEngine::SQLite ? "SQLite" : "PostgreSQL"; });

}  // namespace
}  // namespace suitetest
