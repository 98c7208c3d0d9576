/*
 * Runs the SQLite and PostgreSQL creation scripts on fresh databases and checks what they build.
 * The checks cover the system tables, the tstables and tstreenodes seed rows, key columns, column
 * defaults, date round-trips and the statement texts the programs send. EngineTest gives each test
 * its own temporary directory and freshly opened database. CreatedDatabase then runs the creation
 * script, while ScriptRun writes and runs scripts of its own. The helpers query and schemaOf read
 * results and table layouts through the same connection. A last test compares the layouts the two
 * engines build, table by table.
 */
#include <gtest/gtest.h>

#include <sql.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/automation/Error.h"
#include "common/db/Connection.h"
#include "common/db/SqlScript.h"
#include "common/db/Statement.h"
#include "common/db/TableSchema.h"
#include "tests/support/TestDatabases.h"

namespace {

using automation::DateTime;
using automation::Variant;
using automation::VarType;
using testsupport::TestEngine;

using Row = std::vector<Variant>;

// The service-suite tables as the copies know them: local name and the key
// columns their per-record statements use.
struct MirrorTable {
    // Written in the lower case that tstables stores the name in.
    const char* name;
    // Compared as a whole ordered vector with the lower-cased key the schema reports, so the order
    // here must match the table's key order.
    std::vector<std::string> keyColumns;
};

// Their names must also be exactly the set of tstables rows with appname 'VUX', with no table
// missing and none extra.
const MirrorTable kMirrorTables[] = {
    {"tsmdm030", {"cstp"}},
    {"tsmdm100", {"cwoc"}},
    {"tsmdm105", {"csar"}},
    {"tsmdm130", {"skll"}},
    {"tsmdm135", {"emno", "skll", "cogr"}},
    {"tsmdm140", {"emno"}},
    {"tsclm020", {"crtc"}},
    {"tsclm024", {"sltt"}},
    {"tccom130", {"cadr"}},
    {"tcccp030", {"ccal", "ract", "stdt", "sttm"}},
    {"tcccp001", {"ract"}},
    {"tscfg220", {"ccfg"}},
    {"tscfg200", {"ccfg", "crob", "oseq"}},
    {"tssoc200", {"orno"}},
    {"tssoc210", {"orno", "acln"}},
    {"tssoc205", {"orno", "line"}},
    {"tssoc206", {"orno", "asln"}},
    {"tsspc200", {"ccfg", "crac", "aseq"}},
};

// Looked up by name only. The parity test also compares their columns across the two engines.
const char* const kSystemTables[] = {"tstables",       "tstreenodes",    "tsparameters",   "tsfullsyncs",
                                     "tssyncschedule", "tssoc200_audit", "tssoc210_audit", "tssoc206_audit",
                                     "tsqelexports",   "tsqelselections"};

// SYNC_SQL_DIR is fixed at build time. Any engine other than SQLite gets the PostgreSQL script.
std::string creationScript(TestEngine engine) {
    return std::string(SYNC_SQL_DIR) + (engine == TestEngine::SQLite ? "/create_sqlite.sql" : "/create_postgresql.sql");
}

// Reads every row in full, each one holding its values in select-list order. Parameters bind to
// the '?' markers in order.
std::vector<Row> query(db::Connection& connection, const std::string& sql, const automation::Args& params = {}) {
    auto statement = connection.prepare(sql);
    statement->execute(params);
    std::vector<Row> rows;
    while (statement->fetch()) {
        Row row;
        for (std::size_t i = 0; i < statement->columnCount(); ++i)
            row.push_back(statement->value(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

db::TableSchema schemaOf(db::Connection& connection, const std::string& table) {
    // TableSchema::read works on the raw ODBC connection handle, hence the cast to SQLHDBC. Its
    // exists() is false for a table that is not there.
    return db::TableSchema::read(static_cast<SQLHDBC>(connection.nativeHandle()), table);
}

// Taken by value so the caller's list stays untouched. Comparisons through it ignore the case each
// engine reports names in.
std::vector<std::string> lowerCased(std::vector<std::string> names) {
    for (auto& name : names)
        name = automation::toLower(name);
    return names;
}

class EngineTest : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override {
        // The engine check comes before Open, so an unavailable engine is never connected to.
        SYNC_REQUIRE_ENGINE(GetParam());
        m_connection.Open(testsupport::freshDatabase(GetParam(), m_dir, "sqlscript"));
    }

    // Declared before the connection, so the connection is destroyed first and closes before its
    // directory goes away.
    testsupport::TempDir m_dir;
    db::Connection m_connection;
};

// Names each instance after its engine, so a failure shows which script failed.
std::string engineLabel(const ::testing::TestParamInfo<TestEngine>& info) {
    return testsupport::engineName(info.param);
}

// A database made by the engine's creation script.
class CreatedDatabase : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip inside EngineTest::SetUp only returns from that function. This check keeps the
        // script from running on a database that was never opened.
        if (!IsSkipped())
            db::runSqlScript(m_connection, creationScript(GetParam()));
    }
};

TEST_P(CreatedDatabase, HoldsEverySystemTable) {
    for (const char* table : kSystemTables)
        EXPECT_TRUE(schemaOf(m_connection, table).exists()) << table;
}

TEST_P(CreatedDatabase, SeedsTheCalendarAndOrderTablesAtTheirFixedIds) {
    // ORDER BY tableid makes row 0 id 11 and row 1 id 17. The statements tested further down also
    // rely on these two ids.
    const auto rows = query(m_connection, "SELECT tableid, tablename FROM tstables WHERE tableid IN (11, 17) ORDER BY tableid");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1].toString(), "tssoc200");
    EXPECT_EQ(rows[1][1].toString(), "tcccp030");
}

