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
#include <QMouseEvent>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <sys/syscall.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <thread>
#include <QLineEdit>
#include <QMessageBox>

#include "common/db/Connection.h"
#include "common/widgets/MessageBoxes.h"
#include "common/widgets/QtMessageBoxes.h"
#include "common/db/ConnectionString.h"
#include "common/db/Recordset.h"
#include "common/db/SqlScript.h"
#include "console/ConsoleGlobals.h"
#include "console/DatabaseWork.h"
#include "console/WaitingForDatabase.h"
#include "console/frmSched.h"
#include "console/frmSchedule.h"
#include "console/ConsoleJobsView.h"
#include "console/FrameDetails.h"
#include "console/LastSyncWatch.h"
#include "console/frmConsole.h"
#include "console/frmEditConfiguration.h"
#include "console/modStart.h"
#include "console/modStartMain.h"
#include "common/config/ConfigFile.h"
#include "console/remote/clsExternRequests.h"
#include "tests/console/ConsoleTestSupport.h"
#include "tests/support/EngineTest.h"
#include "tests/support/EventLoopTurns.h"
#include "tests/support/SqliteShellLock.h"
#include "tests/support/TestDatabases.h"

namespace {

using console::Answer;
using console::frmConsole;
using console::globals;
using consoletest::ConsoleWorld;
using testsupport::waitFor;
using testsupport::TestEngine;

// Another writer holding what a copy holds for its whole run: on SQLite the
// sqlite3 shell with the write lock of the file, on PostgreSQL a session with
// the tables the console writes (or only `postgresTables`) locked against
// writers (or, with `againstReaders`, the table list and the schedules
// against readers too).
class HeldLock {
public:
    static constexpr const char* kWrittenTables =
        "tstables, tssyncschedule, tsparameters, tssoc200_audit, tssoc210_audit, tssoc206_audit";

    HeldLock(TestEngine engine, const std::string& connectionString, bool againstReaders = false,
             const char* postgresTables = kWrittenTables) {
        if (engine == TestEngine::SQLite) {
            const std::string file = db::ConnectionString::value(connectionString, "Database").value_or("");
            m_shell.start("sqlite3", {QString::fromStdString(file)});
            m_shell.write(".timeout 600000\nBEGIN IMMEDIATE;\nUPDATE tsparameters SET comp = comp;\n.print held\n");
            m_held = waitFor([&] {
                m_output += m_shell.readAllStandardOutput();
                return m_output.contains("held") || m_shell.state() == QProcess::NotRunning;
            }) && m_output.contains("held");
            return;
        }
        m_session.Open(connectionString);
        m_session.BeginTrans();
        m_session.Execute(std::string("LOCK TABLE ") + postgresTables + " IN EXCLUSIVE MODE");
        if (againstReaders)
            m_session.Execute("LOCK TABLE tstables, tssyncschedule IN ACCESS EXCLUSIVE MODE");
        m_held = true;
    }
    ~HeldLock() { release(); }
    bool held() const { return m_held; }
    void release() {
        if (m_session.isOpen()) {
            m_session.CommitTrans();
            m_session.Close();
        }
        if (m_shell.state() == QProcess::NotRunning)
            return;
        m_shell.write("COMMIT;\n");
        m_shell.closeWriteChannel();
        m_shell.waitForFinished(60000);
    }

private:
    QProcess m_shell;
    QByteArray m_output;
    db::Connection m_session;
    bool m_held = false;
};

// Another program holding the simulated ERP store against readers too (its
// own exclusive locking: WAL readers pass a plain writer), so that the
// middleware waits for it as it waits for a busy store.
class ErpStoreHeld : public testsupport::SqliteShellLock {
public:
    explicit ErpStoreHeld(const std::string& store)
        : SqliteShellLock(store, ".timeout 600000\nPRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\n"
                                 "UPDATE companies SET company = company;") {}
};

bool waitCursorShown() {
    return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

// The wait window on the screen, if one is.
QWidget* shownWaitWindow() {
    for (QWidget* shown : QApplication::topLevelWidgets())
        if (shown->objectName() == "frmWaiting" && shown->isVisible())
            return shown;
    return nullptr;
}

QString waitWindowText(QWidget* waitWindow) { return waitWindow->findChild<QLabel*>("lblWaiting")->text(); }

// The main window logged in to a world; `useDatabase` may first put the
// console on another database.
template <class TestBase>
class ConsoleWindowFixture : public TestBase {
protected:
    void SetUp() override {
        consoletest::logInToWorld(world);
        useDatabase();
        window = consoletest::openMainWindow(world);
        ASSERT_TRUE(window);
    }
    virtual void useDatabase() {}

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
    // The tree points at `text`, highlighted and current.
    bool treePointsAt(const char* text) const {
        QTreeWidget* tree = window->TreeTables();
        return tree->currentItem() == node(text) && tree->selectedItems() == QList<QTreeWidgetItem*>{node(text)};
    }

    ConsoleWorld world;
    consoletest::ScriptedBoxes boxes;
    QPointer<frmConsole> window;
};

class ConsoleWindowJobsTest : public ConsoleWindowFixture<::testing::Test> {};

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

// A copy the console starts that ends at start-up (its database cannot be
// reached, as with a stopped server; its log folder cannot be made) reports
// nothing itself: the console shows it failed in the grid, the message box
// and the alert box, with its reason.
TEST_F(ConsoleWindowJobsTest, ACopyThatEndsAtStartUpShowsAsFailedWithItsReason) {
    const std::filesystem::path aFile = world.dir().file("a-file");
    std::ofstream(aFile) << "not a folder\n";
    struct Case {
        const char* name;
        std::string connString;
        std::string logDirectory;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"the database cannot be reached",
         "DSN=" + std::string(std::getenv("SYNC_TEST_SQLITE_DSN")) +
             ";Database=" + world.dir().file("gone/local.db").string() + ";",
         globals().LogDirectory, "Failed at start-up - Error is - "},
        {"the log folder cannot be made", globals().ConnString, (aFile / "logs").string(),
         "Failed at start-up - Error is - 2021006: the log folder '"}};
    click("Master Data");
    click("Service Centers");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->txtMessageBox()->clear();
        // The job's arguments are taken as it is asked for.
        const std::string reachable = globals().ConnString;
        const std::string logs = globals().LogDirectory;
        globals().ConnString = c.connString;
        globals().LogDirectory = c.logDirectory;
        button("cmdFullTable")->click();
        globals().ConnString = reachable;
        globals().LogDirectory = logs;
        ASSERT_TRUE(waitFor([&] { return window->txtMessageBox()->toPlainText().contains("Failed at start-up"); }));
        ASSERT_TRUE(waitFor([&] { return status(2) == console::SyncFailed; })) << status(2);
        const QString messages = window->txtMessageBox()->toPlainText();
        EXPECT_TRUE(messages.contains(QString("Service Centers (tsmdm100) : ") + c.reason)) << messages.toStdString();
        EXPECT_TRUE(window->session().boxes().text(console::ConsoleBoxes::Box::Alert).find("failed at start-up") !=
                    std::string::npos);
    }
    click("Master Data");
    const QList<QTableWidgetItem*> rows = window->GridInfo()->findItems("tsmdm100", Qt::MatchExactly);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(window->GridInfo()->item(rows.front()->row(), 5)->text(), "Failed");
}

// A copy server that cannot be started at all (missing beside the console)
// is told the same way, with the system's reason.
TEST_F(ConsoleWindowJobsTest, ACopyServerThatCannotStartShowsTheTableAsFailedWithTheReason) {
    click("Master Data");
    click("Service Centers");
    console::DataCopyJobs& jobs = window->jobsView().jobs().copyJobs();
    const std::string program = jobs.copyServerProgram();
    jobs.setCopyServerProgram(world.dir().file("no-such-folder/Fendrow").string());
    button("cmdFullTable")->click();
    ASSERT_TRUE(waitFor([&] { return status(2) == console::SyncFailed; })) << status(2);
    jobs.setCopyServerProgram(program);
    const QString messages = window->txtMessageBox()->toPlainText();
    EXPECT_TRUE(messages.contains("Could Not Start data copy Application")) << messages.toStdString();
    EXPECT_TRUE(messages.contains("Service Centers (tsmdm100) : Failed at start-up - the copy server '")) << messages.toStdString();
    EXPECT_TRUE(window->session().boxes().text(console::ConsoleBoxes::Box::Alert).find("failed at start-up") != std::string::npos);
}

// A stop signal while the operator's close still asks whether to save the
// configuration (none in use): the window is unloaded already, and the copy
// jobs' temporary folder must still go before the signal ends the console.
TEST_F(ConsoleWindowJobsTest, AStopSignalWhileTheCloseAsksToSaveStillRemovesTheJobsFolder) {
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    const std::filesystem::path tmp = world.dir().path() / "tmp";
    std::filesystem::create_directories(tmp);
    qputenv("TMPDIR", QByteArray::fromStdString(tmp.string()));
    const auto jobFolders = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(tmp))
            count += entry.path().filename().string().rfind("Ostrel-jobs-", 0) == 0 ? 1 : 0;
        return count;
    };
    click("Master Data");
    click("Service Types");
    button("cmdFullTable")->click();
    ASSERT_TRUE(waitFor([&] { return status(1) == console::SyncCompleted; })) << status(1);
    ASSERT_EQ(jobFolders(), 1);
    ASSERT_TRUE(waitFor([this] { return !window->jobsView().AreCopyJobsRunning(); }));

    console::globals().ConfigPath.clear();
    const std::string saveQuestion = "Do you want to save configuration settings? ";
    int foldersAtTheStop = -1;
    boxes.whileAsking = [&](const std::string& text) {
        if (text != saveQuestion)
            return;
        window->endOnStopSignal("SIGTERM");
        // The signal's own end follows at once: nothing after this runs.
        foldersAtTheStop = jobFolders();
    };
    boxes.answers = {Answer::Yes, Answer::No};
    window->close();
    QApplication::processEvents();
    EXPECT_TRUE(boxes.showed(saveQuestion));
    EXPECT_EQ(foldersAtTheStop, 0);
    boxes.whileAsking = nullptr;
    qputenv("TMPDIR", tmpBefore);
}

