#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include "common/db/SqlScript.h"
#include "common/db/Statement.h"
#include "console/ConsoleGlobals.h"
#include "console/DatabaseWork.h"
#include "console/Tables.h"
#include "console/schedules/TableSettings.h"
#include "tests/console/ConsoleTestSupport.h"
#include "tests/support/EngineTest.h"

namespace {

using console::globals;
using testsupport::TestEngine;

// A copy holds what it writes until it commits: on SQLite the write lock of
// the whole file, on PostgreSQL the rows it wrote. A table's settings saved
// meanwhile wait at most the save's wait, are then refused as busy with the
// shown record and its saved copy as they were, and go in once the copy is
// done.
class TableSettingsSave : public testsupport::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        db::runSqlScript(m_connection, std::string(SYNC_SOURCE_DIR) + (engine() == TestEngine::SQLite
                                                                           ? "/sql/create_sqlite.sql"
                                                                           : "/sql/create_postgresql.sql"));
        consoletest::resetConsole(m_dir);
        globals().ConnString = m_connectionString;
        qputenv("OSTREL_SAVE_LOCK_WAIT_MS", QByteArray("1000"));
    }
    void TearDown() override { qunsetenv("OSTREL_SAVE_LOCK_WAIT_MS"); }

    long long reqdOf(int tableId) {
        auto row = m_connection.prepare("SELECT reqd FROM tstables WHERE tableid = ?");
        row->execute({automation::Variant(tableId)});
        return row->fetch() ? row->value(0).toInt64() : -1;
    }
};

TEST_P(TableSettingsSave, ARowAnotherWriterHoldsIsRefusedAsBusyAndTheRecordStaysAsItWas) {
    SYNC_REQUIRE_ENGINE(engine());
    console::Tables tables;
    ASSERT_TRUE(tables.Initialize_tablelist(m_connection));
    console::TableSettings settings(tables);
    settings.show(2);
    int waits = 0;
    settings.onWaitingForDatabase = [&](bool waiting) { waits += waiting ? 1 : 0; };
    const console::SettingsControls autoSyncOn{true, "", -1};

    db::Connection copy;
    openSecond(copy);
    copy.BeginTrans();
    copy.Execute("UPDATE tstables SET in_use = 1 WHERE tableid = 2");
    EXPECT_THROW(settings.cmdSave_Click(2, autoSyncOn, m_connection.engine()), console::DatabaseBusy);
    EXPECT_EQ(waits, 1);
    EXPECT_FALSE(tables[2].reqd);
    EXPECT_FALSE(settings.SavedReqd) << "still what the row holds";

    copy.CommitTrans();
    settings.cmdSave_Click(2, autoSyncOn, m_connection.engine());
    EXPECT_TRUE(tables[2].reqd);
    EXPECT_TRUE(settings.SavedReqd);
    EXPECT_EQ(reqdOf(2), 1);
}

SYNC_INSTANTIATE_ENGINES(TableSettingsSave);

// The operator's wait takes whole milliseconds from 100 to 120000; anything
// else is said once in the log and the 15 s default is used.
TEST(SaveLockWait, OnlyWholeMillisecondsInTheRangeAreTakenAndOthersAreLogged) {
    testsupport::TempDir dir;
    consoletest::resetConsole(dir);
    struct Case {
        const char* setting;
        int wait;
    };
    const Case cases[] = {{"100", 100},    {"1500", 1500},   {"120000", 120000}, {"0", 15000},   {"-5", 15000},
                          {"abc", 15000},  {"500 ", 15000},  {" 500", 15000},    {"99", 15000},  {"120001", 15000},
                          {"3600000", 15000}, {"", 15000},   {"1e3", 15000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.setting + "'");
        qputenv("OSTREL_SAVE_LOCK_WAIT_MS", QByteArray(c.setting));
        EXPECT_EQ(console::saveLockWaitMs(), c.wait);
        const std::string log = consoletest::readFile(globals().TraceLogFile);
        const std::string line = std::string("OSTREL_SAVE_LOCK_WAIT_MS must be whole milliseconds from 100 to 120000, not '") +
                                 c.setting + "'; 15000 is used";
        EXPECT_EQ(log.find(line) != std::string::npos, c.wait == 15000) << log;
        console::saveLockWaitMs();
        EXPECT_EQ(consoletest::readFile(globals().TraceLogFile).size(), log.size()) << "said once";
    }
    qunsetenv("OSTREL_SAVE_LOCK_WAIT_MS");
    EXPECT_EQ(console::saveLockWaitMs(), 15000);
}

}  // namespace
