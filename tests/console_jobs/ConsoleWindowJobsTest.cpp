#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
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

}  // namespace