// A copy of the shown table that ends shows its new last sync time in the
// detail frame and in the grid without a click: one the console started
// reports its end, one started elsewhere (from the command line) the console
// only sees in the database.
TEST_F(ConsoleWindowJobsTest, TheFrameAndTheGridShowAFinishedCopysNewTimeWithoutAClick) {
    const auto storedTime = [] {
        db::Connection connection;
        connection.Open(globals().ConnString);
        db::Recordset rows(connection);
        rows.Open("SELECT lutm FROM tstables WHERE tableid = 2");
        const automation::Variant lutm = rows.value("lutm");
        return lutm.isNull() ? QString("No Update Yet") : QString::fromStdString(lutm.toDate().toText());
    };
    const auto gridRow = [&] {
        const QList<QTableWidgetItem*> rows = window->GridInfo()->findItems("tsmdm100", Qt::MatchExactly);
        return rows.isEmpty() ? -1 : rows.front()->row();
    };
    const auto frameTime = [&] { return window->findChild<QLabel*>("lblDate")->text(); };
    const auto gridTime = [&] { return gridRow() < 0 ? QString() : window->GridInfo()->item(gridRow(), 4)->text(); };
    auto& requests = static_cast<console::clsExternRequests&>(*window->jobsView().jobs().externRequests());
    const auto copiedElsewhere = [&] { world.execute("UPDATE tstables SET lutm = '2026-03-04 05:06:07' WHERE tableid = 2"); };
    struct Case {
        const char* copy;
        bool grid;  // else the detail frame
        std::function<void()> run;
        bool reported;
    };
    const Case cases[] = {
        {"Do Changed Data Sync", false, [&] { button("cmdOnlyChanged")->click(); }, true},
        {"a remote request",
         true,
         [&] {
             std::string text;
             ASSERT_GT(requests.CopyTable(2, 2, text), 0) << text;
         },
         true},
        {"a copy from the command line, in the frame", false, copiedElsewhere, false},
        {"a copy from the command line, in the grid", true, copiedElsewhere, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copy);
        world.execute("UPDATE tstables SET lutm = NULL WHERE tableid = 2");
        window->session().tables().TableSyncStatus(2) = console::SyncNone;
        click("Master Data");
        if (!c.grid)
            click("Service Centers");
        const auto shown = [&] { return c.grid ? gridTime() : frameTime(); };
        // A read of the watch made before the reset may land after the click; its next round corrects it.
        ASSERT_TRUE(waitFor([&] { return shown() == "No Update Yet"; })) << shown().toStdString();
        c.run();
        ASSERT_TRUE(waitFor([&] { return storedTime() != "No Update Yet" && shown() == storedTime(); }))
            << shown().toStdString() << " / " << storedTime().toStdString();
        if (c.grid && c.reported)
            EXPECT_TRUE(waitFor([&] { return window->GridInfo()->item(gridRow(), 5)->text() == "Completed"; }));
        EXPECT_TRUE(waitFor([this] { return !window->jobsView().AreCopyJobsRunning(); }));
    }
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
    // Once the dialog is up: it reads the database before it is shown.
    const auto escapeNextDialog = [] {
        auto* operatorHand = new QTimer;
        operatorHand->setInterval(20);
        QObject::connect(operatorHand, &QTimer::timeout, [operatorHand] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || waitCursorShown())
                return;
            operatorHand->stop();
            operatorHand->deleteLater();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        operatorHand->start();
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

// Esc and the close button of the two save questions, on real boxes: they
// keep the edit and what the operator was doing does not happen. The frame
// stays on its table, the tree pointing at it (a group collapsed is opened
// again, so the table's node is not hidden); the schedule editor stays open.
TEST_F(ConsoleWindowJobsTest, EscAndTheCloseButtonOnASaveQuestionKeepTheEdit) {
    world.execute("INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, rtyp) "
                  "VALUES ('DAY', 'Daytime', '2026-01-01 08:00:00', 1, 30, 1, 0, '2026-01-01 17:00:00', 1, 1)");
    widgets::QtMessageBoxes onScreen;
    widgets::setMessageBoxes(&onScreen);
    auto* autoSync = window->findChild<QCheckBox*>("CheckAutoSync");
    std::unique_ptr<console::frmSchedule> editor;
    const auto editorDescription = [&] { return editor->findChild<QLineEdit*>("txtDesc"); };
    struct Question {
        const char* text;
        const char* leaving;
        std::function<void()> edit;
        std::function<void()> leave;
        std::function<void()> editKept;
    };
    const auto editSettings = [&] {
        world.execute("UPDATE tstables SET reqd = 0 WHERE tableid = 2");
        click("Master Data");
        // A collapse answered No before left the group closed.
        node("Master Data")->setExpanded(true);
        click("Service Centers");
        QTest::mouseClick(autoSync, Qt::LeftButton, {}, QPoint(6, autoSync->height() / 2));
        ASSERT_TRUE(autoSync->isChecked());
    };
    const auto settingsEditKept = [&] {
        EXPECT_TRUE(testsupport::letEventLoopTurn());
        EXPECT_EQ(window->session().CurrRecord, 2);
        EXPECT_EQ(window->findChild<QLabel*>("lblTCode")->text(), "tsmdm100");
        EXPECT_TRUE(autoSync->isChecked()) << "the edit stays on the screen";
        EXPECT_TRUE(node("Master Data")->isExpanded()) << "the edited table's node is not hidden";
        EXPECT_TRUE(treePointsAt("Service Centers")) << "the tree agrees with the frame";
        EXPECT_EQ(world.count("SELECT reqd FROM tstables WHERE tableid = 2"), 0);
    };
    // A click on the arrow of the group that holds the shown table.
    const auto collapseMasterData = [&] {
        QTreeWidget* tree = window->TreeTables();
        const QRect row = tree->visualItemRect(node("Master Data"));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          QPoint(row.left() - tree->indentation() / 2, row.center().y()));
    };
    const Question questions[] = {
        {"Settings are changed. Do you want to save?", "a click on another table", editSettings,
         [&] { click("Skills"); }, settingsEditKept},
        {"Settings are changed. Do you want to save?", "the group of the table collapsed", editSettings,
         collapseMasterData, settingsEditKept},
        {"Synchronization Schedule is changed. Do you want to save?", "Close",
         [&] {
             editor = std::make_unique<console::frmSchedule>(window->session().errorLog(),
                                                             window->session().VuxConn()->engine(), window);
             ASSERT_TRUE(editor->Form_Load());
             editor->show();
             editorDescription()->setText("Evening run");
         },
         [&] { QTest::mouseClick(editor->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton); },
         [&] {
             EXPECT_TRUE(editor->isVisible()) << "the editor stays open";
             EXPECT_EQ(editorDescription()->text(), "Evening run") << "the edit stays on the screen";
             EXPECT_EQ(world.count("SELECT count(*) FROM tssyncschedule WHERE dsca = 'Daytime'"), 1);
         }},
    };
    struct Answering {
        const char* how;
        std::function<void(QWidget*)> answer;
    };
    const Answering answerings[] = {
        {"Esc", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); }},
        {"the close button", [](QWidget* box) { box->close(); }},
    };
    for (const Question& question : questions) {
        for (const Answering& answering : answerings) {
            SCOPED_TRACE(std::string(question.text) + " (" + question.leaving + "), " + answering.how);
            question.edit();
            std::vector<QString> asked;
            QTimer operatorHand;
            operatorHand.setInterval(20);
            QObject::connect(&operatorHand, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !asked.empty())
                    return;
                asked.push_back(box->text());
                answering.answer(box);
            });
            operatorHand.start();
            question.leave();
            operatorHand.stop();
            EXPECT_EQ(asked, std::vector<QString>{question.text});
            question.editKept();
            // Asked again on the next leave: the edit was not taken as declined.
            asked.clear();
            widgets::setMessageBoxes(&boxes);
            boxes.shown.clear();
            boxes.answers = {Answer::No};
            question.leave();
            EXPECT_EQ(boxes.texts(), std::vector<std::string>{question.text});
            widgets::setMessageBoxes(&onScreen);
            editor.reset();
        }
    }
    widgets::setMessageBoxes(&boxes);
}

// The console on either engine, its database held by another writer now and then.
class ConsoleWindowHeldLockTest : public ConsoleWindowFixture<::testing::TestWithParam<TestEngine>> {
protected:
    // The PostgreSQL server the case's database lies on.
    virtual testsupport::PostgresServer postgresServer() const { return testsupport::PostgresServer::Shared; }
    void useDatabase() override {
        if (GetParam() != TestEngine::PostgreSQL)
            return;
        const std::string database = testsupport::createPostgresDatabase("console_held", postgresServer());
        db::Connection connection;
        connection.Open(database);
        db::runSqlScript(connection, std::string(SYNC_SOURCE_DIR) + "/sql/create_postgresql.sql");
        globals().ConnString = database;
        globals().DBName.clear();
        globals().DatabasePlatform = 2;
    }
    void SetUp() override {
        SYNC_REQUIRE_ENGINE(GetParam());
        if (GetParam() == TestEngine::PostgreSQL)
            SYNC_REQUIRE_POSTGRES_SERVER(postgresServer());
        ConsoleWindowFixture::SetUp();
    }
    void TearDown() override {
        qunsetenv("OSTREL_SAVE_LOCK_WAIT_MS");
        ConsoleWindowFixture::TearDown();
    }

    std::unique_ptr<HeldLock> holdLock(bool againstReaders = false,
                                       const char* postgresTables = HeldLock::kWrittenTables) const {
        auto lock = std::make_unique<HeldLock>(GetParam(), globals().ConnString, againstReaders, postgresTables);
        EXPECT_TRUE(lock->held());
        return lock;
    }
    void execute(const std::string& sql) const {
        db::Connection connection;
        connection.Open(globals().ConnString);
        connection.Execute(sql);
    }
    long long count(const std::string& sql) const {
        db::Connection connection;
        connection.Open(globals().ConnString);
        db::Recordset rows(connection);
        rows.Open(sql);
        return rows.isEOF() ? -1 : rows.Fields(std::size_t{0}).Value().toInt64();
    }
    // The database's own words for a lock that outlasted the wait.
    const char* lockText() const {
        return GetParam() == TestEngine::SQLite ? "database is locked" : "lock timeout";
    }
    bool messageBoxHolds(const char* text) const { return window->txtMessageBox()->toPlainText().contains(text); }
    std::string traceLog() const { return consoletest::readFile(globals().TraceLogFile); }

    // The window's reads of the operator: what prepares one, the read itself,
    // the screen as it was before (the read refused) and after it went through.
    struct WindowRead {
        const char* action;
        std::function<void()> prepare;
        std::function<void()> act;
        std::function<void()> shownAsBefore;
        std::function<void()> done;
    };
    // A configuration that logs in to the PostgreSQL test database at once,
    // started as in a process that has shown no window yet.
    std::string autoLoginFile() {
        config::ConfigData data = world.autoLoginConfig();
        if (GetParam() == TestEngine::PostgreSQL) {
            data.dsn = testsupport::postgresDsn(postgresServer()) + ";Database=" +
                       *db::ConnectionString::value(globals().ConnString, "Database");
            data.user = std::getenv("SYNC_TEST_PG_USER");
            data.password = std::getenv("SYNC_TEST_PG_PASSWORD");
        }
        const std::string file = world.dir().file("autologin.vux").string();
        EXPECT_TRUE(config::SaveConfiguration(file, data, config::SaveTarget::NewOrReplace));
        console::setOperatorWaitScreen({});
        return file;
    }
    // The login form on the screen, closed.
    static bool closeLoginForm() {
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (shown->objectName() == "frmEditConfiguration" && shown->isVisible())
                return shown->close();
        return false;
    }
    // Once the database answers again.
    void goesThrough(const WindowRead& read) {
        boxes.shown.clear();
        read.act();
        EXPECT_TRUE(testsupport::letEventLoopTurn());
        EXPECT_TRUE(boxes.shown.empty()) << ::testing::PrintToString(boxes.texts());
        read.done();
    }
    std::vector<WindowRead> windowReads() {
        const auto serviceCentersShown = [this] {
            EXPECT_EQ(window->session().CurrRecord, 2);
            EXPECT_TRUE(window->findChild<QLabel*>("lblTCode")->isVisible());
            EXPECT_EQ(window->findChild<QLabel*>("lblTCode")->text(), "tsmdm100");
            EXPECT_TRUE(treePointsAt("Service Centers"));
        };
        const auto showServiceCenters = [this] {
            click("Master Data");
            click("Service Centers");
        };
        return {
            {"a click on another table", showServiceCenters, [this] { click("Skills"); }, serviceCentersShown,
             [this] { EXPECT_TRUE(treePointsAt("Skills")); }},
            {"F5", showServiceCenters, [this] { window->menuItem("mRefresh")->trigger(); }, serviceCentersShown,
             [this] { EXPECT_TRUE(treePointsAt("Service Centers")); }},
            {"a double click in a group's grid", [this] { click("Master Data"); },
             [this] {
                 ASSERT_GT(window->GridInfo()->rowCount(), 0);
                 window->GridInfo_DblClick(0);
             },
             [this] {
                 EXPECT_TRUE(window->GridInfo()->isVisible());
                 EXPECT_FALSE(window->findChild<QLabel*>("lblTCode")->isVisible());
                 EXPECT_TRUE(treePointsAt("Master Data"));
             },
             [this] { EXPECT_TRUE(window->findChild<QLabel*>("lblTCode")->isVisible()); }},
            // Last: its pick is put back, so the next case finds no unsaved settings.
            {"a schedule picked in the detail frame",
             [this, showServiceCenters] {
                 if (count("SELECT count(*) FROM tssyncschedule WHERE csch = 'DAY'") == 0)
                     execute("INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, rtyp) "
                             "VALUES ('DAY', 'Daytime', '2026-01-01 08:00:00', 1, 30, 1, 0, '2026-01-01 17:00:00', 1, 1)");
                 showServiceCenters();
                 ASSERT_EQ(scheduleShown(), std::make_pair(QString(), QString()));
             },
             [this] { QTest::keyClick(window->findChild<QComboBox*>("ComboSchedule"), Qt::Key_Down); },
             [this, serviceCentersShown] {
                 serviceCentersShown();
                 EXPECT_EQ(scheduleShown(), std::make_pair(QString(), QString())) << "the list beside its labels";
             },
             [this] {
                 EXPECT_EQ(scheduleShown(), std::make_pair(QString("DAY"), QString("08:00 AM")));
                 QTest::keyClick(window->findChild<QComboBox*>("ComboSchedule"), Qt::Key_Up);
                 EXPECT_EQ(scheduleShown(), std::make_pair(QString(), QString()));
             }},
        };
    }
    // The detail frame's chosen schedule and the begin time its labels show.
    std::pair<QString, QString> scheduleShown() const {
        return {window->findChild<QComboBox*>("ComboSchedule")->currentText(),
                window->findChild<QLabel*>("lblInfo12")->text()};
    }
};

// How a wait for another writer's lock ends.
enum class WaitEnd { LockReleased, LockOutlastsTheWait, EscPressed };

std::string describe(WaitEnd end) {
    return end == WaitEnd::LockReleased          ? "the lock released while it waits"
           : end == WaitEnd::LockOutlastsTheWait ? "the lock outlasts the wait"
                                                 : "Esc pressed while it waits";
}

