#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include "console/ConsoleGlobals.h"
#include "console/ConsoleJobsView.h"
#include "console/FrameDetails.h"
#include "console/frmConsole.h"
#include "console/modStart.h"
#include "console/remote/clsExternRequests.h"
#include "tests/console/ConsoleTestSupport.h"

namespace {

using console::Answer;
using console::frmConsole;
using console::globals;
using consoletest::ConsoleWorld;

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

// Another writer: the sqlite3 shell holding the write lock, as a copy does
// for its whole run.
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& database) {
        m_shell.start("sqlite3", {QString::fromStdString(database.string())});
        m_shell.write(".timeout 600000\nBEGIN IMMEDIATE;\nUPDATE tsparameters SET comp = comp;\n.print held\n");
        m_held = waitFor([&] {
            m_output += m_shell.readAllStandardOutput();
            return m_output.contains("held") || m_shell.state() == QProcess::NotRunning;
        }) && m_output.contains("held");
    }
    ~LockHolder() { release(); }
    bool held() const { return m_held; }
    void release() {
        if (m_shell.state() == QProcess::NotRunning)
            return;
        m_shell.write("COMMIT;\n");
        m_shell.closeWriteChannel();
        m_shell.waitForFinished(60000);
    }

private:
    QProcess m_shell;
    QByteArray m_output;
    bool m_held = false;
};

bool waitCursorShown() {
    return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

class ConsoleWindowJobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        consoletest::logInToWorld(world);
        window = consoletest::openMainWindow(world);
        ASSERT_TRUE(window);
    }

    void TearDown() override {
        if (window)
            waitFor([this] { return !window->jobsView().AreCopyJobsRunning(); });
        consoletest::closeMainWindow(window);
    }

    QTreeWidgetItem* node(const char* text) const {
        const auto items = window->TreeTables()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.front();
    }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(name); }
    void click(const char* text) const {
        QTreeWidget* tree = window->TreeTables();
        QTreeWidgetItem* item = node(text);
        ASSERT_NE(item, nullptr) << text;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
    std::int32_t status(int tableId) const { return window->session().tables().TableSyncStatus(tableId); }

    ConsoleWorld world;
    consoletest::ScriptedBoxes boxes;
    QPointer<frmConsole> window;
};

TEST_F(ConsoleWindowJobsTest, CopyNowFromTheDetailFrameShowsItsResultInMessageBoxAndGrid) {
    QTreeWidgetItem* serviceTypes = node("Service Types");
    ASSERT_NE(serviceTypes, nullptr);
    window->TreeTables_NodeClick(serviceTypes);
    EXPECT_EQ(window->findChild<QLabel*>("lblTCode")->text(), "tsmdm030");
    button("cmdFullTable")->click();
    ASSERT_TRUE(waitFor([&] { return status(1) == console::SyncCompleted; })) << status(1);
    ASSERT_TRUE(waitFor([&] { return window->txtMessageBox()->toPlainText().contains("Completed"); }));
    window->TreeTables_NodeClick(node("Master Data"));
    const QList<QTableWidgetItem*> rows = window->GridInfo()->findItems("tsmdm030", Qt::MatchExactly);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(window->GridInfo()->item(rows.front()->row(), 5)->text(), "Completed");
}

TEST_F(ConsoleWindowJobsTest, WithSerialSyncTheCopyWaitsBoldUntilTheQueueTimerStartsIt) {
    window->menuItem("mSerial")->trigger();
    ASSERT_TRUE(window->queueTimerActive());
    QTreeWidgetItem* serviceCenters = node("Service Centers");
    ASSERT_NE(serviceCenters, nullptr);
    window->TreeTables_NodeClick(serviceCenters);
    button("cmdOnlyChanged")->click();
    EXPECT_TRUE(serviceCenters->font(0).bold());
    EXPECT_FALSE(window->jobsView().AreCopyJobsRunning());
    ASSERT_TRUE(waitFor([&] { return status(2) == console::SyncCompleted; })) << status(2);
    EXPECT_FALSE(serviceCenters->font(0).bold());
}

TEST_F(ConsoleWindowJobsTest, SwitchingSerialSyncOffDropsAndUnboldsTheQueuedCopies) {
    window->menuItem("mSerial")->trigger();
    QTreeWidgetItem* serviceCenters = node("Service Centers");
    window->TreeTables_NodeClick(serviceCenters);
    button("cmdFullTable")->click();
    ASSERT_TRUE(serviceCenters->font(0).bold());
    window->menuItem("mSerial")->trigger();
    EXPECT_FALSE(serviceCenters->font(0).bold());
    EXPECT_TRUE(window->jobsView().jobs().copyJobs().queue().empty());
}

