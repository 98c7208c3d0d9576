#pragma once

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <QMargins>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/config/ConfigUpdate.h"
#include "console/ConsoleLayout.h"
#include "console/ConsoleSession.h"

class QAction;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace console {

class ConsoleJobsView;
class LastSyncWatch;

// The console's main window: the tree of tables, the grid or detail view with
// the message box, the menus and the status bar. Its logic is ConsoleSession.
class frmConsole : public QMainWindow {
    Q_OBJECT
public:
    explicit frmConsole(QWidget* parent = nullptr);
    ~frmConsole() override;

    // Loads the window; False when it unloaded itself (`failure` says why),
    // which also releases its registry entry.
    bool Form_Load(std::string& failure);
    // The last Form_Load failed because the database was busy, did not
    // answer or took no connection: not a fault of the installation.
    bool refusedByTheDatabase() const { return m_refusedByTheDatabase; }
    bool frmConsoleLoaded() const { return m_session.frmConsoleLoaded; }
    ConsoleSession& session() { return m_session; }
    ConsoleJobsView& jobsView() { return *m_jobsView; }

    void mExit_Click();
    void mSchedules_Click();
    void mRefresh_Click();
    void mAlerts_Click();
    void mSync_Click();
    void mSerial_Click();
    void mLogin_Click();
    void mReset_Click();
    void mAudit_Click();
    void mKorimoSS_Click();
    void mFulldata_Click();
    void mChangeData_Click();

    void TreeTables_NodeClick(QTreeWidgetItem* node);
    void ShowGridInfo(int nodeIndex);
    void GridInfo_DblClick(int row);

    QTreeWidget* TreeTables() const { return m_TreeTables; }
    QTableWidget* GridInfo() const { return m_GridInfo; }
    QPlainTextEdit* txtMessageBox() const { return m_txtMessageBox; }
    QLabel* statusPanel(int panel) const { return m_panels.at(static_cast<std::size_t>(panel - 1)); }
    QAction* menuItem(const QString& name) const;
    bool syncTimerActive() const { return m_tmrSyncMonitor.isActive(); }
    bool queueTimerActive() const { return m_tmrQueueMonitor.isActive(); }
    const ConsoleLayout& layoutState() const { return m_layout; }

    // What the configuration keeps of the window at exit.
    config::MainWindowState windowStateForConfig() const;
    // A stop signal (a shutdown, a logout, a service stop) ends the window as
    // a close does, without its questions and whatever copies run: they go
    // on by themselves, as after a close. The copy jobs' temporary folder is
    // removed.
    void endOnStopSignal(const std::string& signalName);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void createMenus();
    QAction* addMenuItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut,
                         void (frmConsole::*handler)(), bool checkable = false);
    void RestoreWindowPlacement();
    void InitLayout();
    void InitStatusBar();
    void UpdateSyncPanels();
    void LayoutRightPane();
    void LayoutVisiblePane();
    void LayoutMessageFrame();
    void applyPaneGeometry();
    void relayout();
    void applyMinimumSizes();
    int leastMessageHeight() const;
    // What the tree keeps however much the right pane asks for.
    int leastTreeWidth() const;
    int messageCaptionHeight() const;
    int detailFrameHeight() const;
    void fitGridColumns();
    std::array<std::int32_t, 6> wantedGridColumns() const;
    int gridScrollBarWidth() const;
    int gridWidthNeeded() const;
    void updatePaneMinimum();
    void layoutForView();
    void paintSplitter();
    void TreeTables_Expand(QTreeWidgetItem* node);
    void syncMenusAndTimers();
    void fillTreeWidget();
    void refreshBoldMarks();
    // The screen follows the copies: last sync times read anew, or a status a
    // copy server reported.
    void watchLastSyncTimes();
    void showCopyProgress(const std::vector<int>& tableIds);
    void refreshGridRows(const std::vector<int>& tableIds);
    QTreeWidgetItem* itemOfNode(int nodeIndex) const;
    // Selects the node without showing it again: the tree points at what the
    // frame or the grid shows.
    void selectNodeQuietly(int nodeIndex);
    int nodeOfShownTable();
    void keepFrameOnScreen();
    int nodeIndexOf(const QTreeWidgetItem* item) const;
    void Form_Unload();
    bool isBusy();
    void showBusyMessage();
    template <class Action>
    void runUserAction(Action action);
    // What the right pane shows, to be put back when a read is refused.
    struct ShownView {
        std::int32_t record = 0;
        bool details = false;
        int gridNode = -1;
    };
    ShownView shownView() const;
    void putBack(const ShownView& shown);

    ConsoleSession m_session;
    std::unique_ptr<ConsoleJobsView> m_jobsView;  // after m_session: it refers to it
    std::unique_ptr<LastSyncWatch> m_lastSyncWatch;
    ConsoleLayout m_layout;
    QWidget* m_client = nullptr;
    QTreeWidget* m_TreeTables = nullptr;
    QWidget* m_PicHolder = nullptr;
    QTableWidget* m_GridInfo = nullptr;
    QGroupBox* m_FrameDetails = nullptr;
    QWidget* m_FrameMess = nullptr;
    QLabel* m_lblMessageBox = nullptr;
    QPlainTextEdit* m_txtMessageBox = nullptr;
    std::array<QLabel*, 5> m_panels{};
    QTimer m_tmrSyncMonitor;
    QTimer m_tmrQueueMonitor;
    int m_gridHeight = 0;  // what the grid's rows ask for; the layout may give less
    QTreeWidgetItem* m_nodeBeforePress = nullptr;
    int m_gridNode = -1;  // the node whose grid was shown last
    // A click left the shown table with unsaved settings whose save was
    // refused: the tree goes back to it once the click is done.
    bool m_putTreeBack = false;
    bool m_refusedByTheDatabase = false;
    bool m_splitterDragging = false;
    bool m_unloaded = false;
    std::string m_stopSignal;  // the stop signal that ends the window, if any
    // The window manager's frame the window was last fitted to the screen with.
    std::optional<QMargins> m_fittedFrame;
};

}  // namespace console