// A copy holds the database's write lock for its whole run. Every write of
// the operator that meets it (a table's settings from Save or from Yes on
// leaving the table, Reset Tables, Clear Audit Tables, and the schedule
// editor's Save, Delete and new schedule) waits with the console answering:
// its timers run, and a click or closing the window is refused, not queued
// for later. Once the lock is gone the write is stored; a lock that outlasts
// the wait, or a wait ended with Esc, is reported with the database's words,
// and the edit, the window and its schedules stay.
TEST_P(ConsoleWindowHeldLockTest, EveryWriteThatMeetsAnotherWriterWaitsAnsweringAndNeverLosesTheEdit) {
    window->menuItem("mSync")->trigger();
    window->menuItem("mSerial")->trigger();
    const std::string schedule = "INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, "
                                 "rtyp) VALUES ('DAY', 'Daytime', '2026-01-01 08:00:00', 1, 30, 1, 0, "
                                 "'2026-01-01 17:00:00', 1, 1)";
    const char* question = "Settings are changed. Do you want to save?";
    auto* autoSync = window->findChild<QCheckBox*>("CheckAutoSync");
    std::unique_ptr<console::frmSchedule> editor;
    const auto openEditor = [&] {
        editor = std::make_unique<console::frmSchedule>(window->session().errorLog(),
                                                        window->session().VuxConn()->engine());
        ASSERT_TRUE(editor->Form_Load());
        editor->show();
    };
    const auto editAutoSync = [&] {
        click("Master Data");
        click("Service Centers");
        ASSERT_EQ(window->session().CurrRecord, 2);
        QTest::mouseClick(autoSync, Qt::LeftButton, {}, QPoint(6, autoSync->height() / 2));
        ASSERT_TRUE(autoSync->isChecked());
    };
    const auto autoSyncKept = [&] {
        EXPECT_TRUE(autoSync->isChecked()) << "the edit is still on screen";
        EXPECT_EQ(window->session().CurrRecord, 2);
        EXPECT_FALSE(window->session().tables()[2].reqd);
        EXPECT_TRUE(testsupport::letEventLoopTurn());
        EXPECT_TRUE(treePointsAt("Service Centers"));
    };
    const auto newSchedule = [&] {
        console::frmSched& dialog = *editor->newScheduleDialog();
        dialog.txtSchedule()->setText("EVE");
        dialog.txtDesc()->setText("Evening");
        dialog.cmdOk_Click();
    };
    struct Case {
        const char* write;
        std::string before;                 // the database before the write
        std::function<void()> prepare;      // the operator's edit, before the lock is taken
        std::vector<Answer> answers;        // to the questions the write asks first
        std::function<void()> act;
        std::vector<std::string> asked;     // the boxes shown before the write
        std::string stored;                 // counts 1 once the write is in
        std::function<void()> kept;         // after a refusal: the edit is still there
        std::vector<std::string> doneBoxes;  // shown once the write is in
    };
    const Case cases[] = {
        {"Save", "UPDATE tstables SET reqd = 0 WHERE tableid = 2", editAutoSync, {},
         [&] { QTest::mouseClick(button("cmdSave"), Qt::LeftButton); }, {},
         "SELECT count(*) FROM tstables WHERE tableid = 2 AND reqd = 1", autoSyncKept, {}},
        {"Yes on leaving the table", "UPDATE tstables SET reqd = 0 WHERE tableid = 2", editAutoSync, {Answer::Yes},
         [&] { click("Skills"); }, {question}, "SELECT count(*) FROM tstables WHERE tableid = 2 AND reqd = 1",
         autoSyncKept, {}},
        {"Reset Tables", "UPDATE tstables SET in_use = 1 WHERE tableid = 5", [] {}, {Answer::Yes},
         [&] { window->menuItem("mReset")->trigger(); },
         {"Are you sure you want to reset Pellora Service Synchronizer tables ?"},
         "SELECT count(*) FROM tstables WHERE tableid = 5 AND in_use = 0", [] {},
         {"Pellora Service Synchronizer tables are reset !"}},
        {"Clear Audit Tables",
         "INSERT INTO tssoc200_audit (orno, time, action) VALUES ('SO1', '2026-01-01 08:00:00', 'U')", [] {},
         {Answer::Yes}, [&] { window->menuItem("mAudit")->trigger(); },
         {"Are you sure you want to empty the Audit tables ?"}, "SELECT 1 - count(*) FROM tssoc200_audit", [] {},
         {"Audit tables are emptied !"}},
        {"the schedule editor's Save", schedule,
         [&] {
             openEditor();
             editor->findChild<QLineEdit*>("txtDesc")->setText("Changed");
         },
         {}, [&] { QTest::mouseClick(editor->findChild<QPushButton*>("cmdSave"), Qt::LeftButton); }, {},
         "SELECT count(*) FROM tssyncschedule WHERE csch = 'DAY' AND dsca = 'Changed'",
         [&] {
             EXPECT_TRUE(editor->isVisible());
             EXPECT_EQ(editor->findChild<QLineEdit*>("txtDesc")->text(), "Changed");
         },
         {}},
        {"the schedule editor's Delete", schedule, openEditor, {Answer::Yes},
         [&] { QTest::mouseClick(editor->findChild<QPushButton*>("cmdDelete"), Qt::LeftButton); },
         {"Deleting a Schedule will Nullify any reference to it . Do you want to continue ?"},
         "SELECT 1 - count(*) FROM tssyncschedule WHERE csch = 'DAY'",
         [&] { EXPECT_EQ(editor->findChild<QComboBox*>("ComboSchedule")->count(), 1); }, {}},
        {"a new schedule", schedule, openEditor, {}, newSchedule, {},
         "SELECT count(*) FROM tssyncschedule WHERE csch = 'EVE' AND dsca = 'Evening'",
         [&] {
             EXPECT_EQ(editor->findChild<QComboBox*>("ComboSchedule")->findText("EVE"), -1);
             EXPECT_EQ(editor->newScheduleDialog()->txtSchedule()->text(), "EVE") << "the dialog keeps what was typed";
             EXPECT_EQ(editor->newScheduleDialog()->txtDesc()->text(), "Evening");
         },
         {}},
    };
    for (const Case& c : cases) {
        for (const WaitEnd end : {WaitEnd::LockReleased, WaitEnd::LockOutlastsTheWait, WaitEnd::EscPressed}) {
            const bool refused = end != WaitEnd::LockReleased;
            SCOPED_TRACE(std::string(c.write) + (end == WaitEnd::LockReleased          ? ", the lock released while it waits"
                                                 : end == WaitEnd::LockOutlastsTheWait ? ", the lock outlasts the wait"
                                                                                       : ", Esc pressed while it waits"));
            execute("DELETE FROM tssyncschedule");
            execute(c.before);
            window->menuItem("mRefresh")->trigger();
            c.prepare();
            // Only the release or Esc ends the longest wait in a test's time.
            qputenv("OSTREL_SAVE_LOCK_WAIT_MS", end == WaitEnd::LockOutlastsTheWait ? "1500" : "120000");
            std::unique_ptr<HeldLock> holder = holdLock();
            ASSERT_TRUE(holder->held());

            bool answeredWhileWaiting = false;
            long long storedWhileWaiting = -1;
            QString waitText;
            QTimer watcher;
            watcher.setInterval(10);
            QObject::connect(&watcher, &QTimer::timeout, [&] {
                // The operator presses Esc as the wait window tells him.
                QWidget* waitWindow = shownWaitWindow();
                if (answeredWhileWaiting || !waitCursorShown() || (end == WaitEnd::EscPressed && !waitWindow))
                    return;
                answeredWhileWaiting = true;
                storedWhileWaiting = count(c.stored);
                // Refused while the write waits: a click and closing the window.
                click("Service Types");
                window->close();
                if (end == WaitEnd::LockReleased)
                    holder->release();
                if (end == WaitEnd::EscPressed) {
                    waitText = waitWindowText(waitWindow);
                    QTest::keyClick(waitWindow, Qt::Key_Escape);
                }
            });
            watcher.start();
            boxes.shown.clear();
            boxes.answers.assign(c.answers.begin(), c.answers.end());
            c.act();
            watcher.stop();
            QApplication::processEvents();

            // Only the test ends the waits of the other two ends; a wait that
            // runs out may be over before a busy machine lets the watcher look.
            if (end != WaitEnd::LockOutlastsTheWait)
                EXPECT_TRUE(answeredWhileWaiting) << "the console ran its timers while the write waited";
            if (answeredWhileWaiting)
                EXPECT_EQ(storedWhileWaiting, 0) << "the write waited for the lock";
            if (end == WaitEnd::EscPressed) {
                EXPECT_TRUE(waitText.startsWith("Waiting for the database: ")) << waitText.toStdString();
                EXPECT_TRUE(waitText.contains("\nAnother program (usually a copy) may hold it"))
                    << waitText.toStdString();
                EXPECT_TRUE(waitText.endsWith("Press Esc to stop waiting.")) << waitText.toStdString();
            }
            EXPECT_FALSE(waitCursorShown());
            EXPECT_FALSE(shownWaitWindow());
            ASSERT_FALSE(window.isNull());
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(window->frmConsoleLoaded());
            EXPECT_TRUE(window->syncTimerActive());
            EXPECT_TRUE(window->queueTimerActive());
            std::vector<std::string> expected = c.asked;
            if (!refused) {
                expected.insert(expected.end(), c.doneBoxes.begin(), c.doneBoxes.end());
                EXPECT_EQ(boxes.texts(), expected);
                EXPECT_EQ(count(c.stored), 1);
                editor.reset();
                continue;
            }
            ASSERT_EQ(boxes.shown.size(), expected.size() + 1) << ::testing::PrintToString(boxes.texts());
            const std::vector<std::string> shown = boxes.texts();
            EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.end() - 1), expected);
            EXPECT_NE(boxes.shown.back().text.find(lockText()), std::string::npos) << boxes.shown.back().text;
            EXPECT_EQ(boxes.shown.back().icon, console::Icon::Critical);
            EXPECT_NE(traceLog().find(lockText()), std::string::npos);
            c.kept();
            EXPECT_EQ(count(c.stored), 0);

            // Once the copy is done, the same write goes in.
            holder->release();
            boxes.shown.clear();
            boxes.answers.assign(c.answers.begin(), c.answers.end());
            c.act();
            expected.insert(expected.end(), c.doneBoxes.begin(), c.doneBoxes.end());
            EXPECT_EQ(boxes.texts(), expected);
            EXPECT_EQ(count(c.stored), 1);
            editor.reset();
        }
    }
    window->menuItem("mSerial")->trigger();
    window->menuItem("mSync")->trigger();
}

// A remote request while another writer holds the database: it is answered,
// at once, whatever the operator's save waits for; where the lock keeps even
// readers out (PostgreSQL's ACCESS EXCLUSIVE) the answer says the database
// is busy and no copy starts for it. The save waits until the request has
// been answered and Esc ends the wait.
TEST_P(ConsoleWindowHeldLockTest, ARemoteRequestDuringTheWaitIsAnsweredAndStartsNothingItWasNotTold) {
    window->menuItem("mSerial")->trigger();
    click("Master Data");
    click("Service Centers");
    auto* autoSync = window->findChild<QCheckBox*>("CheckAutoSync");
    QTest::mouseClick(autoSync, Qt::LeftButton, {}, QPoint(6, autoSync->height() / 2));
    qputenv("OSTREL_SAVE_LOCK_WAIT_MS", "120000");
    std::unique_ptr<HeldLock> holder = holdLock(true);
    auto& requests = static_cast<console::clsExternRequests&>(*window->jobsView().jobs().externRequests());
    std::int32_t id = -1;
    std::string text;
    bool answeredWhileWaiting = false;
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (id >= 0 || !waitCursorShown())
            return;
        id = requests.CopyTable(2, 1, text);
        answeredWhileWaiting = waitCursorShown();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.data(), Qt::Key_Escape);
    });
    watcher.start();
    boxes.shown.clear();
    QTest::mouseClick(button("cmdSave"), Qt::LeftButton);
    watcher.stop();
    EXPECT_TRUE(answeredWhileWaiting);
    ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
    EXPECT_NE(boxes.shown.back().text.find(lockText()), std::string::npos) << "the save was refused for the lock";
    EXPECT_TRUE(autoSync->isChecked());
    if (GetParam() == TestEngine::SQLite) {
        // Readers pass a SQLite writer's lock: the request is taken and queued.
        EXPECT_GT(id, 0) << text;
        EXPECT_FALSE(window->jobsView().jobs().copyJobs().queue().empty());
    } else {
        EXPECT_EQ(id, 0);
        EXPECT_NE(text.find("The database is busy"), std::string::npos) << text;
        EXPECT_NE(text.find(lockText()), std::string::npos) << text;
        EXPECT_TRUE(window->jobsView().jobs().copyJobs().queue().empty());
        EXPECT_FALSE(window->jobsView().AreCopyJobsRunning());
    }
    holder->release();
    window->menuItem("mSerial")->trigger();
}