TEST_P(CreatedDatabase, LeavesTheIdsOfSpecialJobsFree) {
    const auto rows = query(m_connection, "SELECT tableid FROM tstables");
    ASSERT_FALSE(rows.empty());
    for (const Row& row : rows) {
        const int id = row[0].toInt32();
        // Every seeded id lies in 1..128 with 98, 99 and 128 left unused. An id of 0 or 129 would
        // fail the first check.
        EXPECT_TRUE(id >= 1 && id <= 128) << id;
        EXPECT_TRUE(id != 98 && id != 99 && id != 128) << id;
    }
}

TEST_P(CreatedDatabase, SeedsEveryServiceSuiteTableOnceUnderItsLowerCaseName) {
    std::set<std::string> expected;
    for (const MirrorTable& table : kMirrorTables)
        expected.insert(table.name);
    std::set<std::string> seeded;
    for (const Row& row : query(m_connection, "SELECT tablename, appname FROM tstables")) {
        const std::string name = row[0].toString();
        EXPECT_EQ(name, automation::toLower(name));
        EXPECT_EQ(name.find(' '), std::string::npos) << '"' << name << '"';
        EXPECT_TRUE(row[1].toString() == "VUX" || row[1].toString() == "QEL") << name;
        // insert().second is false for a name already seen, which catches a table seeded twice.
        EXPECT_TRUE(seeded.insert(name).second) << name << " twice";
    }
    std::set<std::string> suite;
    for (const Row& row : query(m_connection, "SELECT tablename FROM tstables WHERE appname = 'VUX'"))
        suite.insert(row[0].toString());
    // Set equality fails both for a mirror table missing from tstables and for an extra 'VUX' row.
    EXPECT_EQ(suite, expected);
}

// Rows of several companies share a Qel table: COMP comes first and no key is unique.
TEST_P(CreatedDatabase, GivesEveryQelTableItsCompanyFirstAndUpdFlagLast) {
    const auto tables = query(m_connection, "SELECT tablename, tableid FROM tstables WHERE appname = 'QEL'");
    ASSERT_FALSE(tables.empty());
    for (const Row& row : tables) {
        const std::string table = row[0].toString();
        SCOPED_TRACE(table);
        // Every Qel id lies above 18.
        EXPECT_GT(row[1].toInt32(), 18);
        const db::TableSchema schema = schemaOf(m_connection, table);
        ASSERT_TRUE(schema.exists());
        EXPECT_EQ(automation::toLower(schema.columns.front()), "comp");
        EXPECT_EQ(automation::toLower(schema.columns.back()), "upd_flag");
        // An empty key list is what lets rows of different companies share every other column
        // value.
        EXPECT_TRUE(schema.keyColumns.empty());
    }
}

