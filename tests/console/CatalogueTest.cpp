/*
 * Tests the console's catalogue against a test database: the table list with its schedules, the
 * tree of groups, bolding for queued tables, validity checks, status updates through the message
 * handler, and the error log. SetUp resets the console's global state to the world's folder before
 * opening a connection, so each test starts with the data set up in that folder. TreeOrderTest
 * runs on each engine that SYNC_INSTANTIATE_ENGINES selects and builds its tree from the real
 * creation scripts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/db/Connection.h"
#include "common/db/SqlScript.h"
#include "console/ConsoleGlobals.h"
#include "console/ConsoleLog.h"
#include "console/TableTree.h"
#include "console/Tables.h"
#include "console/remote/clsMessHandler.h"
#include "tests/console/ConsoleTestSupport.h"
#include "tests/support/EngineTest.h"

namespace {

using console::TableTree;
using console::Tables;
using consoletest::ConsoleWorld;

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        consoletest::resetConsole(world.dir());
        connection.Open(world.connectionString());
    }

    std::vector<std::string> textsOf(const std::vector<int>& indexes) const {
        std::vector<std::string> texts;
        for (const int index : indexes)
            texts.push_back(tree.node(index).text);
        return texts;
    }

    ConsoleWorld world;
    db::Connection connection;
    Tables tables;
    TableTree tree;
};

TEST_F(CatalogueTest, TableListTakesEveryRowWithItsScheduleAndLeavesOtherIdsEmpty) {
    // The schedule gives an interval of 3 with unit code 2, and the test expects 180 minutes. Its
    // start time sits on the date that counts as zero seconds, so only the time of day matters.
    connection.Execute("INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, rtyp) "
                       "VALUES ('NIGHT', 'Nightly', '1899-12-30 22:15:00', 1, 3, 2, 0, '2001-05-06 23:00:00', 1, 2)");
    connection.Execute("UPDATE tstables SET csch = 'NIGHT', lutm = '2026-02-03 04:05:06' WHERE tableid = 4");
    // The padded name is expected back trimmed. The node key "tsmdm030" is resolved to its node's
    // name, "Service Types".
    connection.Execute("INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (96, ' tqel001 ', 'QEL', 'tsmdm030')");
    ASSERT_TRUE(tables.Initialize_tablelist(connection));

    EXPECT_EQ(tables[96].TableName, "tqel001");
    EXPECT_EQ(tables[96].NodeName, "Service Types");
    // Id 97 has no row, and its entry is expected to stay empty rather than make the load fail.
    EXPECT_EQ(tables[97].TableName, "");
    EXPECT_EQ(tables[1].FilterFlag, 127);
    // Table 1 has no schedule and no last-update time, so both its csch and its Schedule stay
    // empty.
    EXPECT_FALSE(tables[1].lutm.has_value());
    EXPECT_EQ(tables[1].csch, "");
    EXPECT_EQ(tables[1].Schedule.dsca, "");

    const console::ScheduleRecord& night = tables[4].Schedule;
    EXPECT_EQ(tables[4].csch, "NIGHT");
    EXPECT_EQ(night.dsca, "Nightly");
    EXPECT_EQ(night.IntervalMinutes, 180);
    EXPECT_EQ(night.sttm.secondsOfDay(), 22 * 3600 + 15 * 60);
    EXPECT_EQ(night.sttm.date().seconds(), 0);
    EXPECT_EQ(night.entm.secondsOfDay(), 23 * 3600);
    EXPECT_TRUE(night.smet);
    EXPECT_EQ(tables[4].lutm->toText(), "2026-02-03 04:05:06");
}

TEST_F(CatalogueTest, EmptyTableListIsReportedAndBadRowsFailTheLoad) {
    connection.Execute("DELETE FROM tstables");
    // An empty table is reported by returning false. The rows added next make the load throw
    // instead.
    EXPECT_FALSE(tables.Initialize_tablelist(connection));
    // Id 129 lies just past the highest id the status test accepts, 128.
    connection.Execute("INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (129, 'big', 'VUX', 'tsmdm030')");
    EXPECT_THROW(tables.Initialize_tablelist(connection), automation::Error);
    connection.Execute("DELETE FROM tstables");
    connection.Execute("INSERT INTO tstables (tableid, tablename, appname, nodekey) VALUES (5, 'lost', 'VUX', 'nowhere')");
    EXPECT_THROW(tables.Initialize_tablelist(connection), automation::Error) << "a table without its tree node";
}

TEST_F(CatalogueTest, TreeAddsChildrenListedBeforeTheirParentsAndLeavesOrphansOut) {
    // The child row comes before its parent by key, and it is still expected under "Late Parent".
    // This means nodes are attached after all rows are read, not in a single pass.
    connection.Execute("INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('a_child', 'Deep Child', 'z_parent')");
    connection.Execute("INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('z_parent', 'Late Parent', 'vux_orders')");
    connection.Execute("INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('orphan', 'Orphan', 'missing')");
    // An empty parentnode makes a root, added after the roots already in the world's data.
    connection.Execute("INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('root2', 'Second Root', '')");
    tree.PopulateTree(connection, console::kSqlServer);
    EXPECT_EQ(textsOf(tree.roots()), (std::vector<std::string>{"Service Suite", "Qel", "Second Root"}));
    const int late = tree.indexOfKey("z_parent");
    ASSERT_GE(late, 0);
    EXPECT_EQ(textsOf(tree.node(late).children), std::vector<std::string>{"Deep Child"});
    // A node whose parent never appears is left out of the tree entirely, so looking it up gives
    // -1.
    EXPECT_EQ(tree.indexOfKey("orphan"), -1);
}

// The creation script's tree, its rows then kept in another order than they
// were written (an update moves a PostgreSQL row to the end of its table, a
// new row comes last on both): the tree is the same on both engines, in the
// order of the table list.
class TreeOrderTest : public testsupport::EngineTest {};

TEST_P(TreeOrderTest, SiblingsComeInTheOrderOfTheTableListHoweverTheRowsAreStored) {
    const char* script = engine() == testsupport::TestEngine::SQLite ? "/sql/create_sqlite.sql"
                                                                      : "/sql/create_postgresql.sql";
    db::runSqlScript(m_connection, std::string(SYNC_SOURCE_DIR) + script);
    // Updating or inserting these rows changes their stored order, as the class comment explains.
    // The expected sibling order must not depend on it.
    m_connection.Execute("UPDATE tstreenodes SET nodename = 'Master Data' WHERE nodekey = 'vux_master'");
    m_connection.Execute("UPDATE tstreenodes SET nodename = 'Service Suite' WHERE nodekey = 'vux'");
    m_connection.Execute("UPDATE tstreenodes SET nodename = 'Service Types' WHERE nodekey = 'tsmdm030'");
    m_connection.Execute("INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('a_spare', 'Spare', 'vux')");
    TableTree tree;
    // kSqlServer is passed on both engines, so the only difference tested is the engine
    // underneath.
    tree.PopulateTree(m_connection, console::kSqlServer);
    const auto keysOf = [&](const std::vector<int>& indexes) {
        std::vector<std::string> keys;
        for (const int index : indexes)
            keys.push_back(tree.node(index).key);
        return keys;
    };
    EXPECT_EQ(keysOf(tree.roots()), (std::vector<std::string>{"vux", "qel"}));
    const int suite = tree.indexOfKey("vux");
    ASSERT_GE(suite, 0);
    // Groups where their first table is (ids 1, 9, 11 and 16), one without a table last.
    EXPECT_EQ(keysOf(tree.node(suite).children), (std::vector<std::string>{"vux_master", "vux_configurations",
                                                                            "vux_orders", "vux_calendars", "a_spare"}));
    EXPECT_EQ(keysOf(tree.node(tree.indexOfKey("vux_master")).children),
              (std::vector<std::string>{"tsmdm030", "tsmdm100", "tsmdm105", "tsmdm130", "tsmdm135", "tsmdm140",
                                        "tsclm020", "tsclm024", "tccom130"}));
}

SYNC_INSTANTIATE_ENGINES(TreeOrderTest);

TEST_F(CatalogueTest, TreeWithoutRootFailsWithItsOwnError) {
    connection.Execute("DELETE FROM tstreenodes");
    try {
        tree.PopulateTree(connection, console::kOracle);
        FAIL() << "no error";
    } catch (const automation::Error& error) {
        // Error 100 and its description are compared exactly as the tree raises them.
        EXPECT_EQ(error.number(), 100);
        EXPECT_EQ(error.description(), "Error is Building Vux Tree");
    }
}

TEST_F(CatalogueTest, QueuedTablesMarkTheirGroupsBoldUntilTheLastIsDequeued) {
    ASSERT_TRUE(tables.Initialize_tablelist(connection));
    tree.PopulateTree(connection, console::kSqlServer);
    const auto bold = [&](const char* key) { return tree.node(tree.indexOfKey(key)).bold; };
    // Tables 11 and 12 are both in "vux_orders". Table 11's own node is "tssoc200".
    tree.HandleBoldingOfVuxTree(11, true, tables);
    tree.HandleBoldingOfVuxTree(12, true, tables);
    EXPECT_TRUE(bold("tssoc200") && bold("vux_orders") && bold("vux"));
    tree.HandleBoldingOfVuxTree(11, false, tables);
    // Table 11 has left the queue but 12 has not, so the group and its root stay bold while only
    // the node of 11 goes plain.
    EXPECT_TRUE(bold("vux_orders") && bold("vux"));
    EXPECT_FALSE(bold("tssoc200"));
    tree.HandleBoldingOfVuxTree(12, false, tables);
    EXPECT_FALSE(bold("vux_orders") || bold("vux"));
    // Queuing table 128 is expected to leave "vux" plain.
    tree.HandleBoldingOfVuxTree(128, true, tables);
    EXPECT_FALSE(bold("vux"));
}

TEST_F(CatalogueTest, TableValidityIsAskedOfTheDatabase) {
    // Validity is asked of the database on each call, with no table list loaded. Ids 77 and -1
    // have no row.
    EXPECT_TRUE(Tables::IsTableValid(connection, 3));
    EXPECT_FALSE(Tables::IsTableValid(connection, 77));
    EXPECT_FALSE(Tables::IsTableValid(connection, -1));
}

TEST_F(CatalogueTest, StatusReportsOutsideTheKnownCodesAndIdsChangeNothing) {
    console::ConsoleBoxes boxes;
    tables.ResetTableSyncStatus();
    const auto handler = std::make_shared<console::clsMessHandler>(boxes, tables);
    struct Case {
        std::int32_t table;
        std::int16_t status;
        std::int32_t stored;  // in the entry of `table` (or of table 5 when out of range)
    };
    // Statuses 0 and 4 are ignored, and 2 and 3 are stored. Tables 0 and 129 are out of range, so
    // those cases check entry 5 to prove nothing was written elsewhere.
    const Case cases[] = {{0, 1, console::SyncNone}, {129, 2, console::SyncNone}, {5, 4, console::SyncNone},
                          {5, 2, 2},                 {128, 3, 3},                 {5, 0, 2}};
    for (const Case& c : cases) {
        handler->call("UpdateSyncStatus", c.table, c.status);
        // For out-of-range ids this reads entry 5, which still holds SyncNone at that point.
        const int entry = c.table >= 1 && c.table <= 128 ? c.table : 5;
        EXPECT_EQ(tables.TableSyncStatus(entry), c.stored) << c.table << "/" << c.status;
    }
    EXPECT_EQ(Tables::SyncStatusText(tables.TableSyncStatus(128)), "Failed");
    EXPECT_EQ(Tables::SyncStatusText(console::SyncNone), "------");
}

TEST_F(CatalogueTest, ErrorLogWritesOneDateLineAndNeverThrowsWhenItCannotWrite) {
    console::ErrorLog log;
    log.WriteErrorToLogfile(automation::Error(100, "Initialize Table List - ", "Failed to Initialize tablelist"));
    log.WriteErrorToLogfile(automation::Error(5, "Other", "Second"));
    const std::string text = consoletest::readFile(console::globals().TraceLogFile);
    // The date line appears only once, at the very start, so the second error adds no second
    // header.
    EXPECT_EQ(text.find("\"Date-Time :"), 0u);
    EXPECT_EQ(text.find("\"Date-Time :", 1), std::string::npos);
    EXPECT_NE(text.find("\"Initialize Table List - \",\"Failed to Initialize tablelist\",100\n"), std::string::npos);
    EXPECT_NE(text.find("\"Other\",\"Second\",5\n"), std::string::npos);

    // The folder does not exist, so both writes below fail to open their file and must return
    // quietly instead of throwing.
    console::globals().TraceLogFile = world.dir().file("no/such/folder/Ostrela.log").string();
    console::globals().TraceFlag = console::kTraceOn;
    EXPECT_NO_THROW(log.WriteErrorToLogfile(automation::Error(1, "a", "b")));
    EXPECT_NO_THROW(console::WriteToLog("trace"));
}

}  // namespace