// A flag left by a copy server that is gone while another writer holds the
// database: Serial Sync's check gives up on it at once and asks again on its
// next tick, the queued copy waits, and once the lock is gone the flag is
// released and the copy runs.
TEST_P(ConsoleWindowHeldLockTest, SerialSyncWithAStaleFlagRetriesOnItsNextTickInsteadOfWaiting) {
    globals().TraceFlag = console::kTraceOn;
    execute("UPDATE tstables SET in_use = 1 WHERE tableid = 5");
    window->menuItem("mSerial")->trigger();
    std::unique_ptr<HeldLock> holder = holdLock();
    click("Master Data");
    click("Service Centers");
    int turns = 0;
    QTimer counter;
    counter.setInterval(10);
    QObject::connect(&counter, &QTimer::timeout, [&] { ++turns; });
    counter.start();
    button("cmdOnlyChanged")->click();
    const auto busyChecks = [&] {
        const std::string log = traceLog();
        std::size_t found = 0;
        for (std::size_t at = log.find("AnCopyProcessIsBusy: database busy"); at != std::string::npos;
             at = log.find("AnCopyProcessIsBusy: database busy", at + 1))
            ++found;
        return found;
    };
    ASSERT_TRUE(waitFor([&] { return busyChecks() >= 2; })) << traceLog();
    counter.stop();
    EXPECT_GT(turns, 0) << "the window's timers ran between the checks";
    EXPECT_TRUE(node("Service Centers")->font(0).bold()) << "the copy still waits in the queue";
    EXPECT_FALSE(window->jobsView().AreCopyJobsRunning());
    EXPECT_FALSE(messageBoxHolds("Serial Synchronization Failed"));
    EXPECT_TRUE(window->isVisible());

    holder->release();
    ASSERT_TRUE(waitFor([&] { return status(2) == console::SyncCompleted; })) << status(2);
    EXPECT_EQ(count("SELECT in_use FROM tstables WHERE tableid = 5"), 0);
    window->menuItem("mSerial")->trigger();
}

// Started with a flag left by a copy server that is gone while another writer
// holds the database: a window says what the console waits for, Esc or the
// end of the wait opens the console saying that the in-use flags could not be
// reset because the database is busy; a lock released meanwhile lets the
// flag go.
TEST_P(ConsoleWindowHeldLockTest, StartingWhileAnotherWriterHoldsTheDatabaseShowsTheWaitAndSaysItIsBusy) {
    for (const WaitEnd end : {WaitEnd::LockReleased, WaitEnd::LockOutlastsTheWait, WaitEnd::EscPressed}) {
        SCOPED_TRACE(describe(end));
        consoletest::closeMainWindow(window);
        execute("UPDATE tstables SET in_use = 1 WHERE tableid = 5");
        // Long enough for a busy machine to show the wait window before the wait runs out.
        qputenv("OSTREL_SAVE_LOCK_WAIT_MS", end == WaitEnd::LockOutlastsTheWait ? "10000" : "120000");
        std::unique_ptr<HeldLock> holder = holdLock();
        ASSERT_TRUE(holder->held());
        QString waitText;
        QTimer watcher;
        watcher.setInterval(10);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            QWidget* shown = shownWaitWindow();
            // A slow machine may show the waits of the start-up's reads too.
            if (!waitText.isEmpty() || !shown || !waitWindowText(shown).contains("releasing the in-use flags"))
                return;
            waitText = waitWindowText(shown);
            if (end == WaitEnd::LockReleased)
                holder->release();
            if (end == WaitEnd::EscPressed)
                QTest::keyClick(shown, Qt::Key_Escape);
        });
        watcher.start();
        boxes.shown.clear();
        window = consoletest::openMainWindow(world);
        watcher.stop();
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->frmConsoleLoaded());
        EXPECT_TRUE(waitText.contains("Waiting for the database: releasing the in-use flags")) << waitText.toStdString();
        EXPECT_TRUE(waitText.contains("Press Esc to stop waiting")) << waitText.toStdString();
        EXPECT_FALSE(shownWaitWindow());
        EXPECT_TRUE(boxes.shown.empty()) << ::testing::PrintToString(boxes.texts());
        const bool released = end == WaitEnd::LockReleased;
        EXPECT_EQ(messageBoxHolds("Database is busy, in-use flags not reset"), !released)
            << window->txtMessageBox()->toPlainText().toStdString();
        EXPECT_EQ(messageBoxHolds(lockText()), !released);
        holder->release();
        EXPECT_EQ(count("SELECT in_use FROM tstables WHERE tableid = 5"), released ? 0 : 1);
    }
}

// Started while a table it reads is locked against readers: the load ends
// within the window's bound and says the database is busy (PostgreSQL); a
// SQLite writer keeps no reader out, so that console opens.
TEST_P(ConsoleWindowHeldLockTest, StartingWhileATableIsLockedAgainstReadersEndsSayingTheDatabaseIsBusy) {
    consoletest::closeMainWindow(window);
    std::unique_ptr<HeldLock> holder = holdLock(true);
    ASSERT_TRUE(holder->held());
    auto* console = new frmConsole;
    std::string failure;
    const bool loaded = console->Form_Load(failure);
    delete console;
    holder->release();
    if (GetParam() == TestEngine::SQLite) {
        EXPECT_TRUE(loaded) << failure;
        return;
    }
    EXPECT_FALSE(loaded);
    EXPECT_EQ(failure.rfind("The database is busy: ", 0), 0u) << failure;
    EXPECT_NE(failure.find(lockText()), std::string::npos) << failure;
}

// The login form's OK while another writer holds the database: its write of
// the parameters row waits as every write of the operator does, with the
// form refusing clicks and Esc ending the wait, also an Esc taken while an
// earlier wait of the same OK (its read of the stored export folders) went
// on; a refusal says why and what to do, and leaves the form enabled with its
// values.
TEST_P(ConsoleWindowHeldLockTest, TheLoginFormsOkWaitsForTheDatabaseAndKeepsTheFormOnARefusal) {
    consoletest::closeMainWindow(window);
    const bool postgres = GetParam() == TestEngine::PostgreSQL;
    const std::string dsn =
        postgres ? std::string(std::getenv("SYNC_TEST_PG_DSN")) + ";Database=" +
                       *db::ConnectionString::value(globals().ConnString, "Database")
                 : world.dsnText();
    execute("DELETE FROM tsparameters");
    execute("INSERT INTO tsparameters (comp, ldbp) VALUES (100, 1)");
    // Longer than any Esc round should take and far inside the write's wait:
    // a write Esc did not end gets the lock then and lands, which the round
    // sees, rather than passing as a wait that ran out.
    constexpr int kLockCeilingMs = 30000;
    struct Round {
        WaitEnd end;
        // Esc taken in the read of the stored export folders, the wait before
        // the write's (the company's call of the ERP middleware between them).
        bool escInAnEarlierWait;
    };
    // OK shows the wait cursor for the whole login; the watcher acts in the
    // write's wait, the one waiting on a write. The form is disabled while
    // OK waits, so every wait names itself in the wait window.
    QPointer<QObject> writeWait;
    std::vector<std::string> unnamedWaits;
    bool escInEarlierWait = false;
    bool earlierWaitEscaped = false;
    QPointer<console::frmEditConfiguration> form;
    const auto followWaits = [&] {
        console::setOperatorWaitScreen([&](const console::WaitingFor& waitingFor) -> std::unique_ptr<QObject> {
            auto screen = std::make_unique<console::WaitingForDatabase>(waitingFor);
            if (waitingFor.on == console::WaitingOn::DatabaseWrite)
                writeWait = screen.get();
            if (waitingFor.doing.empty())
                unnamedWaits.push_back(waitingFor.on == console::WaitingOn::DatabaseWrite ? "a write" : "a read");
            const bool foldersRead = waitingFor.doing == "reading the export folders the database holds";
            if (escInEarlierWait && foldersRead && !earlierWaitEscaped) {
                earlierWaitEscaped = true;
                QTest::keyClick(form.data(), Qt::Key_Escape);
            }
            return screen;
        });
    };
    struct WaitScreenPutBack {
        ~WaitScreenPutBack() { console::WaitingForDatabase::showWhileTheOperatorWaits(); }
    } const putBack;
    for (const Round round : {Round{WaitEnd::LockReleased, false}, Round{WaitEnd::LockOutlastsTheWait, false},
                              Round{WaitEnd::EscPressed, false}, Round{WaitEnd::EscPressed, true}}) {
        const WaitEnd end = round.end;
        SCOPED_TRACE(describe(end) + (round.escInAnEarlierWait ? ", in an earlier wait of the OK" : ""));
        writeWait = nullptr;
        unnamedWaits.clear();
        escInEarlierWait = round.escInAnEarlierWait;
        earlierWaitEscaped = false;
        const std::string web =
            "/srv/web/" + std::to_string(static_cast<int>(end)) + (round.escInAnEarlierWait ? "e" : "");
        int mainWindowsOpened = 0;
        form = new console::frmEditConfiguration([&](std::string&) {
            ++mainWindowsOpened;
            return true;
        });
        // After the form, which sets the screen of its own waits.
        followWaits();
        form->show();
        const auto text = [&](const char* name) { return form->findChild<QLineEdit*>(name); };
        form->findChild<QComboBox*>("ComboPlatform")->setCurrentText("Microsoft SQL Server");
        text("txtdsn")->setText(QString::fromStdString(dsn));
        text("txtUserName")->setText(postgres ? std::getenv("SYNC_TEST_PG_USER") : "operator");
        text("txtPassword")->setText(postgres ? std::getenv("SYNC_TEST_PG_PASSWORD") : "");
        text("txtconnection")->setText(ConsoleWorld::kPlant1);
        text("txtlog")->setText(QString::fromStdString(world.logDirectory().string()));
        text("txtwebdirectory")->setText(QString::fromStdString(web));

        qputenv("OSTREL_SAVE_LOCK_WAIT_MS", end == WaitEnd::LockOutlastsTheWait ? "1500" : "120000");
        std::unique_ptr<HeldLock> holder = holdLock();
        ASSERT_TRUE(holder->held());
        bool waited = false;
        QString waitText;
        long long storedWhileWaiting = -1;
        QTimer lockCeiling;
        lockCeiling.setSingleShot(true);
        QObject::connect(&lockCeiling, &QTimer::timeout, [&] { holder->release(); });
        if (end == WaitEnd::EscPressed)
            lockCeiling.start(kLockCeilingMs);
        // The wait window's minimise button is undone at once, and its close
        // button ends the wait as Esc does.
        bool closed = false;
        const auto closeOnceBack = [&](QWidget* waitWindow) {
            if (closed || !waitWindow || waitWindow->isMinimized())
                return;
            closed = true;
            waitWindow->close();
        };
        QTimer watcher;
        watcher.setInterval(10);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            QWidget* waitWindow = shownWaitWindow();
            if (waited && end == WaitEnd::EscPressed && !round.escInAnEarlierWait)
                closeOnceBack(waitWindow);
            if (waited || round.escInAnEarlierWait || !writeWait || !waitCursorShown() || !waitWindow)
                return;
            waited = true;
            waitText = waitWindowText(waitWindow);
            storedWhileWaiting = count("SELECT count(*) FROM tsparameters WHERE webdirectory = '" + web + "'");
            // Refused while it waits: Cancel, and closing the form.
            QTest::mouseClick(form->findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
            form->close();
            if (end == WaitEnd::LockReleased)
                holder->release();
            if (end == WaitEnd::EscPressed)
                waitWindow->setWindowState(Qt::WindowMinimized);
        });
        watcher.start();
        boxes.shown.clear();
        QTest::mouseClick(form->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
        watcher.stop();
        // Esc ended the wait while the lock was still held.
        const bool endedWhileHeld = lockCeiling.isActive();
        lockCeiling.stop();
        if (end == WaitEnd::EscPressed)
            EXPECT_TRUE(endedWhileHeld) << "the lock's holder let go before Esc or the close button ended the wait";
        if (end == WaitEnd::EscPressed && !round.escInAnEarlierWait)
            EXPECT_TRUE(closed) << "the minimised wait window came back";
        QApplication::processEvents();
        if (round.escInAnEarlierWait)
            EXPECT_TRUE(earlierWaitEscaped);
        // A wait that runs out may be over before a busy machine lets the watcher look.
        else if (end != WaitEnd::LockOutlastsTheWait)
            EXPECT_TRUE(waited);
        if (waited) {
            EXPECT_EQ(storedWhileWaiting, 0) << "the write waited for the lock";
            EXPECT_TRUE(waitText.startsWith("Waiting for the database: saving the login settings.\nAnother program "
                                            "(usually a copy) may hold it"))
                << waitText.toStdString();
            EXPECT_TRUE(waitText.endsWith("Press Esc to stop waiting.")) << waitText.toStdString();
        }
        EXPECT_TRUE(unnamedWaits.empty()) << "OK waited without its window in " << ::testing::PrintToString(unnamedWaits);
        EXPECT_FALSE(waitCursorShown());
        EXPECT_FALSE(shownWaitWindow());
        holder->release();
        const long long stored = count("SELECT count(*) FROM tsparameters WHERE webdirectory = '" + web + "'");
        if (end == WaitEnd::LockReleased) {
            EXPECT_EQ(mainWindowsOpened, 1) << ::testing::PrintToString(boxes.texts());
            EXPECT_EQ(stored, 1);
            EXPECT_FALSE(form && form->isVisible());
            continue;
        }
        EXPECT_EQ(stored, 0);
        EXPECT_EQ(mainWindowsOpened, 0);
        ASSERT_FALSE(form.isNull());
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->isEnabled());
        EXPECT_EQ(text("txtwebdirectory")->text().toStdString(), web);
        EXPECT_EQ(text("txtdsn")->text().toStdString(), dsn);
        ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
        const std::string& box = boxes.shown.front().text;
        EXPECT_NE(box.find(lockText()), std::string::npos) << box;
        EXPECT_NE(box.find("\nAnother program, usually a copy, holds the database. Press OK again when it has ended."),
                  std::string::npos)
            << box;
        EXPECT_NE(traceLog().find(lockText()), std::string::npos);

        // Once the copy is done, OK again logs in.
        QTest::mouseClick(form->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(mainWindowsOpened, 1) << ::testing::PrintToString(boxes.texts());
        EXPECT_EQ(count("SELECT count(*) FROM tsparameters WHERE webdirectory = '" + web + "'"), 1);
        if (form)
            form->close();
    }
}