TEST_F(ConsoleWindowJobsTest, AWaitingRemoteRequestKeepsTheWindowFromClosing) {
    window->menuItem("mSerial")->trigger();
    std::string text;
    auto& requests = static_cast<console::clsExternRequests&>(*window->jobsView().jobs().externRequests());
    ASSERT_NE(requests.CopyTable(2, 1, text), 0) << text;
    boxes.answers.push_back(Answer::Yes);
    window->close();
    QApplication::processEvents();
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(boxes.showed("One or More Data Copy Jobs are in Progress\nCannot close Application!"));
    window->menuItem("mSerial")->trigger();  // drops the queued job: its request ends failed
    boxes.answers.push_back(Answer::Yes);
    window->close();
    QApplication::processEvents();
    EXPECT_TRUE(window.isNull() || !window->isVisible());
}

// A check that found nothing to save (a copy button, the schedule editor
// closed with Esc, an exit not confirmed) leaves the table shown, and what the
// operator changes after it is still offered for saving when the table is left.
TEST_F(ConsoleWindowJobsTest, AnEditAfterACheckThatFoundNothingIsOfferedWhenTheTableIsLeft) {
    world.execute("INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, rtyp) "
                  "VALUES ('DAY', 'Daytime', '2026-01-01 08:00:00', 1, 30, 1, 0, '2026-01-01 17:00:00', 1, 1)");
    window->menuItem("mSerial")->trigger();  // a copy button queues its copy instead of starting it
    const auto escapeNextDialog = [] {
        QTimer::singleShot(0, [] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
    };
    const auto copyNow = [&](const char* name) {
        QTest::mouseClick(button(name), Qt::LeftButton);
        window->jobsView().jobs().copyJobs().ClearTableRequestQueue();
    };
    struct Case {
        const char* check;
        std::function<void()> act;
        const char* asked;  // the box the check itself shows, if any
        bool editSchedule;  // else Auto Synchronize
        Answer answer;
        const char* stored;  // the table's row afterwards
    };
    const Case cases[] = {
        {"Do Changed Data Sync", [&] { copyNow("cmdOnlyChanged"); }, nullptr, false, Answer::Yes, "reqd = 1"},
        {"Sync Schedules closed with Esc",
         [&] {
             escapeNextDialog();
             window->menuItem("mSchedules")->trigger();
         },
         nullptr, true, Answer::Yes, "csch = 'DAY'"},
        {"Exit answered No", [&] { window->menuItem("mExit")->trigger(); },
         "Are you sure you want to close the Application?", false, Answer::Yes, "reqd = 1"},
        {"Do Full Table Sync, then not saved", [&] { copyNow("cmdFullTable"); }, nullptr, false, Answer::No,
         "reqd = 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.check);
        world.execute("UPDATE tstables SET reqd = 0, csch = NULL WHERE tableid = 2");
        click("Master Data");
        click("Service Centers");
        ASSERT_EQ(window->session().CurrRecord, 2);
        boxes.shown.clear();
        boxes.answers.clear();
        c.act();
        QApplication::processEvents();
        ASSERT_TRUE(window->isVisible());
        EXPECT_EQ(boxes.texts(), c.asked ? std::vector<std::string>{c.asked} : std::vector<std::string>{})
            << "nothing was changed yet";
        auto* autoSync = window->findChild<QCheckBox*>("CheckAutoSync");
        auto* schedule = window->findChild<QComboBox*>("ComboSchedule");
        if (c.editSchedule) {
            schedule->setFocus();
            QTest::keyClick(schedule, Qt::Key_Down);
            ASSERT_EQ(schedule->currentText(), "DAY");
        } else {
            QTest::mouseClick(autoSync, Qt::LeftButton, {}, QPoint(6, autoSync->height() / 2));
            ASSERT_TRUE(autoSync->isChecked());
        }
        boxes.shown.clear();
        boxes.answers = {c.answer};
        click("Skills");
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Settings are changed. Do you want to save?"});
        EXPECT_EQ(world.count(std::string("SELECT count(*) FROM tstables WHERE tableid = 2 AND ") + c.stored), 1);
        EXPECT_EQ(window->session().CurrRecord, 4);
    }
    window->menuItem("mSerial")->trigger();
}

// A copy holds the database's write lock for its whole run. A settings save
// that meets it, from Save or from Yes on leaving the table, waits with the
// console answering: its timers run, and a click or closing the window is
// refused, not queued for later. Once the lock is gone the edit is stored; a
// lock that outlasts the wait is reported, and the edit, the table, the
// window and its schedules stay.
TEST_F(ConsoleWindowJobsTest, ASaveThatMeetsAnotherWriterWaitsAnsweringAndNeverLosesTheEdit) {
    window->menuItem("mSync")->trigger();
    window->menuItem("mSerial")->trigger();
    struct Case {
        const char* path;
        bool onLeaving;  // Yes to the change question when another table is clicked, else Save
        bool lockOutlastsTheWait;
    };
    const Case cases[] = {
        {"Save, the lock released while it waits", false, false},
        {"Yes on leaving, the lock released while it waits", true, false},
        {"Save, the lock outlasts the wait", false, true},
        {"Yes on leaving, the lock outlasts the wait", true, true},
    };
    const char* question = "Settings are changed. Do you want to save?";
    auto* autoSync = window->findChild<QCheckBox*>("CheckAutoSync");
    const auto saveAnsweringYes = [&](bool onLeaving) {
        boxes.shown.clear();
        boxes.answers = {Answer::Yes};
        if (onLeaving)
            click("Skills");
        else
            QTest::mouseClick(button("cmdSave"), Qt::LeftButton);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        world.execute("UPDATE tstables SET reqd = 0 WHERE tableid = 2");
        click("Master Data");
        click("Service Centers");
        ASSERT_EQ(window->session().CurrRecord, 2);
        QTest::mouseClick(autoSync, Qt::LeftButton, {}, QPoint(6, autoSync->height() / 2));
        ASSERT_TRUE(autoSync->isChecked());
        // The released case never reaches its wait's end: only the release lets the save go on.
        qputenv("OSTREL_SAVE_LOCK_WAIT_MS", c.lockOutlastsTheWait ? "1500" : "3600000");
        LockHolder holder(world.dir().file("local.db"));
        ASSERT_TRUE(holder.held());

        bool answeredWhileWaiting = false;
        long long storedWhileWaiting = -1;
        QTimer watcher;
        watcher.setInterval(10);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (answeredWhileWaiting || !waitCursorShown())
                return;
            answeredWhileWaiting = true;
            storedWhileWaiting = world.count("SELECT reqd FROM tstables WHERE tableid = 2");
            // Refused while the save waits: a click and closing the window.
            click("Service Types");
            window->close();
            if (!c.lockOutlastsTheWait)
                holder.release();
        });
        watcher.start();
        saveAnsweringYes(c.onLeaving);
        watcher.stop();
        QApplication::processEvents();

        EXPECT_FALSE(waitCursorShown());
        ASSERT_FALSE(window.isNull());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->frmConsoleLoaded());
        EXPECT_TRUE(window->syncTimerActive());
        EXPECT_TRUE(window->queueTimerActive());
        if (!c.lockOutlastsTheWait) {
            EXPECT_TRUE(answeredWhileWaiting) << "the console ran its timers while the save waited";
            EXPECT_EQ(storedWhileWaiting, 0) << "the save waited for the lock";
            EXPECT_EQ(boxes.texts(), c.onLeaving ? std::vector<std::string>{question} : std::vector<std::string>{});
            EXPECT_EQ(world.count("SELECT reqd FROM tstables WHERE tableid = 2"), 1);
            EXPECT_TRUE(window->session().tables()[2].reqd);
            EXPECT_EQ(window->session().CurrRecord, c.onLeaving ? 4 : 2) << "the click made while waiting was dropped";
            continue;
        }
        ASSERT_EQ(boxes.shown.size(), c.onLeaving ? 2u : 1u) << ::testing::PrintToString(boxes.texts());
        if (c.onLeaving)
            EXPECT_EQ(boxes.shown.front().text, question);
        EXPECT_NE(boxes.shown.back().text.find("database is locked"), std::string::npos) << boxes.shown.back().text;
        EXPECT_EQ(boxes.shown.back().icon, console::Icon::Critical);
        EXPECT_NE(consoletest::readFile(globals().TraceLogFile).find("database is locked"), std::string::npos);
        EXPECT_TRUE(autoSync->isChecked()) << "the edit is still on screen";
        EXPECT_EQ(window->session().CurrRecord, 2);
        EXPECT_EQ(window->TreeTables()->currentItem(), node("Service Centers"));
        EXPECT_FALSE(window->session().tables()[2].reqd);
        EXPECT_EQ(world.count("SELECT reqd FROM tstables WHERE tableid = 2"), 0);

        // Once the copy is done, the same edit goes in.
        holder.release();
        saveAnsweringYes(c.onLeaving);
        EXPECT_EQ(world.count("SELECT reqd FROM tstables WHERE tableid = 2"), 1);
        EXPECT_EQ(window->session().CurrRecord, c.onLeaving ? 4 : 2);
    }
    qunsetenv("OSTREL_SAVE_LOCK_WAIT_MS");
    window->menuItem("mSerial")->trigger();
    window->menuItem("mSync")->trigger();
}

// An edit the operator declined to save is put back, so leaving the table
// once more asks nothing.
TEST_F(ConsoleWindowJobsTest, ADeclinedEditIsPutBackAndNotOfferedAgain) {
    window->menuItem("mSerial")->trigger();
    click("Master Data");
    click("Service Centers");
    auto* autoSync = window->findChild<QCheckBox*>("CheckAutoSync");
    QTest::mouseClick(autoSync, Qt::LeftButton, {}, QPoint(6, autoSync->height() / 2));
    boxes.answers = {Answer::No};
    QTest::mouseClick(button("cmdOnlyChanged"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Settings are changed. Do you want to save?"});
    EXPECT_FALSE(autoSync->isChecked()) << "the frame shows what is kept";
    boxes.shown.clear();
    click("Skills");
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(world.count("SELECT reqd FROM tstables WHERE tableid = 2"), 0);
    window->menuItem("mSerial")->trigger();
}

}  // namespace