// Configurations, objects and the Qel tables copied after them, by id, with
// the keys their copies name; rows of two companies may share a key.
TEST_P(CreatedDatabase, SeedsTheLaterQelTablesAtTheirIdsAndTakesOneKeyInTwoCompanies) {
    const struct {
        int id;
        const char* name;
        std::vector<std::string> keys;
    } tables[] = {
        {48, "configurations", {"ccfg"}},
        {49, "objects", {"ccfg", "crob", "oseq"}},
        {50, "soldtobusinesspartners", {"ofbp"}},
        {51, "addresses", {"cadr"}},
        {52, "contacts", {"ccnt"}},
        {53, "servicekits", {"cskt"}},
        {54, "warehouses", {"cwar"}},
        {55, "tasks", {"ctsk"}},
        {56, "servicecar", {"ccar"}},
        {57, "configurationtopobjects", {"ccfg", "cver", "seqn"}},
        {58, "objectrelations", {"ccfg", "crop", "osqp", "cver", "posi", "seqn"}},
        {59, "servicecenters", {"cwoc"}},
        {60, "servicetypes", {"cstp"}},
        {61, "priorities", {"prio"}},
        {62, "reasons", {"cdis"}},
        {63, "units", {"cuni"}},
        {64, "referenceactivityothers", {"crac", "lino"}},
        {65, "costcomponents", {"cpcp"}},
        {66, "erpparameters", {"trmd"}},
        {67, "configurationversions", {"ccfg", "cver"}},
        {68, "unitsofmeasurement", {"cmqu"}},
        {69, "measurementtypes", {"cmea"}},
    };
    // Key columns in this set get the integer 7 and all other keys get the text "K'1". The
    // embedded quote shows that values are bound as parameters, not spliced into the text.
    const std::set<std::string> numeric{"oseq", "cver", "seqn", "osqp", "posi", "prio", "lino", "trmd"};
    for (const auto& table : tables) {
        SCOPED_TRACE(table.name);
        const auto row = query(m_connection, "SELECT tablename, appname FROM tstables WHERE tableid = ?",
                               {Variant(std::int32_t(table.id))});
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row[0][0].toString(), table.name);
        EXPECT_EQ(row[0][1].toString(), "QEL");
        // For objects this builds "INSERT INTO objects (comp, ccfg, crob, oseq) VALUES (?, ?, ?,
        // ?)" with 100, "K'1", "K'1", 7.
        std::string columns = "comp", values = "?";
        automation::Args params{Variant(std::int16_t(100))};
        for (const std::string& key : table.keys) {
            columns += ", " + key;
            values += ", ?";
            params.push_back(numeric.contains(key) ? Variant(std::int32_t(7)) : Variant("K'1"));
        }
        const std::string insert = "INSERT INTO " + std::string(table.name) + " (" + columns + ") VALUES (" + values + ")";
        m_connection.Execute(insert, params);
        // The same key under company 200 must also be accepted.
        params[0] = Variant(std::int16_t(200));
        EXPECT_NO_THROW(m_connection.Execute(insert, params));
    }
}

TEST_P(CreatedDatabase, HangsEveryTableInTheTreeUnderARoot) {
    std::map<std::string, Variant> parentOf;
    for (const Row& row : query(m_connection, "SELECT nodekey, parentnode FROM tstreenodes"))
        parentOf[row[0].toString()] = row[1];
    for (const Row& row : query(m_connection, "SELECT tablename, nodekey FROM tstables")) {
        std::string node = row[1].toString();
        ASSERT_TRUE(parentOf.contains(node)) << row[0].toString() << " has no tree node " << node;
        // Up to the root; a parent missing or a cycle would never get there.
        std::size_t steps = 0;
        // A node whose parent is null or empty is a root.
        while (!parentOf.at(node).isNull() && !parentOf.at(node).toString().empty()) {
            node = parentOf.at(node).toString();
            ASSERT_TRUE(parentOf.contains(node)) << row[0].toString() << ": missing tree node " << node;
            // A chain longer than the number of nodes must revisit a node, so the walk stops there
            // instead of looping forever.
            ASSERT_LE(++steps, parentOf.size()) << row[0].toString() << ": the tree has a cycle";
        }
    }
}

TEST_P(CreatedDatabase, GivesEveryMirrorTableItsKeyAndUpdFlagLast) {
    for (const MirrorTable& table : kMirrorTables) {
        SCOPED_TRACE(table.name);
        const db::TableSchema schema = schemaOf(m_connection, table.name);
        ASSERT_TRUE(schema.exists());
        EXPECT_EQ(automation::toLower(schema.columns.back()), "upd_flag");
        // Both the key columns and their order must match the list in kMirrorTables.
        EXPECT_EQ(lowerCased(schema.keyColumns), table.keyColumns);
    }
}