// Reads of the window while another program holds a table against readers
// (PostgreSQL's ACCESS EXCLUSIVE, what maintenance takes; a SQLite writer
// never keeps readers out): each is bounded, says the database is busy, and
// leaves the screen as it was; a click made while the window could not answer
// never fires afterwards. Once the lock is gone the same action works.
TEST_P(ConsoleWindowHeldLockTest, AReadOfTheWindowMeetingALockSaysTheDatabaseIsBusyAndChangesNothing) {
    const bool postgres = GetParam() == TestEngine::PostgreSQL;
    const std::vector<WindowRead> cases = windowReads();
    qputenv("OSTREL_SAVE_LOCK_WAIT_MS", "3000");
    for (const WindowRead& c : cases) {
        SCOPED_TRACE(c.action);
        c.prepare();
        ASSERT_TRUE(testsupport::letEventLoopTurn());
        QTreeWidget* tree = window->TreeTables();
        const QPoint elsewhere = tree->visualItemRect(node("Service Types")).center();
        std::unique_ptr<HeldLock> holder = holdLock(true);
        ASSERT_TRUE(holder->held());
        // Input of the operator while the window waits for the lock.
        std::atomic<bool> clickedWhileWaiting{false};
        std::thread operatorHand;
        if (postgres) {
            operatorHand = std::thread([&, connectionString = globals().ConnString] {
                db::Connection watcher;
                watcher.Open(connectionString);
                const auto windowWaits = [&] {
                    db::Recordset locks(watcher);
                    locks.Open("SELECT count(*) FROM pg_locks WHERE NOT granted");
                    return locks.Fields(std::size_t{0}).Value().toInt64() > 0;
                };
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!windowWaits()) {
                    if (std::chrono::steady_clock::now() > giveUp)
                        return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                    QCoreApplication::postEvent(tree->viewport(),
                                                new QMouseEvent(type, QPointF(elsewhere), QPointF(tree->viewport()->mapToGlobal(elsewhere)),
                                                                Qt::LeftButton,
                                                                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                                Qt::NoModifier));
                clickedWhileWaiting = true;
            });
        }
        bool sawWaitCursor = false;
        QTimer cursorWatch;
        cursorWatch.setInterval(20);
        QObject::connect(&cursorWatch, &QTimer::timeout, [&] { sawWaitCursor = sawWaitCursor || waitCursorShown(); });
        cursorWatch.start();
        boxes.shown.clear();
        c.act();
        cursorWatch.stop();
        if (operatorHand.joinable())
            operatorHand.join();
        EXPECT_TRUE(testsupport::letEventLoopTurn());
        ASSERT_FALSE(window.isNull());
        EXPECT_TRUE(window->frmConsoleLoaded());
        EXPECT_FALSE(waitCursorShown());
        if (!postgres) {
            EXPECT_TRUE(boxes.shown.empty()) << ::testing::PrintToString(boxes.texts());
            c.done();
            holder->release();
            continue;
        }
        EXPECT_TRUE(clickedWhileWaiting);
        EXPECT_EQ(sawWaitCursor, postgres) << "the wait is shown";
        ASSERT_EQ(boxes.shown.size(), 1u) << "nothing fired later: " << ::testing::PrintToString(boxes.texts());
        const std::string& box = boxes.shown.front().text;
        EXPECT_EQ(box.rfind("The database is busy: ", 0), 0u) << box;
        EXPECT_NE(box.find(lockText()), std::string::npos) << box;
        EXPECT_NE(box.find("\nAnother program holds a table locked against readers"), std::string::npos) << box;
        c.shownAsBefore();

        holder->release();
        goesThrough(c);
    }
}

// A click on another table whose table list is read but whose schedules are
// then refused (maintenance locks them between the two reads) leaves the
// frame on the table it showed: its name and its settings stay together, so
// a Save cannot write what the operator took for one table into another.
TEST_P(ConsoleWindowHeldLockTest, AReadRefusedHalfwayThroughAClickLeavesTheFrameOnItsTable) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite writer never keeps readers out";
    qputenv("OSTREL_SAVE_LOCK_WAIT_MS", "500");
    click("Master Data");
    click("Service Centers");
    ASSERT_TRUE(testsupport::letEventLoopTurn());
    ASSERT_EQ(window->findChild<QLabel*>("lblTCode")->text(), "tsmdm100");
    const QString description = window->findChild<QLabel*>("lblTDesc")->text();
    int waits = 0;
    std::unique_ptr<HeldLock> holder;
    // The lock is taken as the second read of the click starts.
    console::setOperatorWaitScreen([&](const console::WaitingFor& waitingFor) -> std::unique_ptr<QObject> {
        if (++waits == 2)
            holder = holdLock(true);
        return std::make_unique<console::WaitingForDatabase>(waitingFor);
    });
    boxes.shown.clear();
    click("Skills");
    console::WaitingForDatabase::showWhileTheOperatorWaits();
    EXPECT_TRUE(testsupport::letEventLoopTurn());
    ASSERT_TRUE(holder) << "the click read the table list first";
    ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
    EXPECT_EQ(boxes.shown.front().text.rfind("The database is busy: ", 0), 0u) << boxes.shown.front().text;
    EXPECT_EQ(window->session().CurrRecord, 2);
    EXPECT_EQ(window->findChild<QLabel*>("lblTCode")->text(), "tsmdm100");
    EXPECT_EQ(window->findChild<QLabel*>("lblTDesc")->text(), description);
    EXPECT_TRUE(treePointsAt("Service Centers"));
    holder->release();
}

// A database that takes no new connections (maintenance closed it, or the
// server is full) while the console's own connection stays: each read of the
// window says it could not connect, with the server's words, and leaves the
// screen as it was; the console is not closed as if it had failed.
TEST_P(ConsoleWindowHeldLockTest, AReadWhoseConnectionIsRefusedSaysSoAndLeavesTheScreenAsItWas) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "only a server refuses new connections";
    const std::string database = db::ConnectionString::value(globals().ConnString, "Database").value_or("");
    ASSERT_FALSE(database.empty());
    // A database cannot close itself to connections: the server's own does it.
    db::Connection owner;
    owner.Open(db::ConnectionString::without(globals().ConnString, {"Database"}) + ";Database=postgres");
    const auto allowConnections = [&](bool allow) {
        owner.Execute("ALTER DATABASE \"" + database + "\" ALLOW_CONNECTIONS " + (allow ? "true" : "false"));
    };
    for (const WindowRead& c : windowReads()) {
        SCOPED_TRACE(c.action);
        c.prepare();
        ASSERT_TRUE(testsupport::letEventLoopTurn());
        allowConnections(false);
        boxes.shown.clear();
        c.act();
        allowConnections(true);
        EXPECT_TRUE(testsupport::letEventLoopTurn());
        ASSERT_FALSE(window.isNull());
        EXPECT_TRUE(window->frmConsoleLoaded());
        EXPECT_FALSE(waitCursorShown());
        ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
        const std::string& box = boxes.shown.front().text;
        EXPECT_EQ(box.rfind(std::string(console::kDatabaseUnreachableText) + "\n", 0), 0u) << box;
        EXPECT_NE(box.find("not currently accepting connections"), std::string::npos) << box;
        c.shownAsBefore();
        goesThrough(c);
    }
}

// Clear Audit Tables empties the three audit tables all or none: with one of
// them held by another program past the wait (on SQLite the program holds the
// whole file), or missing, all three keep their rows and the box says so.
TEST_P(ConsoleWindowHeldLockTest, ClearAuditTablesEmptiesAllThreeOrNone) {
    const char* audits[] = {"tssoc200_audit", "tssoc210_audit", "tssoc206_audit"};
    const auto fillAll = [&] {
        execute("DELETE FROM tssoc200_audit");
        execute("DELETE FROM tssoc210_audit");
        execute("DELETE FROM tssoc206_audit");
        execute("INSERT INTO tssoc200_audit (orno, time, action) VALUES ('SO1', '2026-01-01 08:00:00', 'U')");
        execute("INSERT INTO tssoc210_audit (orno, acln, time, action) VALUES ('SO1', 1, '2026-01-01 08:00:00', 'U')");
        execute("INSERT INTO tssoc206_audit (orno, asln, time, action) VALUES ('SO1', 1, '2026-01-01 08:00:00', 'U')");
    };
    const auto rowsOf = [&](const char* table) { return count(std::string("SELECT count(*) FROM ") + table); };
    struct Case {
        const char* what;
        std::function<std::function<void()>()> spoil;  // gives what puts it right again
        std::string said;                              // the database's words in the box
        std::string remedy;                            // the box's line for the operator
    };
    const Case cases[] = {
        {"tssoc210_audit held by another program",
         [&]() -> std::function<void()> {
             std::shared_ptr<HeldLock> holder = holdLock(false, "tssoc210_audit");
             return [holder] { holder->release(); };
         },
         lockText(), "Another program, usually a copy, holds the database. Choose Clear Audit Tables again when it "
                     "has ended."},
        {"tssoc206_audit missing",
         [&]() -> std::function<void()> {
             execute("ALTER TABLE tssoc206_audit RENAME TO tssoc206_audit_away");
             return [&] { execute("ALTER TABLE tssoc206_audit_away RENAME TO tssoc206_audit"); };
         },
         GetParam() == TestEngine::SQLite ? "no such table" : "does not exist", ""},
    };
    qputenv("OSTREL_SAVE_LOCK_WAIT_MS", "500");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fillAll();
        const std::function<void()> putRight = c.spoil();
        boxes.shown.clear();
        boxes.answers = {Answer::Yes};
        window->menuItem("mAudit")->trigger();
        ASSERT_EQ(boxes.shown.size(), 2u) << ::testing::PrintToString(boxes.texts());
        const std::string& box = boxes.shown.back().text;
        EXPECT_EQ(box.rfind("Audit tables are not emptied", 0), 0u) << box;
        EXPECT_NE(box.find(c.said), std::string::npos) << box;
        EXPECT_NE(box.find("all three keep their rows"), std::string::npos) << box;
        EXPECT_NE(box.find(c.remedy), std::string::npos) << box;
        // The copies' busy timeout is not the operator's wait.
        EXPECT_EQ(box.find("60 seconds"), std::string::npos) << box;
        EXPECT_EQ(boxes.shown.back().icon, console::Icon::Critical);
        putRight();
        for (const char* table : audits)
            EXPECT_EQ(rowsOf(table), 1) << table;

        boxes.shown.clear();
        boxes.answers = {Answer::Yes};
        window->menuItem("mAudit")->trigger();
        EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Are you sure you want to empty the Audit tables ?",
                                                           "Audit tables are emptied !"}));
        for (const char* table : audits)
            EXPECT_EQ(rowsOf(table), 0) << table;
    }
}

// The cases of a server that no longer answers stop it, or one of its
// backends: their databases lie on a server of their own, which no other
// test waits for (the cases share it one at a time, see CMakeLists.txt).
class ConsoleWindowStoppedServerTest : public ConsoleWindowHeldLockTest {
protected:
    testsupport::PostgresServer postgresServer() const override { return testsupport::PostgresServer::Stoppable; }
};

