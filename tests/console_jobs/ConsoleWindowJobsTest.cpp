#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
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
