/*
 * Checks the twenty Qel pricing tables the creation scripts make. On each engine, typed keys, text
 * dates and the bracket-quoted user column must read back as written. Across engines, each of the
 * twenty must have a 'QEL' row in tstables, and every 'QEL' table must have the same columns in
 * the same order. columnsOf and firstRow read through the connection under test.
 */
#include <gtest/gtest.h>

#include <sql.h>

#include <algorithm>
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

// The twenty pricing tables, listed by the lower-case names tstables holds them under.
const char* const kQelPricingTables[] = {
    "serviceareas",      "creditrating",          "currencies",       "conversionfactors",     "currencyrates",
    "discountschedulecodes", "discountschedules", "distancezones",    "employees",             "serviceemployees",
    "hourlylabortype",   "referenceactivitylabor", "referenceactivitymaterial", "matrixdefinitions", "matrixsequences",
    "pricebooks",        "objectgroup",           "pricediscountmatrices", "taxrates",          "productcategorytaxmatrix"};

std::string creationScript(TestEngine engine) {
    return std::string(SYNC_SQL_DIR) + (engine == TestEngine::SQLite ? "/create_sqlite.sql" : "/create_postgresql.sql");
}

// Returns column names lower-cased and in table order. Key columns are not looked at.
std::vector<std::string> columnsOf(db::Connection& connection, const std::string& table) {
    std::vector<std::string> columns;
    for (const std::string& column :
         db::TableSchema::read(static_cast<SQLHDBC>(connection.nativeHandle()), table).columns)
        columns.push_back(automation::toLower(column));
    return columns;
}

// Only the first row is read. No row gives an empty vector, so size checks also tell whether a row
// was found.
std::vector<Variant> firstRow(db::Connection& connection, const std::string& sql, const automation::Args& params) {
    auto statement = connection.prepare(sql);
    statement->execute(params);
    std::vector<Variant> row;
    if (statement->fetch())
        for (std::size_t i = 0; i < statement->columnCount(); ++i)
            row.push_back(statement->value(i));
    return row;
}

class QelPricingTables : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override {
        // The engine check comes before Open and the script, so nothing touches an unavailable
        // engine.
        SYNC_REQUIRE_ENGINE(GetParam());
        m_connection.Open(testsupport::freshDatabase(GetParam(), m_dir, "qelpricing"));
        db::runSqlScript(m_connection, creationScript(GetParam()));
    }

    testsupport::TempDir m_dir;
    db::Connection m_connection;
};

// Typed keys find their row again; a blank text date and the reserved column
// name come back as written.
TEST_P(QelPricingTables, KeepTypedKeysTextDatesAndTheUserColumn) {
    const DateTime leapDay = DateTime::fromParts(2004, 2, 29, 13, 5, 0);
    m_connection.Execute("INSERT INTO currencyrates (comp, bcur, ccur, stdt, rate) VALUES (?, ?, ?, ?, ?)",
                         {std::int16_t{100}, "EUR", "USD", leapDay, 1.25});
    const auto rate = firstRow(m_connection, "SELECT rate, stdt FROM currencyrates WHERE bcur = ? AND ccur = ? AND stdt = ?",
                               {"EUR", "USD", leapDay});
    // Both selected columns must come back, and index 1 is stdt.
    ASSERT_EQ(rate.size(), 2u);
    EXPECT_EQ(rate[1].type(), VarType::Date);
    EXPECT_EQ(rate[1].toDate(), leapDay);

    m_connection.Execute("INSERT INTO discountschedules (comp, dssc, curn, bval) VALUES (?, ?, ?, ?)",
                         {std::int16_t{100}, "DS1", "EUR", 99999.99});
    // A size of 1 means the single dssc column of a found row; no match would give 0.
    EXPECT_EQ(firstRow(m_connection, "SELECT dssc FROM discountschedules WHERE bval = ?", {99999.99}).size(), 1u);

    m_connection.Execute("INSERT INTO taxrates (comp, ccfg, edat, cdat) VALUES (?, ?, ?, ?)",
                         {std::int16_t{100}, "C1", "2005-03-01 00:00:00", "  "});
    const auto tax = firstRow(m_connection, "SELECT edat, cdat FROM taxrates WHERE ccfg = ?", {"C1"});
    // Two values mean the row was found. The texts must match exactly, the two blanks included.
    ASSERT_EQ(tax.size(), 2u);
    EXPECT_EQ(tax[0].toString(), "2005-03-01 00:00:00");
    EXPECT_EQ(tax[1].toString(), "  ");

    m_connection.Execute("INSERT INTO serviceemployees (comp, emno, [USER], upd_flag) VALUES (100, 'E1', 'jdoe', 0)");
    EXPECT_EQ(firstRow(m_connection, "SELECT [USER] FROM serviceemployees WHERE emno = 'E1'", {}).at(0).toString(),
              "jdoe");
}

// Every Qel table, these twenty included, has the same columns on both engines.
TEST(QelTablesParity, AreTheSameOnBothEngines) {
    SYNC_REQUIRE_POSTGRES();
    testsupport::TempDir dir;
    db::Connection sqlite;
    db::Connection postgres;
    sqlite.Open(testsupport::freshDatabase(TestEngine::SQLite, dir, "qelparity"));
    postgres.Open(testsupport::freshDatabase(TestEngine::PostgreSQL, dir, "qelparity"));
    // Each connection runs its own engine's script.
    db::runSqlScript(sqlite, creationScript(TestEngine::SQLite));
    db::runSqlScript(postgres, creationScript(TestEngine::PostgreSQL));
    auto statement = sqlite.prepare("SELECT tablename FROM tstables WHERE appname = 'QEL'");
    statement->execute({});
    std::vector<std::string> tables;
    while (statement->fetch())
        tables.push_back(statement->value(0).toString());
    // The statement is finished before the schema reads below use the same SQLite connection.
    statement.reset();
    for (const char* table : kQelPricingTables)
        EXPECT_NE(std::find(tables.begin(), tables.end(), table), tables.end()) << table << " has no tstables row";
    for (const std::string& table : tables)
        EXPECT_EQ(columnsOf(sqlite, table), columnsOf(postgres, table)) << table;
}

INSTANTIATE_TEST_SUITE_P(Engines, QelPricingTables, ::testing::Values(TestEngine::SQLite, TestEngine::PostgreSQL),
                         [](const ::testing::TestParamInfo<TestEngine>& info) {
                             return testsupport::engineName(info.param);
                         });

}  // namespace