// A server backend stopped with SIGSTOP: it takes the client's statement and
// never answers, as a hung server or a cut network does. Going on again (also
// when the test fails) is the holder's last act.
class StoppedBackend {
public:
    explicit StoppedBackend(int pid) : m_pid(pid) { m_stopped = pid > 0 && ::kill(pid, SIGSTOP) == 0; }
    ~StoppedBackend() {
        if (m_stopped)
            ::kill(m_pid, SIGCONT);
    }
    StoppedBackend(const StoppedBackend&) = delete;
    StoppedBackend& operator=(const StoppedBackend&) = delete;
    bool stopped() const { return m_stopped; }

private:
    int m_pid;
    bool m_stopped = false;
};

// The threads of this process named `threadName`; `blockedInARead` keeps
// those asleep in a call other than a wait for their next round (a futex),
// i.e. in the read on their socket.
int threadsNamed(const char* threadName, bool blockedInARead) {
    int found = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name != threadName)
            continue;
        long call = -1;
        std::ifstream(task.path() / "syscall") >> call;
        if (!blockedInARead || (call >= 0 && call != SYS_futex))
            ++found;
    }
    return found;
}

int lastSyncReaders(bool blockedInARead) { return threadsNamed(console::kLastSyncWatchThreadName, blockedInARead); }

// The company look-up left with Esc while another program holds the ERP's
// store goes on by itself: a look-up asking the same takes its answer instead
// of queueing a call of its own behind it, so two Esc's leave one call, not
// two waits ahead of the next; one asking something else says it waits behind.
TEST_F(ConsoleWindowJobsTest, AnErpLookUpLeftWithEscNeverHoldsUpTheNextOne) {
    auto holder = std::make_unique<ErpStoreHeld>(std::getenv("ERP_BRIDGE_STORE"));
    ASSERT_TRUE(holder->held());
    bool releaseOnShow = false;
    QPointer<QWidget> handled;
    QString shownText;
    QTimer operatorHand;
    operatorHand.setInterval(20);
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
        QWidget* shown = shownWaitWindow();
        if (!shown || shown == handled || !waitWindowText(shown).contains("ERP"))
            return;
        handled = shown;
        shownText = waitWindowText(shown);
        if (releaseOnShow)
            holder->release();
        else
            QTest::keyClick(shown, Qt::Key_Escape);
    });
    operatorHand.start();
    struct Ask {
        const char* busComponent;
        bool release;
        const char* behind;  // what the window says of a left call, if anything
    };
    const char* waitsBehind = "An earlier call of the middleware, whose wait was stopped, is still running";
    const Ask asks[] = {
        {ConsoleWorld::kPlant1, false, nullptr},
        {ConsoleWorld::kPlant1, false, nullptr},
        {ConsoleWorld::kPlant2, false, waitsBehind},
        {ConsoleWorld::kPlant1, true, nullptr},
    };
    std::string answer;
    for (const Ask& ask : asks) {
        SCOPED_TRACE(std::string(ask.busComponent) + (ask.release ? ", store released" : ", Esc"));
        releaseOnShow = ask.release;
        shownText.clear();
        try {
            answer = console::readCompanyWaitingShown(ask.busComponent);
            EXPECT_TRUE(ask.release) << "answered while the store was held";
        } catch (const console::ErpBusy& busy) {
            EXPECT_FALSE(ask.release) << busy.description();
            EXPECT_EQ(busy.description(), console::kErpSilentText);
        }
        EXPECT_TRUE(shownText.startsWith("Waiting for the ERP middleware")) << shownText.toStdString();
        EXPECT_EQ(shownText.contains(waitsBehind), ask.behind != nullptr) << shownText.toStdString();
        if (!ask.release)
            EXPECT_LE(threadsNamed(console::kErpWorkThreadName, false), 2);
        if (&ask == &asks[1])
            EXPECT_EQ(threadsNamed(console::kErpWorkThreadName, false), 1) << "two Esc's, one call";
    }
    operatorHand.stop();
    EXPECT_EQ(answer, "100") << "the left call's answer is the look-up's";
    holder.reset();
    EXPECT_TRUE(waitFor([] { return threadsNamed(console::kErpWorkThreadName, false) == 0; }))
        << "the left calls end by themselves";
}

// Closing must never hang on a read the server no longer answers: the watch
// of the last sync times, alone or in the console's window, gives its thread
// a moment and leaves it to end by itself when the read returns.
TEST_P(ConsoleWindowStoppedServerTest, ClosingNeverWaitsForAReadTheServerNoLongerAnswers) {
    long long lastBackend = 0;
    const auto watchBackend = [&] {
        return count(
            "SELECT coalesce(max(pid), 0) FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
            "pg_backend_pid() AND state = 'idle' AND application_name = '" +
            std::string(console::kLastSyncWatchApplicationName) + "' AND pid <> " + std::to_string(lastBackend));
    };
    struct Case {
        const char* closing;
        int readersBefore;
        std::function<void()> start;      // a watch that has read once
        std::function<void()> readNow;    // asks it for a read
        std::function<void()> close;
    };
    std::unique_ptr<console::LastSyncWatch> watch;
    std::atomic<int> reads{0};
    const Case cases[] = {
        {"the console window",
         1,
         [] {},
         [&] { window->session().tables().onSyncStatusReported(2); },
         [&] { consoletest::closeMainWindow(window); }},
        {"the watch alone",
         0,
         [&] {
             watch = std::make_unique<console::LastSyncWatch>(
                 db::Engine::PostgreSQL, [&](const console::LastSyncWatch::Times&) { ++reads; }, 600000);
             ASSERT_TRUE(waitFor([&] { return reads > 0; }));
         },
         [&] { watch->readNow(); },
         [&] { watch.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closing);
        ASSERT_TRUE(waitFor([&] { return lastSyncReaders(false) == c.readersBefore; }))
            << "the last case's reader has ended";
        c.start();
        long long backend = 0;
        ASSERT_TRUE(waitFor([&] { return (backend = watchBackend()) > 0; }));
        lastBackend = backend;
        const StoppedBackend stopped(static_cast<int>(backend));
        ASSERT_TRUE(stopped.stopped());
        c.readNow();
        ASSERT_TRUE(waitFor([] { return lastSyncReaders(true) == 1; })) << "the read is under way";
        QElapsedTimer closing;
        closing.start();
        c.close();
        EXPECT_LT(closing.elapsed(), 30000) << "closing waits a moment at most, not forever";
    }
    ASSERT_TRUE(waitFor([] { return lastSyncReaders(false) == 0; })) << "the readers end once answered";
}

// The operator's write meets a lock, and while it waits its server stops
// answering. Esc ends the wait within a moment all the same; the box says
// the database did not answer and that the outcome is not known, and claims
// neither. Once the server answers again the left work ends by itself, and
// the database holds the whole write or none of it.
TEST_P(ConsoleWindowStoppedServerTest, EscEndsAnOperatorsWaitOnAStatementTheServerNoLongerAnswers) {
    const std::string workSession =
        "FROM pg_stat_activity WHERE datname = current_database() AND application_name = '" +
        std::string(console::kDatabaseWorkApplicationName) + "'";
    const char* audits[] = {"tssoc200_audit", "tssoc210_audit", "tssoc206_audit"};
    const auto auditRows = [&] {
        long long rows = 0;
        for (const char* table : audits)
            rows += count(std::string("SELECT count(*) FROM ") + table);
        return rows;
    };
    auto* autoSync = window->findChild<QCheckBox*>("CheckAutoSync");
    struct Case {
        const char* write;
        const char* lockedTable;
        std::function<void()> prepare;
        std::vector<Answer> answers;  // to the question the write asks first
        std::function<void()> act;
        std::function<void()> claimsNothing;
        std::function<void()> wholeOrNone;
    };
    const Case cases[] = {
        {"the frame's Save", "tstables",
         [&] {
             execute("UPDATE tstables SET reqd = 0 WHERE tableid = 2");
             click("Master Data");
             click("Service Centers");
             QTest::mouseClick(autoSync, Qt::LeftButton, {}, QPoint(6, autoSync->height() / 2));
             ASSERT_TRUE(autoSync->isChecked());
         },
         {}, [&] { QTest::mouseClick(button("cmdSave"), Qt::LeftButton); },
         [&] {
             EXPECT_TRUE(autoSync->isChecked()) << "the edit is still on screen";
             EXPECT_FALSE(window->session().tables()[2].reqd) << "not taken as stored";
         },
         [&] { EXPECT_EQ(count("SELECT count(*) FROM tstables WHERE tableid = 2 AND reqd IN (0, 1)"), 1); }},
        {"Clear Audit Tables", "tssoc210_audit",
         [&] {
             for (const char* table : audits)
                 execute(std::string("DELETE FROM ") + table);
             execute("INSERT INTO tssoc200_audit (orno, time, action) VALUES ('SO1', '2026-01-01 08:00:00', 'U')");
             execute("INSERT INTO tssoc210_audit (orno, acln, time, action) VALUES ('SO1', 1, '2026-01-01 08:00:00', "
                     "'U')");
             execute("INSERT INTO tssoc206_audit (orno, asln, time, action) VALUES ('SO1', 1, '2026-01-01 08:00:00', "
                     "'U')");
         },
         {Answer::Yes}, [&] { window->menuItem("mAudit")->trigger(); },
         [&] {
             const std::string box = boxes.shown.back().text;
             EXPECT_EQ(box.find("are emptied"), std::string::npos) << box;
             EXPECT_EQ(box.find("keep their rows"), std::string::npos) << box;
         },
         [&] { EXPECT_TRUE(auditRows() == 0 || auditRows() == 3) << auditRows(); }},
    };
    qputenv("OSTREL_SAVE_LOCK_WAIT_MS", "120000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        c.prepare();
        std::unique_ptr<HeldLock> holder = holdLock(false, c.lockedTable);
        std::unique_ptr<StoppedBackend> stopped;
        QElapsedTimer sinceEsc;
        QTimer operatorHand;
        operatorHand.setInterval(50);
        QObject::connect(&operatorHand, &QTimer::timeout, [&] {
            if (stopped)
                return;
            const long long backend = count("SELECT coalesce(max(pid), 0) " + workSession +
                                            " AND wait_event_type = 'Lock'");
            if (backend <= 0)
                return;
            stopped = std::make_unique<StoppedBackend>(static_cast<int>(backend));
            sinceEsc.start();
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.data(),
                            Qt::Key_Escape);
        });
        operatorHand.start();
        boxes.shown.clear();
        boxes.answers.assign(c.answers.begin(), c.answers.end());
        c.act();
        operatorHand.stop();
        ASSERT_TRUE(stopped && stopped->stopped()) << "the write's backend was stopped while it waited";
        EXPECT_LT(sinceEsc.elapsed(), 30000) << "Esc ends the wait within a moment";
        EXPECT_EQ(threadsNamed(console::kDatabaseWorkThreadName, true), 1) << "the work still waits for its answer";
        ASSERT_FALSE(boxes.shown.empty());
        const std::string box = boxes.shown.back().text;
        EXPECT_NE(box.find(console::kDatabaseSilentText), std::string::npos) << box;
        EXPECT_NE(box.find("Whether the change was stored is not known"), std::string::npos) << box;
        EXPECT_EQ(box.find(lockText()), std::string::npos) << box;
        EXPECT_FALSE(waitCursorShown());
        c.claimsNothing();

        stopped.reset();
        holder->release();
        ASSERT_TRUE(waitFor([&] { return count("SELECT count(*) " + workSession) == 0; }))
            << "the left work closes its connection once answered";
        ASSERT_TRUE(waitFor([] { return threadsNamed(console::kDatabaseWorkThreadName, false) == 0; }));
        c.wholeOrNone();
    }
}

// The operator presses Esc once the window shows a wait whose work waits
// for the server's answer.
class EscOnceTheWorkWaits {
public:
    // The operator presses Esc in the wait window, which tells him to.
    EscOnceTheWorkWaits() {
        m_hand.setInterval(50);
        QObject::connect(&m_hand, &QTimer::timeout, [this] {
            QWidget* waitWindow = shownWaitWindow();
            if (m_sinceEsc.isValid() || !waitCursorShown() || !waitWindow ||
                threadsNamed(console::kDatabaseWorkThreadName, true) == 0)
                return;
            m_waitText = waitWindowText(waitWindow);
            m_sinceEsc.start();
            QTest::keyClick(waitWindow, Qt::Key_Escape);
        });
        m_hand.start();
    }
    void stop() { m_hand.stop(); }
    bool pressed() const { return m_sinceEsc.isValid(); }
    qint64 sinceEsc() const { return m_sinceEsc.elapsed(); }
    // What the wait window said when Esc was pressed.
    const QString& waitText() const { return m_waitText; }

private:
    QTimer m_hand;
    QElapsedTimer m_sinceEsc;
    QString m_waitText;
};

