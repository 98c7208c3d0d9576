/*
 * GUI tests that drive the console's main window against a ConsoleWorld database and ERP store.
 * SetUp logs the console in and saves its configuration file; load() builds the window and records
 * whether Form_Load succeeded; TearDown closes any window still alive without the closing
 * questions. ScriptedBoxes supplies the answers and inputs for message boxes, queued before each
 * action, and records every text shown. The window is held in a QPointer, so a test can see
 * whether a close destroyed it. Small helpers read tree children and grid columns as sorted lists,
 * because their order follows the database rows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "common/config/ConfigFile.h"
#include "common/db/Connection.h"
#include "common/registry/InstanceRegistry.h"
#include "console/ConsoleGlobals.h"
#include "console/DatabaseWork.h"
#include "console/WaitingForDatabase.h"
#include "console/frmConsole.h"
#include "console/modStart.h"
#include "tests/console/ConsoleTestSupport.h"

namespace {

using console::Answer;
using console::frmConsole;
using console::globals;
using consoletest::ConsoleWorld;

// Owned by this test's console: tests running beside it on the same bus may
// take the number as soon as it is released.
bool busNameOwned(std::int16_t instance) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QString name = registry::instanceBusName(instance);
    // Both checks are needed: the name must be registered, and its owner must be this process
    // rather than another test on the same session bus.
    return bus->isServiceRegistered(name).value() && bus->servicePid(name).value() == QCoreApplication::applicationPid();
}

// Children come in the order the database returns the tree rows; compared as sets.
std::vector<std::string> childTexts(const QTreeWidgetItem* item) {
    std::vector<std::string> texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts.push_back(item->child(i)->text(0).toStdString());
    // Sorted so the comparison does not depend on the order the database returns rows.
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::vector<std::string> gridColumn(const QTableWidget* grid, int column) {
    std::vector<std::string> texts;
    // Every row is expected to have an item in this column; the texts are sorted like childTexts.
    for (int row = 0; row < grid->rowCount(); ++row)
        texts.push_back(grid->item(row, column)->text().toStdString());
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::vector<std::string> gridRow(const QTableWidget* grid, const QString& tableName) {
    for (int row = 0; row < grid->rowCount(); ++row) {
        // Column 0 holds the table key, which load hides; rows are matched on it, and columns 1 to
        // 6 are returned, so index 3 is Last Update Time.
        if (grid->item(row, 0)->text() != tableName)
            continue;
        std::vector<std::string> cells;
        for (int column = 1; column < 7; ++column)
            cells.push_back(grid->item(row, column)->text().toStdString());
        return cells;
    }
    // An empty vector means no row has that table key.
    return {};
}

int gridRowIndex(const QTableWidget* grid, const QString& tableName) {
    for (int row = 0; row < grid->rowCount(); ++row)
        if (grid->item(row, 0)->text() == tableName)
            return row;
    // -1 when no row holds the key.
    return -1;
}

QTreeWidgetItem* findNode(QTreeWidget* tree, const QString& text) {
    // Searches every level; when several nodes share a text, such as "Master Data" under both
    // roots, the first match is used.
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
}

class ConsoleWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        consoletest::logInToWorld(world);
        globals().ConfigPath = world.dir().file("lib/plant.vux").string();
        // ASSERT in SetUp ends the test before its body runs if the configuration cannot be saved.
        ASSERT_TRUE(config::SaveConfiguration(globals().ConfigPath, globals().Config, config::SaveTarget::NewOrReplace));
    }

    void TearDown() override {
        // The QPointer is null once an accepted close has destroyed the window, so nothing is
        // closed twice.
        if (window) {
            window->session().BypassQueryUnload = true;
            window->close();
        }
        QApplication::processEvents();
    }

    frmConsole* load() {
        window = new frmConsole;
        std::string failure;
        // A failed load leaves the window allocated but unshown; the tests that expect a failure
        // delete it themselves.
        loaded = window->Form_Load(failure);
        this->failure = failure;
        if (loaded)
            window->show();
        return window;
    }

    void closeAnswering(Answer answer) {
        // The answer is queued before close so the closing confirmation consumes it.
        boxes.answers.push_back(answer);
        window->close();
        QApplication::processEvents();
    }

    ConsoleWorld world;
    consoletest::ScriptedBoxes boxes;
    // QPointer clears itself when the window is deleted, which the closing tests rely on.
    QPointer<frmConsole> window;
    bool loaded = false;
    std::string failure;
};

TEST_F(ConsoleWindowTest, LoadShowsTheTreeAndGridOfTheSeededDatabaseAndFreesStaleFlags) {
    // Stale in_use flags on two tables, which the load must clear (checked at the count below).
    world.execute("UPDATE tstables SET in_use = 1 WHERE tableid IN (3, 11)");
    // Table 1 gets a last update time and reqd set; its grid row, tsmdm030, must then show that
    // time and "Yes" for Auto Sync.
    world.execute("UPDATE tstables SET lutm = '2026-03-04 05:06:07', reqd = 1 WHERE tableid = 1");
    load();
    ASSERT_TRUE(loaded) << failure << ::testing::PrintToString(boxes.texts());
    EXPECT_TRUE(window->frmConsoleLoaded());
    EXPECT_EQ(window->windowTitle().toStdString(),
              "Pellora Service Synchronizer: " + std::to_string(globals().InstanceNo));
    EXPECT_TRUE(busNameOwned(globals().InstanceNo));
    EXPECT_EQ(world.count("SELECT count(*) FROM tstables WHERE in_use = 1"), 0);

    QTreeWidget* tree = window->TreeTables();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Service Suite");
    EXPECT_EQ(childTexts(tree->topLevelItem(0)),
              (std::vector<std::string>{"Calendar Data", "Configuration Data", "Master Data", "Order Data"}));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Qel");
    EXPECT_EQ(childTexts(tree->topLevelItem(1)),
              (std::vector<std::string>{"Installed Base", "Master Data", "Prices, Rates and Taxes"}));

    QTableWidget* grid = window->GridInfo();
    EXPECT_TRUE(grid->isVisible());
    ASSERT_EQ(grid->columnCount(), 7);
    QStringList header;
    for (int column = 0; column < 7; ++column)
        header << grid->horizontalHeaderItem(column)->text();
    EXPECT_EQ(header, (QStringList{"Table", "Table Name", "Auto Sync", "Schedule", "Last Update Time", "Status",
                                   "Application"}));
    // The table key column is hidden; the operator sees the six columns from Table Name onward.
    EXPECT_TRUE(grid->isColumnHidden(0));
    // The tables under the first root, the service suite.
    ASSERT_EQ(grid->rowCount(), world.count("SELECT count(*) FROM tstables WHERE appname = 'VUX'"));
    EXPECT_EQ(gridRow(grid, "tsmdm030"),
              (std::vector<std::string>{"Service Types", "Yes", "", "2026-03-04 05:06:07", "------", "VUX"}));
    // A table that was never updated shows "No Update Yet" in place of a time.
    EXPECT_EQ(gridRow(grid, "tsmdm100")[3], "No Update Yet");

    EXPECT_EQ(window->statusPanel(1)->text().toStdString(), world.logDirectory().string());
    EXPECT_EQ(window->statusPanel(3)->text(), "100");
    EXPECT_EQ(window->statusPanel(3)->toolTip(), "Connected to ERP Company : 100");
    EXPECT_EQ(window->statusPanel(4)->text(), "Auto Sync : OFF");
    EXPECT_EQ(window->statusPanel(5)->text(), "Serial Sync : OFF");
}

TEST_F(ConsoleWindowTest, ConfiguredAutoSyncIsSwitchedOnAtLoadAndAutoLoginNeedsASavedPassword) {
    // Auto sync is configured on, and auto login is asked for without a saved password, so the
    // login menu item must end up disabled and unchecked.
    globals().Config.timer = "1";
    globals().Config.autologin = "1";
    globals().Config.savepass = "0";
    load();
    ASSERT_TRUE(loaded) << failure;
    EXPECT_TRUE(window->menuItem("mSync")->isChecked());
    EXPECT_TRUE(window->syncTimerActive());
    // The serial queue timer stays off because tablequeuetimer is left at its default.
    EXPECT_FALSE(window->queueTimerActive());
    EXPECT_EQ(window->statusPanel(4)->text(), "Auto Sync : ON");
    EXPECT_TRUE(window->txtMessageBox()->toPlainText().contains(") Auto Sync is turned ON"));
    EXPECT_FALSE(window->menuItem("mLogin")->isEnabled());
    EXPECT_FALSE(window->menuItem("mLogin")->isChecked());
}

TEST_F(ConsoleWindowTest, MenuCommandsSwitchTimersResetFlagsAndEmptyAuditTables) {
    load();
    ASSERT_TRUE(loaded) << failure;

    // A switch is in the configuration file at once: a power loss or a
    // console killed outright keeps it.
    const auto stored = [] {
        // Reads the file again on each call and returns "timer/tablequeuetimer", for example "0/1"
        // after only Serial Sync has been switched on.
        config::ConfigData saved;
        EXPECT_TRUE(config::ReadConfigFile(globals().ConfigPath, saved));
        return saved.timer + "/" + saved.tablequeuetimer;
    };
    window->menuItem("mSerial")->trigger();
    EXPECT_TRUE(window->queueTimerActive());
    EXPECT_EQ(window->statusPanel(5)->text(), "Serial Sync : ON");
    EXPECT_EQ(stored(), "0/1");
    // The configuration selector changes another key meanwhile: the next
    // switch writes its own keys only.
    config::ConfigData edited;
    ASSERT_TRUE(config::ReadConfigFile(globals().ConfigPath, edited));
    // Writes webdirectory to the existing file while the window is open, as another editor of the
    // file would.
    edited.webdirectory = world.dir().file("another-programs-export").string();
    ASSERT_TRUE(config::SaveConfiguration(globals().ConfigPath, edited, config::SaveTarget::ExistingFile));
    window->menuItem("mSync")->trigger();
    EXPECT_EQ(stored(), "1/1");
    config::ConfigData afterSwitch;
    ASSERT_TRUE(config::ReadConfigFile(globals().ConfigPath, afterSwitch));
    // The key written behind the window's back survives, so the sync switch rewrote only its own
    // keys.
    EXPECT_EQ(afterSwitch.webdirectory, edited.webdirectory);
    window->menuItem("mSync")->trigger();
    EXPECT_EQ(stored(), "0/1");
    window->menuItem("mSerial")->trigger();
    EXPECT_FALSE(window->queueTimerActive());
    EXPECT_EQ(stored(), "0/0");
    const QString messages = window->txtMessageBox()->toPlainText();
    // OFF was logged after ON, so it must sit at the smaller index.
    EXPECT_LT(messages.indexOf("Serial Sync is turned OFF"), messages.indexOf("Serial Sync is turned ON"))
        << "the newest line comes first";

    world.execute("UPDATE tstables SET in_use = 1");
    // Yes confirms the reset question; every in_use flag set just above must then be cleared.
    boxes.answers = {Answer::Yes};
    window->menuItem("mReset")->trigger();
    EXPECT_EQ(world.count("SELECT count(*) FROM tstables WHERE in_use = 1"), 0);
    EXPECT_TRUE(boxes.showed("Pellora Service Synchronizer tables are reset !"));

    world.execute("INSERT INTO tssoc200_audit (orno, time, action) VALUES ('O1', '2026-01-01 00:00:00', 'I')");
    // No declines emptying, so the audit row stays; the Yes that follows removes it.
    boxes.answers = {Answer::No};
    window->menuItem("mAudit")->trigger();
    EXPECT_EQ(world.count("SELECT count(*) FROM tssoc200_audit"), 1);
    boxes.answers = {Answer::Yes};
    window->menuItem("mAudit")->trigger();
    EXPECT_EQ(world.count("SELECT count(*) FROM tssoc200_audit"), 0);
    EXPECT_TRUE(boxes.showed("Audit tables are emptied !"));

    world.execute("UPDATE tstables SET reqd = 1 WHERE tableid = 2");
    window->menuItem("mRefresh")->trigger();
    // Refresh shows the same 18-row grid as load, now with the changed Auto Sync value for
    // tsmdm100.
    ASSERT_EQ(window->GridInfo()->rowCount(), 18);
    EXPECT_EQ(gridRow(window->GridInfo(), "tsmdm100")[1], "Yes");
    EXPECT_TRUE(window->frmConsoleLoaded());
}

TEST_F(ConsoleWindowTest, ClickingAGroupShowsItsTablesAndATableNodeItsDetails) {
    load();
    ASSERT_TRUE(loaded) << failure;
    // A group node fills the grid with its tables and leaves CurrRecord at 0.
    window->TreeTables_NodeClick(findNode(window->TreeTables(), "Order Data"));
    EXPECT_EQ(gridColumn(window->GridInfo(), 1),
              (std::vector<std::string>{"Execution Assignments", "Service Order Activities", "Service Order Engineers",
                                        "Service Orders"}));
    EXPECT_EQ(window->session().CurrRecord, 0);

    // A table node selects its record and hides the grid in favour of that table's details.
    window->TreeTables_NodeClick(findNode(window->TreeTables(), "Service Orders"));
    EXPECT_EQ(window->session().CurrRecord, 11);
    EXPECT_FALSE(window->GridInfo()->isVisible());

    window->TreeTables_NodeClick(findNode(window->TreeTables(), "Order Data"));
    // Double-clicking a grid row moves the tree to that table's node and selects its record.
    window->GridInfo_DblClick(gridRowIndex(window->GridInfo(), "tssoc206"));
    EXPECT_EQ(window->session().CurrRecord, 14);
    EXPECT_EQ(window->TreeTables()->currentItem()->text(0), "Execution Assignments");
}

TEST_F(ConsoleWindowTest, GroupNodesWithoutTablesAreShownAndNeverBreakTheGrid) {
    // One group without tables under an existing group and one directly under the root node.
    world.execute("INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('vux_spare', 'Spare', 'vux_master')");
    world.execute("INSERT INTO tstreenodes (nodekey, nodename, parentnode) VALUES ('vux_empty', 'Empty Group', 'vux')");
    load();
    ASSERT_TRUE(loaded) << failure;
    EXPECT_EQ(window->GridInfo()->rowCount(), 18);
    QTreeWidget* tree = window->TreeTables();
    ASSERT_NE(findNode(tree, "Spare"), nullptr);
    ASSERT_NE(findNode(tree, "Empty Group"), nullptr);

    window->TreeTables_NodeClick(findNode(tree, "Master Data"));
    // findNode returns the first "Master Data", which lists 9 tables.
    EXPECT_EQ(window->GridInfo()->rowCount(), 9);
    EXPECT_TRUE(window->GridInfo()->isVisible());

    window->TreeTables_NodeClick(findNode(tree, "Empty Group"));
    // A group without tables hides the grid, with no fatal error box and the window still loaded.
    EXPECT_FALSE(window->GridInfo()->isVisible());
    EXPECT_FALSE(boxes.showed("Fatal Error\nPlease see log file for more information"));
    EXPECT_TRUE(window->frmConsoleLoaded());
}

TEST_F(ConsoleWindowTest, ClosingAsksThenSavesTheWindowStateAndReleasesTheRegistryName) {
    load();
    ASSERT_TRUE(loaded) << failure;
    const std::int16_t instance = globals().InstanceNo;
    window->menuItem("mSync")->trigger();
    window->TreeTables_NodeClick(findNode(window->TreeTables(), "Service Types"));

    // No keeps the window open and its bus name still owned.
    closeAnswering(Answer::No);
    ASSERT_TRUE(window);
    EXPECT_TRUE(busNameOwned(instance));

    closeAnswering(Answer::Yes);
    // Yes lets the close go through: the window is destroyed, so the QPointer is null.
    EXPECT_FALSE(window);
    EXPECT_TRUE(boxes.showed("Are you sure you want to close the Application?"));
    EXPECT_FALSE(busNameOwned(instance));

    config::ConfigData saved;
    ASSERT_TRUE(config::ReadConfigFile(globals().ConfigPath, saved));
    EXPECT_EQ(saved.timer, "1");
    EXPECT_EQ(saved.tablequeuetimer, "0");
    // "1" comes from clicking Service Types and timer "1" from the mSync trigger above; the serial
    // timer was never switched on.
    EXPECT_EQ(saved.currenttable, "1");
    EXPECT_EQ(saved.paneratio, "40");
    EXPECT_FALSE(saved.screen.empty());
    EXPECT_FALSE(saved.gridcols.empty());
    EXPECT_TRUE(std::filesystem::exists(world.logDirectory() / "MessageBoxLog.txt"));
    using std::filesystem::perms;
    // Masking with perms::all keeps only the permission bits, which must be read and write for the
    // owner and nothing else.
    EXPECT_EQ(std::filesystem::status(globals().ConfigPath).permissions() & perms::all,
              perms::owner_read | perms::owner_write)
        << "the file holds the scrambled password";
}

TEST_F(ConsoleWindowTest, ClosingWithoutAConfigurationFileAsksWhetherToSaveOne) {
    // With no configuration path, closing asks whether to save; the two Yes answers and the input
    // "fresh" lead to LibFolder/fresh.vux.
    globals().ConfigPath.clear();
    load();
    ASSERT_TRUE(loaded) << failure;
    boxes.answers = {Answer::Yes, Answer::Yes};
    boxes.inputs = {std::optional<std::string>("fresh")};
    window->close();
    QApplication::processEvents();
    EXPECT_TRUE(boxes.showed("Do you want to save configuration settings? "));
    EXPECT_EQ(globals().ConfigPath, globals().LibFolder + "/fresh.vux");
    EXPECT_TRUE(std::filesystem::exists(globals().ConfigPath));
}

TEST_F(ConsoleWindowTest, EmptyTableListStopsTheLoadAndReleasesTheRegistryName) {
    world.execute("DELETE FROM tstables");
    load();
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(boxes.showed("Initial data Corrupted. Please Reload Initial data from setup."));
    // An instance number was assigned before the load stopped, and its bus name is released again.
    EXPECT_GT(globals().InstanceNo, 0);
    EXPECT_FALSE(busNameOwned(globals().InstanceNo));
    // Deleting through the QPointer clears it, so TearDown has no window left to close.
    delete window.data();
}

TEST_F(ConsoleWindowTest, UnreachableDatabaseStopsTheLoadAndReleasesTheRegistryName) {
    // Replaces the logged-in connection string with an unknown DSN, so Form_Load cannot reach the
    // database.
    console::BuildConnectionString(1, "no_such_dsn_here", "operator", "", "", ConsoleWorld::kPlant1, "");
    load();
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(busNameOwned(globals().InstanceNo));
    // The failure is written to the trace log file as an entry carrying a date and time.
    EXPECT_NE(consoletest::readFile(globals().TraceLogFile).find("\"Date-Time :"), std::string::npos);
    delete window.data();
}

TEST_F(ConsoleWindowTest, SavedPlacementOffEveryScreenIsBroughtBackOntoOne) {
    struct Case {
        const char* screen;
    };
    const Case cases[] = {
        {" 1500000, 1500000, 9000, 12000"},  // beyond 16 bits, far right and below
        {" 200, 300, 900000, 900000"},       // larger than any screen
        {" -4000, -4000, 9000, 12000"},      // left of and above the screen
    };
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Each case loads a fresh window from the saved placement and closes it before the next,
    // without the closing questions.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        globals().Config.screen = c.screen;
        load();
        ASSERT_TRUE(loaded) << failure;
        // The whole window must lie inside the primary screen's available area.
        const QRect placed(window->pos(), window->size());
        EXPECT_TRUE(available.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                                << placed.height();
        window->session().BypassQueryUnload = true;
        window->close();
        QApplication::processEvents();
    }
}

TEST_F(ConsoleWindowTest, ConnectionProbeKeepsAHealthyConnectionAndReopensALostOne) {
    load();
    ASSERT_TRUE(loaded) << failure;
    console::ConsoleSession& session = window->session();
    db::Connection* before = session.VuxConn();
    EXPECT_TRUE(session.ConnectionActive());
    // A healthy connection is kept: the probe returns the same object.
    EXPECT_EQ(session.VuxConn(), before);

    session.VuxConn()->Close();
    // After the connection has been closed, the probe still reports it active, having reopened it.
    EXPECT_TRUE(session.ConnectionActive());
    EXPECT_TRUE(session.VuxConn()->isOpen());
}

// The wait windows on the screen.
std::vector<QWidget*> shownWaitWindows() {
    // Wait windows are found among top-level widgets by object name; hidden ones do not count.
    std::vector<QWidget*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "frmWaiting" && widget->isVisible())
            shown.push_back(widget);
    return shown;
}

// A background wait (a timer's, a remote request's) that lasts inside the
// operator's keeps to the operator's wait window, which says what he waits
// for: a window of its own would cover it. Esc, or that window's close
// button, ends both waits; none is left behind and the window takes input
// again.
TEST_F(ConsoleWindowTest, AWaitInsideTheOperatorsKeepsToHisWaitWindowWhichEndsBoth) {
    load();
    ASSERT_TRUE(loaded) << failure;
    // When the background's wait began: an unnamed wait shows its window
    // a second after it begins.
    QElapsedTimer innerWaiting;
    // Every wait window is built through this factory; only the background's wait has no
    // description, so its start time is taken there.
    console::setOperatorWaitScreen([&](const console::WaitingFor& waitingFor) -> std::unique_ptr<QObject> {
        if (waitingFor.doing.empty())
            innerWaiting.start();
        return std::make_unique<console::WaitingForDatabase>(waitingFor);
    });
    struct WaitScreenPutBack {
        // Restores the normal wait screen when the test leaves by any path, including a failed
        // ASSERT.
        ~WaitScreenPutBack() { console::WaitingForDatabase::showWhileTheOperatorWaits(); }
    } const putBack;
    for (const bool escPressed : {true, false}) {
        SCOPED_TRACE(escPressed ? "Esc" : "the wait window's close button");
        // The works hold on as a statement the server never answers does,
        // until the case lets them go or, when no wait ended, for a minute.
        const auto released = std::make_shared<std::atomic<bool>>(false);
        const auto holdOn = [released](db::Connection&) {
            // The one-minute ceiling ends the hold even if no wait was ever ended.
            const auto ceiling = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!*released && std::chrono::steady_clock::now() < ceiling)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        };
        // Invalidated so a start time from the previous case cannot trigger the operator's hand
        // early.
        innerWaiting.invalidate();
        bool innerLeft = false;
        QTimer background;
        background.setSingleShot(true);
        // The single-shot timer fires 100 ms after start, while the operator's work below is still
        // waiting, so the background work begins inside it.
        QObject::connect(&background, &QTimer::timeout, [&] {
            try {
                console::runDatabaseWork(console::Waiter::Background, db::Engine::SQLite, holdOn);
            } catch (const console::DatabaseSilent&) {
                innerLeft = true;
            }
        });
        std::size_t mostShown = 0;
        QString shownText;
        bool ended = false;
        QTimer operatorHand;
        operatorHand.setInterval(20);
        QObject::connect(&operatorHand, &QTimer::timeout, [&] {
            const std::vector<QWidget*> windows = shownWaitWindows();
            mostShown = std::max(mostShown, windows.size());
            // The hand acts only once, when at least 1500 ms have passed since the background's
            // wait began, past the one second after which that wait would show a window of its
            // own.
            if (ended || windows.empty() || !innerWaiting.isValid() || innerWaiting.elapsed() < 1500)
                return;
            ended = true;
            shownText = windows.front()->findChild<QLabel*>("lblWaiting")->text();
            if (escPressed)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : windows.front(),
                                Qt::Key_Escape);
            else
                windows.front()->close();
        });
        operatorHand.start();
        background.start(100);
        bool outerLeft = false;
        QElapsedTimer running;
        running.start();
        try {
            console::runDatabaseWork(console::Waiter::Operator, db::Engine::SQLite, holdOn,
                                     console::WaitingFor("saving the test", console::WaitingOn::DatabaseWrite));
        } catch (const console::DatabaseSilent&) {
            outerLeft = true;
        }
        const qint64 took = running.elapsed();
        operatorHand.stop();
        *released = true;
        EXPECT_TRUE(ended) << "the background's wait lasted inside the operator's";
        // A count of 1 shows that the background wait never opened a second window.
        EXPECT_EQ(mostShown, 1u);
        EXPECT_TRUE(shownText.startsWith("Waiting for the database: saving the test.")) << shownText.toStdString();
        EXPECT_TRUE(outerLeft);
        EXPECT_TRUE(innerLeft);
        EXPECT_LT(took, console::kBackgroundWorkLimitMs) << "the waits ended before the background's bound";
        EXPECT_TRUE(shownWaitWindows().empty());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        QTreeWidget* tree = window->findChild<QTreeWidget*>("TreeTables");
        ASSERT_TRUE(tree);
        QTreeWidgetItem* skills = findNode(tree, "Skills");
        ASSERT_TRUE(skills);
        tree->scrollToItem(skills);
        // A real mouse click, so a window still blocked for input would leave the current item
        // unchanged.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(skills).center());
        EXPECT_EQ(tree->currentItem(), skills) << "the window takes input again";
    }
}

}  // namespace