TEST_P(CreatedDatabase, GivesNewRowsTheDefaultsTheProgramsRelyOn) {
    // Only the four required columns are given, so every other column takes the script's default.
    m_connection.Execute("INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (?, ?, ?, ?)",
                         {std::int32_t{97}, "scratch", "QEL", "vux"});
    const auto table = query(m_connection, "SELECT filterflag, in_use, reqd, csch, lutm FROM tstables WHERE tableid = ?",
                             {std::int32_t{97}});
    ASSERT_EQ(table.size(), 1u);
    // The defaults are filterflag 127, in_use and reqd 0, and no schedule or last-update time.
    EXPECT_EQ(table[0][0].toInt32(), 127);
    EXPECT_EQ(table[0][1].toInt32(), 0);
    EXPECT_EQ(table[0][2].toInt32(), 0);
    EXPECT_TRUE(table[0][3].isNull());
    EXPECT_TRUE(table[0][4].isNull());

    m_connection.Execute("INSERT INTO tcccp030 (ccal, ract, stdt, sttm) VALUES (?, ?, ?, ?)",
                         {"CAL1", "WORK", DateTime::fromParts(2026, 12, 14), std::int16_t{800}});
    const auto calendar = query(m_connection, "SELECT upd_flag FROM tcccp030");
    ASSERT_EQ(calendar.size(), 1u);
    // upd_flag was left out of the insert, so 0 comes from the column default.
    EXPECT_EQ(calendar[0][0].toInt32(), 0);
}

TEST_P(CreatedDatabase, ReadsDateColumnsBackAsDates) {
    const DateTime lastUpdate = DateTime::fromParts(2026, 12, 14, 9, 30, 15);
    // Row 11 is one of the seeded rows, so this update changes exactly one row.
    m_connection.Execute("UPDATE tstables SET lutm = ? WHERE tableid = ?", {lastUpdate, std::int32_t{11}});
    m_connection.Execute("INSERT INTO tssoc200 (orno, ordt, blyn, upd_flag) VALUES (?, ?, ?, ?)",
                         {"SO0000001", lastUpdate, std::int16_t{1}, std::int16_t{0}});

    const auto lutm = query(m_connection, "SELECT lutm FROM tstables WHERE tableid = ?", {std::int32_t{11}});
    ASSERT_EQ(lutm.size(), 1u);
    // The value must come back typed as a date, not as text, and equal to the second.
    EXPECT_EQ(lutm[0][0].type(), VarType::Date);
    EXPECT_EQ(lutm[0][0].toDate(), lastUpdate);

    const auto order = query(m_connection, "SELECT ordt, blyn FROM tssoc200 WHERE orno = ?", {"SO0000001"});
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0][0].type(), VarType::Date);
    EXPECT_EQ(order[0][0].toDate(), lastUpdate);
    EXPECT_EQ(order[0][1].toInt32(), 1);
}

TEST_P(CreatedDatabase, RejectsASecondRowWithTheSameKey) {
    m_connection.Execute("INSERT INTO tssoc210 (orno, acln) VALUES (?, ?)", {"SO1", std::int32_t{10}});
    // The duplicate surfaces as an automation::Error, not as an engine-specific exception.
    EXPECT_THROW(m_connection.Execute("INSERT INTO tssoc210 (orno, acln) VALUES (?, ?)", {"SO1", std::int32_t{10}}),
                 automation::Error);
    // A different acln is accepted, so the key is the pair (orno, acln) rather than orno alone.
    m_connection.Execute("INSERT INTO tssoc210 (orno, acln) VALUES (?, ?)", {"SO1", std::int32_t{20}});
}