// The postmaster of the server `connectionString` reaches, which answers
// new connections: the first line of its data directory's postmaster.pid.
int postmasterOf(const std::string& connectionString) {
    db::Connection connection;
    connection.Open(connectionString);
    db::Recordset directory(connection);
    directory.Open("SELECT current_setting('data_directory')");
    int pid = 0;
    std::ifstream(directory.Fields(std::size_t{0}).Value().toString() + "/postmaster.pid") >> pid;
    return pid;
}

// The window reads on connections and threads of their own: when the server
// no longer answers, a click on a table, F5 or a double click in the grid
// shows the wait, Esc ends it within a moment, the box says the database did
// not answer, and the screen stays as it was. Once the server answers the
// same action goes through.
TEST_P(ConsoleWindowStoppedServerTest, AReadOfTheWindowTheServerNoLongerAnswersIsShownAndEscEndsIt) {
    const int postmaster = postmasterOf(globals().ConnString);
    ASSERT_GT(postmaster, 1);
    qputenv("OSTREL_SAVE_LOCK_WAIT_MS", "120000");
    for (const WindowRead& c : windowReads()) {
        SCOPED_TRACE(c.action);
        c.prepare();
        ASSERT_TRUE(testsupport::letEventLoopTurn());
        auto stopped = std::make_unique<StoppedBackend>(postmaster);
        ASSERT_TRUE(stopped->stopped());
        EscOnceTheWorkWaits operatorHand;
        boxes.shown.clear();
        c.act();
        operatorHand.stop();
        ASSERT_TRUE(operatorHand.pressed()) << "the wait was shown while the read waited for the server";
        EXPECT_LT(operatorHand.sinceEsc(), 30000) << "Esc ends the wait within a moment";
        const std::string waitText = operatorHand.waitText().toStdString();
        EXPECT_EQ(waitText.rfind("Waiting for the database", 0), 0u) << waitText;
        EXPECT_NE(waitText.find("\nIts server may not be answering"), std::string::npos) << waitText;
        EXPECT_TRUE(testsupport::letEventLoopTurn());
        ASSERT_FALSE(window.isNull());
        EXPECT_FALSE(waitCursorShown());
        EXPECT_FALSE(shownWaitWindow());
        ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
        const std::string& box = boxes.shown.front().text;
        EXPECT_EQ(box.rfind(console::kDatabaseSilentText, 0), 0u) << box;
        EXPECT_NE(box.find("try again when it answers"), std::string::npos) << box;
        c.shownAsBefore();

        stopped.reset();
        ASSERT_TRUE(waitFor([] { return threadsNamed(console::kDatabaseWorkThreadName, false) == 0; }))
            << "the left read ends once answered";
        goesThrough(c);
    }
}

// Connecting waits for the server as a read does: with a server that no
// longer answers new connections, opening the schedule editor (its first
// read) or the console's own connection shows the wait and Esc ends it
// within a moment; once the server answers, the same goes through.
TEST_P(ConsoleWindowStoppedServerTest, ConnectingToAServerThatNoLongerAnswersIsShownAndEscEndsIt) {
    const int postmaster = postmasterOf(globals().ConnString);
    ASSERT_GT(postmaster, 1);
    bool connected = false;
    const auto scheduleEditorOpen = [] {
        return QApplication::activeModalWidget() && QApplication::activeModalWidget()->objectName() == "frmSchedule";
    };
    // Closes the schedule editor once it is up (after the server answers).
    QTimer editorCloser;
    editorCloser.setInterval(20);
    QObject::connect(&editorCloser, &QTimer::timeout, [&] {
        if (!scheduleEditorOpen() || waitCursorShown())
            return;
        connected = true;
        editorCloser.stop();
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
    });
    struct Case {
        const char* connecting;
        std::function<void()> act;
        std::function<void()> refused;
        std::function<void()> done;
    };
    const Case cases[] = {
        {"the schedule editor",
         [&] {
             editorCloser.start();
             window->menuItem("mSchedules")->trigger();
             editorCloser.stop();
         },
         [&] {
             ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
             EXPECT_EQ(boxes.shown.front().text.rfind(console::kDatabaseSilentText, 0), 0u);
             EXPECT_FALSE(connected) << "the editor did not open";
         },
         [&] { EXPECT_TRUE(connected); }},
        {"the console's connection",
         [&] {
             window->session().VuxConn()->Close();
             connected = window->session().ConnectionActive();
         },
         [&] {
             EXPECT_FALSE(connected);
             EXPECT_TRUE(boxes.shown.empty()) << ::testing::PrintToString(boxes.texts());
         },
         [&] {
             EXPECT_TRUE(connected);
             EXPECT_TRUE(window->session().VuxConn()->isOpen());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connecting);
        auto stopped = std::make_unique<StoppedBackend>(postmaster);
        ASSERT_TRUE(stopped->stopped());
        EscOnceTheWorkWaits operatorHand;
        boxes.shown.clear();
        connected = false;
        c.act();
        operatorHand.stop();
        ASSERT_TRUE(operatorHand.pressed()) << "the wait was shown while the connect waited for the server";
        EXPECT_LT(operatorHand.sinceEsc(), 30000) << "Esc ends the wait within a moment";
        EXPECT_TRUE(testsupport::letEventLoopTurn());
        EXPECT_FALSE(waitCursorShown());
        c.refused();

        stopped.reset();
        ASSERT_TRUE(waitFor([] { return threadsNamed(console::kDatabaseWorkThreadName, false) == 0; }))
            << "the left connect ends once answered";
        boxes.shown.clear();
        c.act();
        EXPECT_TRUE(testsupport::letEventLoopTurn());
        EXPECT_TRUE(boxes.shown.empty()) << ::testing::PrintToString(boxes.texts());
        c.done();
    }
}

// Auto-login at start-up to a server that no longer answers: no window of the
// console is up yet (a fresh process has none), so the wait shows one of its
// own, Esc ends it, and the login form opens.
TEST_P(ConsoleWindowStoppedServerTest, AutoLoginToAServerThatNoLongerAnswersShowsItsWaitAndEscEndsIt) {
    const int postmaster = postmasterOf(globals().ConnString);
    ASSERT_GT(postmaster, 1);
    consoletest::closeMainWindow(window);
    const std::string file = autoLoginFile();

    QString waitText;
    QTimer operatorHand;
    operatorHand.setInterval(20);
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
        QWidget* shown = shownWaitWindow();
        if (!waitText.isEmpty() || !shown)
            return;
        waitText = waitWindowText(shown);
        QTest::keyClick(shown, Qt::Key_Escape);
    });
    auto stopped = std::make_unique<StoppedBackend>(postmaster);
    ASSERT_TRUE(stopped->stopped());
    boxes.shown.clear();
    operatorHand.start();
    const bool started = console::Main({"/F", file}, false);
    operatorHand.stop();
    stopped.reset();
    EXPECT_TRUE(started);
    EXPECT_TRUE(waitText.contains("logging in")) << "the wait was shown: " << waitText.toStdString();
    ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
    EXPECT_EQ(boxes.shown.front().text.rfind(console::kDatabaseSilentText, 0), 0u) << boxes.shown.front().text;
    EXPECT_TRUE(closeLoginForm()) << "the login form stays for another try";
    EXPECT_TRUE(waitFor([] { return threadsNamed(console::kDatabaseWorkThreadName, false) == 0; }))
        << "the left connect ends once answered";
}

// Auto-login while maintenance holds a table locked against readers: the
// console says the database is busy, not that its installation is broken,
// and the login form stays for a try when the database answers.
TEST_P(ConsoleWindowHeldLockTest, AutoLoginWhileATableIsLockedAgainstReadersSaysTheDatabaseIsBusy) {
    if (GetParam() != TestEngine::PostgreSQL)
        GTEST_SKIP() << "a SQLite writer keeps no reader out";
    consoletest::closeMainWindow(window);
    const std::string file = autoLoginFile();
    qputenv("OSTREL_SAVE_LOCK_WAIT_MS", "1500");
    // The log-in's own read passes; the main window's table list waits.
    std::unique_ptr<HeldLock> holder = holdLock(true, "tstables");
    boxes.shown.clear();
    EXPECT_TRUE(console::Main({"/F", file}, false));
    holder->release();
    ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
    const std::string& box = boxes.shown.front().text;
    EXPECT_EQ(box.rfind("The database is busy: ", 0), 0u) << box;
    EXPECT_NE(box.find(lockText()), std::string::npos) << box;
    EXPECT_TRUE(closeLoginForm()) << "the login form stays for another try";
}

// Background work (a timer's, a remote request's) holds the window's input
// back while it runs. Work that lasts is shown as the operator's own work
// is, with the wait cursor, and Esc leaves it within a moment; a statement the
// server no longer answers is otherwise left after its bound. Either way the
// window takes input again, and the work ends by itself once the server answers.
TEST_P(ConsoleWindowStoppedServerTest, BackgroundWorkTheServerNoLongerAnswersIsShownAndLeft) {
    for (const bool escPressed : {true, false}) {
        SCOPED_TRACE(escPressed ? "Esc pressed" : "left after its bound");
        auto backend = std::make_shared<std::atomic<int>>(0);
        // The work stopped its own backend; going on again is the case's last act.
        const std::shared_ptr<void> resume(nullptr, [backend](void*) {
            if (*backend > 0)
                ::kill(*backend, SIGCONT);
        });
        bool sawWaitCursor = false;
        QTimer operatorHand;
        operatorHand.setInterval(50);
        QObject::connect(&operatorHand, &QTimer::timeout, [&] {
            if (sawWaitCursor || !waitCursorShown())
                return;
            sawWaitCursor = true;
            if (escPressed)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.data(),
                                Qt::Key_Escape);
        });
        operatorHand.start();
        QElapsedTimer running;
        running.start();
        bool left = false;
        try {
            console::runDatabaseRead<bool>(console::Waiter::Background, db::Engine::PostgreSQL,
                                           [backend](db::Connection& own) {
                                               db::Recordset pid(own);
                                               pid.Open("SELECT pg_backend_pid()");
                                               *backend = pid.Fields(std::size_t{0}).Value().toInt32();
                                               pid.Close();
                                               ::kill(*backend, SIGSTOP);
                                               own.Execute("SELECT 1");
                                               return true;
                                           });
        } catch (const console::DatabaseSilent& silent) {
            left = true;
            EXPECT_EQ(silent.description(), console::kDatabaseSilentText);
        }
        const qint64 took = running.elapsed();
        operatorHand.stop();
        ASSERT_GT(*backend, 0);
        EXPECT_TRUE(left);
        EXPECT_TRUE(sawWaitCursor) << "the wait is shown";
        EXPECT_FALSE(waitCursorShown());
        if (escPressed) {
            EXPECT_LT(took, console::kBackgroundWorkLimitMs) << "Esc leaves it before its bound";
        } else {
            EXPECT_GE(took, console::kBackgroundWorkLimitMs);
            EXPECT_LT(took, console::kBackgroundWorkLimitMs + 60000);
        }
        EXPECT_EQ(threadsNamed(console::kDatabaseWorkThreadName, true), 1) << "the work still waits for its answer";

        click("Master Data");
        click(escPressed ? "Skills" : "Service Centers");
        EXPECT_EQ(window->session().CurrRecord, escPressed ? 4 : 2) << "the window takes input again";
        ::kill(*backend, SIGCONT);
        ASSERT_TRUE(waitFor([] { return threadsNamed(console::kDatabaseWorkThreadName, false) == 0; }))
            << "the left work ends once answered";
    }
}

// The operator's write waits for a server that does not answer its connect.
// Esc leaves it; when the server answers later, the left work writes
// nothing: the operator has moved on and may have stored a later change
// that a late write of the old one would overwrite.
TEST_P(ConsoleWindowStoppedServerTest, AWriteLeftWhileConnectingWritesNothingWhenTheServerAnswersLater) {
    const int postmaster = postmasterOf(globals().ConnString);
    ASSERT_GT(postmaster, 1);
    execute("UPDATE tstables SET reqd = 0 WHERE tableid = 2");
    qputenv("OSTREL_SAVE_LOCK_WAIT_MS", "120000");
    auto stopped = std::make_unique<StoppedBackend>(postmaster);
    ASSERT_TRUE(stopped->stopped());
    QTimer operatorHand;
    operatorHand.setInterval(50);
    QObject::connect(&operatorHand, &QTimer::timeout, [] {
        if (threadsNamed(console::kDatabaseWorkThreadName, true) == 1)
            console::cancelOperatorWait();
    });
    operatorHand.start();
    bool silent = false;
    try {
        console::runDatabaseWork(console::Waiter::Operator, db::Engine::PostgreSQL, [](db::Connection& own) {
            own.Execute("UPDATE tstables SET reqd = 1 WHERE tableid = 2");
        });
    } catch (const console::DatabaseSilent&) {
        silent = true;
    }
    operatorHand.stop();
    EXPECT_TRUE(silent) << "Esc left the work while it connected";
    stopped.reset();
    ASSERT_TRUE(waitFor([] { return threadsNamed(console::kDatabaseWorkThreadName, false) == 0; }))
        << "the left work ends once answered";
    EXPECT_EQ(count("SELECT reqd FROM tstables WHERE tableid = 2"), 0) << "the left work wrote after all";
}