// Qel keys keep their types (a date, a double) and find their row again; a
// blank text date and the reserved column name come back as written.
TEST_P(CreatedDatabase, KeepsTypedQelKeysTextDatesAndTheUserColumn) {
    const DateTime leapDay = DateTime::fromParts(2004, 2, 29, 13, 5, 0);
    m_connection.Execute("INSERT INTO currencyrates (comp, bcur, ccur, stdt, rate) VALUES (?, ?, ?, ?, ?)",
                         {std::int16_t{100}, "EUR", "USD", leapDay, 1.25});
    const auto rate = query(m_connection, "SELECT stdt FROM currencyrates WHERE bcur = ? AND ccur = ? AND stdt = ?",
                            {"EUR", "USD", leapDay});
    ASSERT_EQ(rate.size(), 1u);
    EXPECT_EQ(rate[0][0].type(), VarType::Date);
    EXPECT_EQ(rate[0][0].toDate(), leapDay);

    m_connection.Execute("INSERT INTO discountschedules (comp, dssc, curn, bval) VALUES (?, ?, ?, ?)",
                         {std::int16_t{100}, "DS1", "EUR", 99999.99});
    // An exact comparison on the double finds the row, so the stored value keeps 99999.99 exactly
    // enough to compare equal.
    EXPECT_EQ(query(m_connection, "SELECT dssc FROM discountschedules WHERE bval = ?", {99999.99}).size(), 1u);

    m_connection.Execute("INSERT INTO taxrates (comp, ccfg, edat, cdat) VALUES (?, ?, ?, ?)",
                         {std::int16_t{100}, "C1", "2005-03-01 00:00:00", "  "});
    // The date-like text and the two blanks come back as the same strings, not converted or
    // trimmed.
    EXPECT_EQ(query(m_connection, "SELECT edat, cdat FROM taxrates WHERE ccfg = ?", {"C1"}),
              (std::vector<Row>{{Variant("2005-03-01 00:00:00"), Variant("  ")}}));

    // The same bracket-quoted column text is sent to both engines and must work on each.
    m_connection.Execute("INSERT INTO serviceemployees (comp, emno, [USER], upd_flag) VALUES (100, 'E1', 'jdoe', 0)");
    EXPECT_EQ(query(m_connection, "SELECT [USER] FROM serviceemployees WHERE emno = 'E1'").at(0).at(0).toString(),
              "jdoe");
}

// Statement texts the programs send to the system tables, verbatim; the schema
// must take them on either engine. rows = -1: not a query; kAnyRows: a query
// whose row count grows with the tables seeded (the Qel tables are added in steps).
constexpr int kAnyRows = -2;
// Holds one statement text and the row count expected from it, or -1 or kAnyRows.
struct SystemStatement {
    const char* sql;
    int rows;
};

// The statements run in this order on one database. The tsparameters insert must come before the
// select that expects its one row. Counts of 0 hold because the database is new and nothing
// earlier fills those tables. The two null-parent tree nodes are the roots.
const SystemStatement kSystemStatements[] = {
    {"SELECT tableid, tablename,nodename from tstables, tstreenodes where tstables.nodekey = tstreenodes.nodekey",
     kAnyRows},
    {"SELECT * FROM tstables WHERE tablename = 'tssoc200'", 1},
    {"SELECT appname FROM tstables WHERE tableid = 11", 1},
    {"UPDATE tstables SET in_use = 0 ", -1},
    {"SELECT * FROM tstables WHERE in_use = 1", 0},
    {"SELECT count(tableid) FROM tstables WHERE tableid = 17", 1},
    {"select a.*, b.nodename,c.* from (tstables a left join tstreenodes b on a.nodekey = b.nodekey ) left join "
     "tssyncschedule c on a.csch = c.csch order by tableid asc",
     kAnyRows},
    {"select * from tstreenodes where parentnode IS NULL", 2},
    {"select * from tstreenodes where parentnode is not null", kAnyRows},
    {"INSERT INTO tsparameters (  comp,ldbp, webdirectory, masterdatadirectory, logdirectory) values ( 100 , "
     "1,'/srv/web','/master','/var/log/sync')",
     -1},
    {"SELECT webdirectory, masterdatadirectory from tsparameters", 1},
    {"SELECT * FROM tsfullsyncs WHERE tablename = 'tssoc200'", 0},
    {"SELECT csch FROM tssyncschedule order by csch", 0},
    {"SELECT a.* FROM tssyncschedule as a WHERE a.csch ='DAILY'", 0},
    {"UPDATE tstables SET csch=NULL WHERE csch = 'DAILY'", -1},
    {"DELETE FROM tssoc200_audit WHERE 1 = 1", -1},
    {"DELETE FROM tssoc210_audit WHERE orno= 'SO1' AND   acln= 10", -1},
    {"DELETE FROM tssoc206_audit WHERE orno= 'SO1' AND   asln= 1", -1},
    {"UPDATE tsmdm030 SET upd_flag = 1 WHERE 1 = 1", -1},
    {"DELETE FROM tsmdm030 WHERE upd_flag = 1", -1},
    {"select * from tcccp030 where ccal = 'CAL1'", 0},
};

TEST_P(CreatedDatabase, TakesTheProgramsStatementsOnTheSystemTables) {
    for (const SystemStatement& statement : kSystemStatements) {
        SCOPED_TRACE(statement.sql);
        // Checks at least one row for kAnyRows, that the statement runs for -1, and the exact row
        // count otherwise.
        if (statement.rows == kAnyRows)
            EXPECT_FALSE(query(m_connection, statement.sql).empty());
        else if (statement.rows < 0)
            EXPECT_NO_THROW(m_connection.Execute(statement.sql));
        else
            EXPECT_EQ(query(m_connection, statement.sql).size(), static_cast<std::size_t>(statement.rows));
    }
}