// Boxes answered as an operator does, taking the time to read each: the
// question Yes, every box after a pause the window notices.
class ReadingOperator final : public widgets::MessageBoxes {
public:
    explicit ReadingOperator(widgets::MessageBoxes& after) : m_after(after) { widgets::setMessageBoxes(this); }
    ~ReadingOperator() override { widgets::setMessageBoxes(&m_after); }
    widgets::Answer show(const std::string& text, widgets::Buttons buttons, widgets::Icon, const std::string&) override {
        shown.push_back(text);
        // Reading the box, not waiting for anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return buttons == widgets::Buttons::OK ? widgets::Answer::OK : widgets::Answer::Yes;
    }
    std::optional<std::string> input(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::vector<std::string> shown;

private:
    widgets::MessageBoxes& m_after;
};

// A port of this machine nothing listens on.
int freePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(probe);
    return bound ? ntohs(address.sin_port) : 0;
}

// A save whose own connection the database refuses (its server stopped, its
// file out of reach): nothing was sent, and the box says so instead of an
// outcome not known, with the driver's lines as it gives them, unindented.
TEST_P(ConsoleWindowHeldLockTest, ASaveWhoseConnectionIsRefusedSaysNothingWasSaved) {
    const bool postgres = GetParam() == TestEngine::PostgreSQL;
    execute("UPDATE tstables SET reqd = 0 WHERE tableid = 2");
    click("Master Data");
    click("Service Centers");
    auto* autoSync = window->findChild<QCheckBox*>("CheckAutoSync");
    QTest::mouseClick(autoSync, Qt::LeftButton, {}, QPoint(6, autoSync->height() / 2));
    ASSERT_TRUE(autoSync->isChecked());
    const std::string reachable = globals().ConnString;
    std::string unreachable = db::ConnectionString::without(reachable, {postgres ? "Port" : "Database"});
    if (!unreachable.empty() && unreachable.back() != ';')
        unreachable += ';';
    if (postgres) {
        const int port = freePort();
        ASSERT_GT(port, 0);
        unreachable += "Port=" + std::to_string(port) + ";";
    } else {
        unreachable += "Database=" + world.dir().file("no-such-folder/sync.db").string() + ";";
    }
    globals().ConnString = unreachable;
    boxes.shown.clear();
    QTest::mouseClick(button("cmdSave"), Qt::LeftButton);
    globals().ConnString = reachable;
    ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
    const std::string& box = boxes.shown.front().text;
    EXPECT_EQ(box.rfind("The console could not connect to the database.\n", 0), 0u) << box;
    EXPECT_NE(box.find("\nNothing was sent to it, so nothing was saved: try again when it answers."), std::string::npos)
        << box;
    EXPECT_EQ(box.find("is not known"), std::string::npos) << box;
    EXPECT_EQ(box.find("\n "), std::string::npos) << "no indented line: " << box;
    EXPECT_EQ(box.find('\t'), std::string::npos) << box;
    if (postgres)
        EXPECT_NE(box.find("\nIs the server running"), std::string::npos) << box;
    EXPECT_TRUE(autoSync->isChecked()) << "the edit stays on the screen";
    EXPECT_FALSE(window->session().tables()[2].reqd) << "not taken as stored";
    EXPECT_EQ(count("SELECT reqd FROM tstables WHERE tableid = 2"), 0);
}

// A save refused on leaving a table (Yes to the question, another writer past
// the wait) while the operator takes the time to read the boxes: the frame
// keeps the table and its edit, and the tree points at it, not at the node
// clicked.
TEST_P(ConsoleWindowHeldLockTest, ARefusedSaveOnLeavingLeavesTreeAndFrameOnTheSameTable) {
    click("Master Data");
    click("Service Centers");
    auto* autoSync = window->findChild<QCheckBox*>("CheckAutoSync");
    QTest::mouseClick(autoSync, Qt::LeftButton, {}, QPoint(6, autoSync->height() / 2));
    ASSERT_TRUE(autoSync->isChecked());
    qputenv("OSTREL_SAVE_LOCK_WAIT_MS", "300");
    std::unique_ptr<HeldLock> holder = holdLock();
    // Left by a click on another node, then by the keyboard's Down.
    const std::vector<std::pair<const char*, std::function<void()>>> leavings{
        {"by mouse", [this] { click("Skills"); }},
        {"by keyboard", [this] { QTest::keyClick(window->TreeTables(), Qt::Key_Down); }}};
    for (const auto& [how, leave] : leavings) {
        SCOPED_TRACE(how);
        std::vector<std::string> shown;
        {
            ReadingOperator operatorAtTheScreen(boxes);
            leave();
            shown = operatorAtTheScreen.shown;
        }
        EXPECT_TRUE(testsupport::letEventLoopTurn());
        ASSERT_EQ(shown.size(), 2u) << ::testing::PrintToString(shown);
        EXPECT_EQ(shown.front(), "Settings are changed. Do you want to save?");
        EXPECT_NE(shown.back().find(lockText()), std::string::npos) << shown.back();
        EXPECT_NE(shown.back().find("Your changes are still on the screen"), std::string::npos)
            << "no Save was pressed: " << shown.back();
        EXPECT_EQ(window->session().CurrRecord, 2);
        EXPECT_EQ(window->findChild<QLabel*>("lblTCode")->text(), "tsmdm100");
        EXPECT_TRUE(autoSync->isChecked()) << "the edit stays on the screen";
        EXPECT_TRUE(treePointsAt("Service Centers")) << "the tree agrees with the frame, highlight and all";
    }
    holder->release();
}

// The login's read of the company through the ERP middleware while another
// program holds the ERP's store: through the login form's OK and at
// auto-login (no window of the console up yet), a window says the console
// waits for the ERP middleware and Esc ends the wait at once; the box names
// the ERP, the reason reaches the site's log folder and the login form stays
// for another try. A store released while it waits lets the login through.
TEST_P(ConsoleWindowHeldLockTest, TheLoginsCompanyLookUpWaitsForABusyErpShownAndEscEndsIt) {
    consoletest::closeMainWindow(window);
    const bool postgres = GetParam() == TestEngine::PostgreSQL;
    const std::string store = std::getenv("ERP_BRIDGE_STORE");
    const std::string file = autoLoginFile();
    const std::string siteLog = (world.logDirectory() / "Ostrela.log").string();
    int mainWindowsOpened = 0;
    QPointer<console::frmEditConfiguration> form;
    const auto loginForm = [&] {
        form = new console::frmEditConfiguration([&](std::string&) {
            ++mainWindowsOpened;
            return true;
        });
        form->show();
        const auto text = [&](const char* name) { return form->findChild<QLineEdit*>(name); };
        form->findChild<QComboBox*>("ComboPlatform")->setCurrentText("Microsoft SQL Server");
        text("txtdsn")->setText(QString::fromStdString(postgres ? std::string(std::getenv("SYNC_TEST_PG_DSN")) + ";Database=" +
                                                                      *db::ConnectionString::value(globals().ConnString, "Database")
                                                                : world.dsnText()));
        text("txtUserName")->setText(postgres ? std::getenv("SYNC_TEST_PG_USER") : "operator");
        text("txtPassword")->setText(postgres ? std::getenv("SYNC_TEST_PG_PASSWORD") : "");
        text("txtconnection")->setText(ConsoleWorld::kPlant1);
        text("txtlog")->setText(QString::fromStdString(world.logDirectory().string()));
        QTest::mouseClick(form->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    };
    const auto autoLogin = [&] {
        console::setOperatorWaitScreen({});
        EXPECT_TRUE(console::Main({"/F", file}, false));
    };
    struct Case {
        const char* login;
        std::function<void()> act;
    };
    const Case cases[] = {{"the login form's OK", loginForm}, {"auto-login", autoLogin}};
    for (const Case& c : cases) {
        for (const WaitEnd end : {WaitEnd::EscPressed, WaitEnd::LockReleased}) {
            SCOPED_TRACE(std::string(c.login) + ", " + describe(end));
            std::filesystem::remove(siteLog);
            execute("DELETE FROM tsparameters");
            mainWindowsOpened = 0;
            form.clear();
            auto holder = std::make_unique<ErpStoreHeld>(store);
            ASSERT_TRUE(holder->held());
            QString waitText;
            QElapsedTimer sinceEsc;
            QTimer operatorHand;
            operatorHand.setInterval(20);
            QObject::connect(&operatorHand, &QTimer::timeout, [&] {
                QWidget* shown = shownWaitWindow();
                // A loaded machine may show the wait of the connect first.
                if (!waitText.isEmpty() || !shown || !waitWindowText(shown).contains("ERP"))
                    return;
                waitText = waitWindowText(shown);
                EXPECT_TRUE(waitCursorShown());
                if (end == WaitEnd::LockReleased) {
                    holder->release();
                } else {
                    sinceEsc.start();
                    QTest::keyClick(shown, Qt::Key_Escape);
                }
            });
            boxes.shown.clear();
            operatorHand.start();
            c.act();
            operatorHand.stop();
            const qint64 afterEsc = sinceEsc.isValid() ? sinceEsc.elapsed() : 0;
            EXPECT_TRUE(waitText.startsWith("Waiting for the ERP middleware: reading the company of bus component"))
                << waitText.toStdString();
            EXPECT_TRUE(waitText.contains("Press Esc to stop waiting")) << waitText.toStdString();
            EXPECT_FALSE(waitCursorShown());
            holder.reset();
            if (end == WaitEnd::LockReleased) {
                EXPECT_TRUE(boxes.shown.empty()) << ::testing::PrintToString(boxes.texts());
                if (form) {
                    EXPECT_EQ(mainWindowsOpened, 1);
                    form->close();
                } else {
                    QPointer<frmConsole> opened;
                    for (QWidget* shown : QApplication::topLevelWidgets())
                        if (auto* console = qobject_cast<frmConsole*>(shown); console && console->isVisible())
                            opened = console;
                    EXPECT_TRUE(opened) << "the main window opened";
                    consoletest::closeMainWindow(opened);
                }
                EXPECT_FALSE(closeLoginForm()) << "logged in";
                continue;
            }
            EXPECT_LT(afterEsc, 5000) << "Esc ends the wait at once";
            EXPECT_EQ(mainWindowsOpened, 0);
            ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.texts());
            const std::string& box = boxes.shown.front().text;
            EXPECT_EQ(box.rfind(console::kErpSilentText, 0), 0u) << box;
            EXPECT_EQ(boxes.shown.front().icon, console::Icon::Critical);
            EXPECT_NE(consoletest::readFile(siteLog).find(console::kErpSilentText), std::string::npos)
                << "the reason in the site's log folder";
            EXPECT_TRUE(closeLoginForm()) << "the login form stays for another try";
            EXPECT_EQ(count("SELECT count(*) FROM tsparameters"), 0);
        }
    }
    EXPECT_TRUE(waitFor([] { return threadsNamed(console::kErpWorkThreadName, false) == 0; }))
        << "a left look-up ends by itself";
}

SYNC_INSTANTIATE_ENGINES(ConsoleWindowHeldLockTest);
// Only a server can stop answering.
INSTANTIATE_TEST_SUITE_P(Engines, ConsoleWindowStoppedServerTest, ::testing::Values(TestEngine::PostgreSQL),
                         ::testsupport::engineTestName);

// After a refresh the tree still points at the table the frame shows.
TEST_F(ConsoleWindowJobsTest, RefreshKeepsTheTreeOnWhatTheScreenShows) {
    click("Master Data");
    click("Service Centers");
    window->menuItem("mRefresh")->trigger();
    EXPECT_TRUE(testsupport::letEventLoopTurn());
    EXPECT_TRUE(treePointsAt("Service Centers"));
    EXPECT_EQ(window->findChild<QLabel*>("lblTCode")->text(), "tsmdm100");
    click("Master Data");
    window->menuItem("mRefresh")->trigger();
    EXPECT_TRUE(treePointsAt("Master Data"));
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
    EXPECT_EQ(boxes.shown.front().title, console::kProgramTitle) << "the product's title, as every other box";
    EXPECT_FALSE(autoSync->isChecked()) << "the frame shows what is kept";
    boxes.shown.clear();
    click("Skills");
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(world.count("SELECT reqd FROM tstables WHERE tableid = 2"), 0);
    window->menuItem("mSerial")->trigger();
}

}  // namespace