// Each test runs once per engine. SYNC_REQUIRE_ENGINE in SetUp decides whether an engine's
// instance runs.
INSTANTIATE_TEST_SUITE_P(Engines, CreatedDatabase, ::testing::Values(TestEngine::SQLite, TestEngine::PostgreSQL),
                         engineLabel);

// A script that fails part-way.
class ScriptRun : public EngineTest {
protected:
    std::string writeScript(const std::string& text) {
        // The script goes into the test's own temporary directory, and writing it again replaces
        // it.
        const std::string path = m_dir.file("script.sql").string();
        // Binary mode writes the text byte for byte, with '\n' line ends on every platform.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_P(ScriptRun, NamesTheFailingStatementAndUndoesTheWholeScript) {
    // The third statement names a missing table. The fourth is never reached.
    const std::string path = writeScript(
        "CREATE TABLE first_table (x INTEGER);\n"
        "INSERT INTO first_table (x) VALUES (1);\n"
        "INSERT INTO no_such_table (x) VALUES (2);\n"
        "CREATE TABLE last_table (y INTEGER);\n");
    try {
        db::runSqlScript(m_connection, path);
        FAIL() << "the script ran through";
    } catch (const automation::Error& error) {
        // The message must carry the statement's position, the script path and the engine's
        // complaint.
        EXPECT_NE(error.description().find("Statement 3 "), std::string::npos) << error.description();
        EXPECT_NE(error.description().find(path), std::string::npos) << error.description();
        EXPECT_NE(error.description().find("no_such_table"), std::string::npos) << error.description();
    }
    // first_table had already been created when the failure came, so its absence shows the whole
    // script was undone as one unit.
    EXPECT_FALSE(schemaOf(m_connection, "first_table").exists());
    EXPECT_FALSE(schemaOf(m_connection, "last_table").exists());
}

TEST_P(ScriptRun, RefusesAScriptFileThatCannotBeRead) {
    // The file is never written, so the path names nothing on disk.
    const std::string path = m_dir.file("missing.sql").string();
    try {
        db::runSqlScript(m_connection, path);
        FAIL() << "a missing script ran";
    } catch (const automation::Error& error) {
        // The message must name the file that could not be read.
        EXPECT_NE(error.description().find(path), std::string::npos) << error.description();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ScriptRun, ::testing::Values(TestEngine::SQLite, TestEngine::PostgreSQL), engineLabel);

// The programs send the same statements to either engine, so both scripts
// must build the same tables with the same columns in the same order.
TEST(CreationScripts, BuildTheSameTablesOnBothEngines) {
    // Each engine gets its own fresh "sqlparity" database in one temporary directory.
    SYNC_REQUIRE_POSTGRES();
    testsupport::TempDir dir;
    std::map<TestEngine, std::unique_ptr<db::Connection>> connections;
    for (TestEngine engine : {TestEngine::SQLite, TestEngine::PostgreSQL}) {
        auto connection = std::make_unique<db::Connection>();
        connection->Open(testsupport::freshDatabase(engine, dir, "sqlparity"));
        // Both scripts must run to the end before any comparison is made.
        db::runSqlScript(*connection, creationScript(engine));
        connections[engine] = std::move(connection);
    }
    std::vector<std::string> tables(std::begin(kSystemTables), std::end(kSystemTables));
    for (const MirrorTable& table : kMirrorTables)
        tables.push_back(table.name);
    // The Qel table names are taken from SQLite's tstables.
    for (const Row& row : query(*connections[TestEngine::SQLite], "SELECT tablename FROM tstables WHERE appname = 'QEL'"))
        tables.push_back(row[0].toString());
    for (const std::string& table : tables) {
        SCOPED_TRACE(table);
        const db::TableSchema sqlite = schemaOf(*connections[TestEngine::SQLite], table);
        const db::TableSchema postgres = schemaOf(*connections[TestEngine::PostgreSQL], table);
        // Columns are compared in order, and key columns as ordered lists too, with case ignored.
        EXPECT_EQ(lowerCased(sqlite.columns), lowerCased(postgres.columns));
        EXPECT_EQ(lowerCased(sqlite.keyColumns), lowerCased(postgres.keyColumns));
    }
}

}  // namespace
