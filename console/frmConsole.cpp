#include "console/frmConsole.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <QStyle>
#include <QStyleOption>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <utility>
#include <QTreeWidget>
#include <algorithm>

#include "common/config/ConfigGetters.h"
#include "common/db/Connection.h"
#include "console/ConsoleGlobals.h"
#include "console/ConsoleJobsView.h"
#include "console/DatabaseWork.h"
#include "console/ElidedLabel.h"
#include "console/FrameDetails.h"
#include "console/LastSyncWatch.h"
#include "console/MessageBoxes.h"
#include "console/TextConstants.h"
#include "console/WaitingForDatabase.h"
#include "console/frmAboutVux.h"
#include "console/remote/clsMessHandler.h"

namespace console {

namespace {

// Wide enough for the grid's six columns side by side with the tree at 40 %.
constexpr int kDesignWidth = 1000;
constexpr int kDesignHeight = 700;
constexpr int kNodeIndexRole = Qt::UserRole + 1;
// Shares of the status bar: log directory 40 %, the other four 15 % each.
constexpr std::array<int, 5> kPanelStretch{8, 3, 3, 3, 3};
// Lines of text the message box shows at the least.
constexpr int kLeastMessageLines = 4;
// The tree keeps room for this many characters of a name (shortened in the
// middle beyond that) when the window is made narrow or the right pane needs
// more than its share: enough to tell sibling tables apart.
constexpr int kLeastTreeCharacters = 24;
// Levels of the tree (groups, subgroups, tables), each indented one step, the
// first for its expand sign.
constexpr int kTreeLevels = 3;
// A handler that held the window longer than this may have left input behind.
constexpr std::chrono::milliseconds kLongestUnnoticedHold{250};

int pixels(std::int32_t twips) { return twips / kTwipsPerPixel; }
std::int32_t twipsOf(int pixels) { return pixels * kTwipsPerPixel; }
QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

frmConsole::frmConsole(QWidget* parent) : QMainWindow(parent) {
    setObjectName("frmConsole");
    setWindowTitle(kProgramTitle);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kDesignWidth, kDesignHeight);
    m_tmrSyncMonitor.setInterval(60000);
    m_tmrQueueMonitor.setInterval(3000);
    createControls();
    createMenus();
    m_jobsView = std::make_unique<ConsoleJobsView>(m_session, this, m_FrameDetails);
    m_jobsView->onFatalError = [this] {
        MsgBox(std::string("Fatal Error") + kNewLine + "Please see log file for more information", Buttons::OK,
               Icon::Critical);
        m_session.BypassQueryUnload = true;
        close();
    };
    m_jobsView->onTableListChanged = [this] { mRefresh_Click(); };
    m_jobsView->onBoldMarksChanged = [this] { refreshBoldMarks(); };
    connect(&m_tmrSyncMonitor, &QTimer::timeout, this, [this] { m_jobsView->tmrSyncMonitor_Timer(); });
    connect(&m_tmrQueueMonitor, &QTimer::timeout, this, [this] { m_jobsView->tmrQueueMonitor_Timer(); });
    m_session.boxes().onChanged = [this](ConsoleBoxes::Box box) {
        if (box == ConsoleBoxes::Box::Message)
            m_txtMessageBox->setPlainText(q(m_session.boxes().text(box)));
    };
    m_layout.setLeastTreeWidth(twipsOf(leastTreeWidth()));
    applyMinimumSizes();
}

frmConsole::~frmConsole() { Form_Unload(); }

void frmConsole::createControls() {
    m_client = new QWidget(this);
    m_client->setMouseTracking(true);
    m_client->installEventFilter(this);
    setCentralWidget(m_client);
    m_TreeTables = new QTreeWidget(m_client);
    m_TreeTables->setObjectName("TreeTables");
    m_TreeTables->setHeaderHidden(true);
    // Long sibling names differ at their ends as often as at their starts.
    m_TreeTables->setTextElideMode(Qt::ElideMiddle);
    m_PicHolder = new QWidget(m_client);
    m_PicHolder->setObjectName("PicHolder");
    m_GridInfo = new QTableWidget(m_PicHolder);
    m_GridInfo->setObjectName("GridInfo");
    m_GridInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_GridInfo->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_GridInfo->verticalHeader()->hide();
    // Rows as high as the font needs, not the style's roomier default.
    m_GridInfo->verticalHeader()->setMinimumSectionSize(m_GridInfo->fontMetrics().height() + 2);
    m_GridInfo->verticalHeader()->setDefaultSectionSize(m_GridInfo->fontMetrics().height() + 8);
    m_GridInfo->setWordWrap(false);
    m_GridInfo->setTextElideMode(Qt::ElideMiddle);
    m_FrameDetails = new QGroupBox(m_PicHolder);
    m_FrameDetails->setObjectName("FrameDetails");
    m_FrameDetails->hide();
    m_FrameMess = new QWidget(m_PicHolder);
    m_FrameMess->setObjectName("FrameMess");
    m_lblMessageBox = new QLabel("Message Box", m_FrameMess);
    m_lblMessageBox->setObjectName("lblMessageBox");
    m_txtMessageBox = new QPlainTextEdit(m_FrameMess);
    m_txtMessageBox->setObjectName("txtMessageBox");
    m_txtMessageBox->setReadOnly(true);
    // The two paths are shortened in the middle, so both ends stay readable;
    // the three short panels always show their whole text.
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        m_panels[i] = i < 2 ? new ElidedLabel(Qt::ElideMiddle, this) : new QLabel(this);
        m_panels[i]->setObjectName(QString("StatusBarVuxPanel%1").arg(i + 1));
        statusBar()->addWidget(m_panels[i], kPanelStretch[i]);
    }
    statusBar()->setObjectName("StatusBarVux");

    // A node is shown when it becomes the selected one, by mouse or by
    // keyboard; a click on the node already selected shows it again.
    m_TreeTables->viewport()->installEventFilter(this);
    connect(m_TreeTables, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current)
            TreeTables_NodeClick(current);
    });
    connect(m_TreeTables, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (item == m_nodeBeforePress)
            TreeTables_NodeClick(item);
    });
    connect(m_TreeTables, &QTreeWidget::itemExpanded, this, &frmConsole::TreeTables_Expand);
    connect(m_TreeTables, &QTreeWidget::itemCollapsed, this, &frmConsole::TreeTables_Expand);
    connect(m_GridInfo, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { GridInfo_DblClick(row); });
}

QAction* frmConsole::addMenuItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut,
                                 void (frmConsole::*handler)(), bool checkable) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    action->setCheckable(checkable);
    if (handler)
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return action;
}

void frmConsole::createMenus() {
    QMenu* application = menuBar()->addMenu("&Application");
    application->setObjectName("mApplication");
    addMenuItem(application, "mExit", "&Exit", QKeySequence("Ctrl+X"), &frmConsole::mExit_Click);

    QMenu* view = menuBar()->addMenu("&View");
    view->setObjectName("mView");
    addMenuItem(view, "mSchedules", "&Sync Schedules", QKeySequence("Ctrl+S"), &frmConsole::mSchedules_Click);
    view->addSeparator()->setObjectName("mSeparator");
    addMenuItem(view, "mRefresh", "&Refresh", QKeySequence(Qt::Key_F5), &frmConsole::mRefresh_Click);
    addMenuItem(view, "mAlerts", "&Alerts", QKeySequence("Ctrl+A"), &frmConsole::mAlerts_Click);

    QMenu* settings = menuBar()->addMenu("&Settings");
    settings->setObjectName("mSettings");
    addMenuItem(settings, "mSync", "Auto &Sync", {}, &frmConsole::mSync_Click, true);
    addMenuItem(settings, "mSerial", "Serial &Sync", {}, &frmConsole::mSerial_Click, true);
    addMenuItem(settings, "mLogin", "Auto &Login", {}, &frmConsole::mLogin_Click, true);

    QMenu* tools = menuBar()->addMenu("&Tools");
    tools->setObjectName("mTools");
    addMenuItem(tools, "mReset", "&Reset Tables", QKeySequence("Ctrl+R"), &frmConsole::mReset_Click);
    addMenuItem(tools, "mAudit", "Clear Audit Tables", QKeySequence("Ctrl+L"), &frmConsole::mAudit_Click);
    QMenu* synchronize = tools->addMenu("Synchronize All");
    synchronize->menuAction()->setObjectName("mSynchronize");
    addMenuItem(synchronize, "mFulldata", "Full Data", {}, &frmConsole::mFulldata_Click);
    addMenuItem(synchronize, "mChangeData", "Change Data", {}, &frmConsole::mChangeData_Click);

    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("mHelp");
    addMenuItem(help, "mKorimoSS", "About ...", QKeySequence(Qt::Key_F1), &frmConsole::mKorimoSS_Click);
}

QAction* frmConsole::menuItem(const QString& name) const { return findChild<QAction*>(name); }

bool frmConsole::Form_Load(std::string& failure) {
    m_session.frmConsoleLoaded = false;
    try {
        m_session.registerInstance();
        m_jobsView->publish();
        RestoreWindowPlacement();
        InitLayout();
        m_session.InitMenusFromConfig();
        syncMenusAndTimers();
        InitStatusBar();
        LayoutRightPane();
        setWindowTitle(q(m_session.caption()));
        switch (m_session.loadCatalogue()) {
        case ConsoleSession::LoadResult::NoConnection:
            failure = "The database connection could not be opened";
            m_refusedByTheDatabase = true;
            Form_Unload();
            return false;
        case ConsoleSession::LoadResult::TablesEmpty:
            MsgBox("Initial data Corrupted. Please Reload Initial data from setup.", Buttons::OK, Icon::Critical);
            failure = "Initial data Corrupted";
            Form_Unload();
            return false;
        case ConsoleSession::LoadResult::Loaded:
            break;
        }
        fillTreeWidget();
        watchLastSyncTimes();
        if (m_TreeTables->topLevelItemCount() > 0)
            ShowGridInfo(nodeIndexOf(m_TreeTables->topLevelItem(0)));
        m_GridInfo->show();
        m_FrameDetails->hide();
        LayoutVisiblePane();
        m_session.frmConsoleLoaded = true;
        m_session.BypassQueryUnload = false;
        return true;
    } catch (const DatabaseBusy&) {
        m_session.errorLog().WriteErrorToLogfile();
        // A table locked against readers (maintenance) or a database that did
        // not answer is said as such, not as the table list's failure.
        failure = refusedReadText();
        m_refusedByTheDatabase = true;
        Form_Unload();
        return false;
    } catch (...) {
        const automation::Error error = automation::currentError();
        m_session.errorLog().WriteErrorToLogfile(error);
        failure = error.description();
        Form_Unload();
        return false;
    }
}

void frmConsole::syncMenusAndTimers() {
    menuItem("mSync")->setChecked(m_session.autoSyncOn());
    menuItem("mSerial")->setChecked(m_session.serialSyncOn());
    menuItem("mLogin")->setChecked(m_session.autoLoginChecked());
    menuItem("mLogin")->setEnabled(m_session.autoLoginEnabled());
    m_session.autoSyncOn() ? m_tmrSyncMonitor.start() : m_tmrSyncMonitor.stop();
    m_session.serialSyncOn() ? m_tmrQueueMonitor.start() : m_tmrQueueMonitor.stop();
}

void frmConsole::RestoreWindowPlacement() {
    const auto position = screenPositionOf(globals().Config.screen);  // Left, Top, Height, Width
    TwipRect window{position[0], position[1], twipsOf(width()), twipsOf(height())};
    if (position[2] > 0)
        window.height = position[2];
    if (position[3] > 0)
        window.width = position[3];
    std::vector<TwipRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        screens.push_back({twipsOf(area.x()), twipsOf(area.y()), twipsOf(area.width()), twipsOf(area.height())});
    }
    window = clampToScreens(window, screens);
    move(pixels(window.left), pixels(window.top));
    resize(pixels(window.width), pixels(window.height));
}

void frmConsole::InitLayout() {
    m_layout.InitLayout(twipsOf(width()), twipsOf(height()), twipsOf(statusBar()->sizeHint().height()),
                        config::GetPaneRatio(globals().Config));
    applyPaneGeometry();
}

void frmConsole::applyPaneGeometry() {
    const TwipRect& tree = m_layout.tree();
    const TwipRect& pane = m_layout.picHolder();
    m_TreeTables->setGeometry(pixels(tree.left), pixels(tree.top), pixels(tree.width), pixels(tree.height));
    m_PicHolder->setGeometry(pixels(pane.left), pixels(pane.top), pixels(pane.width), pixels(pane.height));
}

void frmConsole::InitStatusBar() { UpdateSyncPanels(); }

void frmConsole::UpdateSyncPanels() {
    const auto panels = m_session.statusPanels();
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        m_panels[i]->setText(q(panels[i].text));
        m_panels[i]->setToolTip(q(panels[i].toolTip));
    }
}

void frmConsole::LayoutRightPane() {
    const int width = m_PicHolder->width();
    m_GridInfo->setGeometry(0, 0, width, m_GridInfo->height());
    m_GridInfo->setColumnCount(7);
    const auto configured = config::GetGridCols(globals().Config);
    std::array<int, 6> percent{};
    for (std::size_t i = 0; i < percent.size(); ++i)
        percent[i] = configured[i] > 0 ? configured[i] : 20;
    const auto widths = ConsoleLayout::gridColumnWidths(twipsOf(width), percent);
    for (int column = 0; column < 7; ++column)
        m_GridInfo->setColumnWidth(column, pixels(widths[static_cast<std::size_t>(column)]));
    m_GridInfo->setColumnHidden(0, true);
    m_FrameDetails->setGeometry(0, 0, width, detailFrameHeight());
}

void frmConsole::LayoutVisiblePane() {
    const int width = m_PicHolder->width();
    const int room = pixels(ConsoleLayout::viewRoom(twipsOf(m_PicHolder->height()), twipsOf(leastMessageHeight())));
    if (m_GridInfo->isVisibleTo(this)) {
        m_GridInfo->setGeometry(0, 0, width, std::min(m_gridHeight, room));
        fitGridColumns();
    }
    if (m_FrameDetails->isVisibleTo(this))
        m_FrameDetails->setGeometry(0, 0, width, std::min(detailFrameHeight(), room));
    LayoutMessageFrame();
}

// What each of columns 1 to 6 needs for its header and the texts it shows.
std::array<std::int32_t, 6> frmConsole::wantedGridColumns() const {
    const QHeaderView* header = m_GridInfo->horizontalHeader();
    // Text margins on both sides and the grid line.
    const int cellMargin = 2 * (m_GridInfo->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_GridInfo) + 1) + 2;
    std::array<std::int32_t, 6> wanted{};
    const QAbstractItemView* view = m_GridInfo;  // the view's own measure of the rows it shows
    for (int column = 1; column < 7; ++column) {
        int width = std::max(header->sectionSizeHint(column), view->sizeHintForColumn(column));
        for (int row = 0; row < m_GridInfo->rowCount(); ++row)
            if (const QTableWidgetItem* cell = m_GridInfo->item(row, column))
                width = std::max(width, m_GridInfo->fontMetrics().horizontalAdvance(cell->text()) + cellMargin);
        wanted[static_cast<std::size_t>(column - 1)] = width;
    }
    // The status column is as wide as its widest word from the start, so a report never widens it.
    for (const char* status : {"Started", "Completed", "Failed", "------"})
        wanted[4] = std::max(wanted[4], m_GridInfo->fontMetrics().horizontalAdvance(status) + cellMargin);
    return wanted;
}

int frmConsole::gridScrollBarWidth() const {
    return m_GridInfo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_GridInfo);
}

// The grid's width with every text of its rows whole, room for a vertical scroll bar included.
int frmConsole::gridWidthNeeded() const {
    int width = 2 * m_GridInfo->frameWidth() + gridScrollBarWidth();
    for (const std::int32_t column : wantedGridColumns())
        width += column;
    return width;
}

// Columns share the grid equally as far as their header and texts allow;
// the frame and a vertical scroll bar are left out of the width shared.
void frmConsole::fitGridColumns() {
    const QHeaderView* header = m_GridInfo->horizontalHeader();
    const int frame = 2 * m_GridInfo->frameWidth();
    const int rowsHeight = header->height() + m_GridInfo->rowCount() * m_GridInfo->verticalHeader()->defaultSectionSize();
    const bool scrolls = rowsHeight > m_GridInfo->height() - frame;
    const auto widths = ConsoleLayout::fitGridColumns(m_GridInfo->width() - frame - (scrolls ? gridScrollBarWidth() : 0),
                                                      wantedGridColumns(), header->sectionSizeHint(1));
    for (int column = 1; column < 7; ++column)
        m_GridInfo->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
    m_GridInfo->setColumnHidden(0, true);
}

// The right pane takes what the view it shows needs; the tree gives way.
void frmConsole::updatePaneMinimum() {
    int width = m_FrameDetails->minimumSizeHint().width();
    if (m_GridInfo->isVisibleTo(this) && m_GridInfo->rowCount() > 0)
        width = std::max(width, gridWidthNeeded());
    // Two pixels over, for what the twips of the layout lose to rounding.
    m_layout.setMinimumPaneWidth(twipsOf(width + 2));
}

// After the right pane changed its view: the split follows what it needs.
void frmConsole::layoutForView() {
    updatePaneMinimum();
    if (isVisible())
        relayout();
    else
        LayoutVisiblePane();
}

int frmConsole::leastTreeWidth() const {
    const int characters = m_TreeTables->fontMetrics().averageCharWidth() * kLeastTreeCharacters;
    // Bold marks a queued table and takes a little more.
    const int boldMargin = characters / 10;
    const int scrollBar = m_TreeTables->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_TreeTables);
    return characters + boldMargin + kTreeLevels * m_TreeTables->indentation() + scrollBar +
           2 * m_TreeTables->frameWidth();
}

int frmConsole::messageCaptionHeight() const {
    return std::max(pixels(355), m_lblMessageBox->sizeHint().height() + 4);
}

// The caption and a few lines of the message box.
int frmConsole::leastMessageHeight() const {
    const int frame = 2 * m_txtMessageBox->frameWidth() + 8;
    return std::max(pixels(500), messageCaptionHeight() + kLeastMessageLines * m_txtMessageBox->fontMetrics().lineSpacing() + frame);
}

int frmConsole::detailFrameHeight() const { return m_FrameDetails->sizeHint().height(); }

// The window is never made so small that the detail frame, a grid of a few
// rows or the message box would be cut off or pushed out of it.
void frmConsole::applyMinimumSizes() {
    const int paneWidth = m_FrameDetails->minimumSizeHint().width();
    updatePaneMinimum();
    const int gridHeight = m_GridInfo->horizontalHeader()->sizeHint().height() +
                           4 * m_GridInfo->verticalHeader()->defaultSectionSize() + 2 * m_GridInfo->frameWidth();
    const int viewHeight = std::max(detailFrameHeight(), gridHeight);
    const int paneHeight = pixels(ConsoleLayout::paneHeightFor(twipsOf(viewHeight), twipsOf(leastMessageHeight())));
    // The panes start 40 twips down and end 40 twips above the status bar.
    const int clientHeight = paneHeight + pixels(80) + 2;
    const int clientWidth = leastTreeWidth() + pixels(15 + ConsoleLayout::kSplitterWidth) + paneWidth + 2;
    setMinimumSize(clientWidth, clientHeight + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

void frmConsole::LayoutMessageFrame() {
    const int viewHeight = m_GridInfo->isVisibleTo(this) ? m_GridInfo->height() : m_FrameDetails->height();
    const auto frame = ConsoleLayout::messageFrame(twipsOf(m_PicHolder->height()), twipsOf(viewHeight),
                                                   twipsOf(leastMessageHeight()), twipsOf(messageCaptionHeight()));
    const int width = m_PicHolder->width();
    m_FrameMess->setGeometry(0, pixels(frame.top), width, pixels(frame.height));
    m_lblMessageBox->setGeometry(0, 0, width, pixels(frame.textTop));
    m_txtMessageBox->setGeometry(0, pixels(frame.textTop), width, pixels(frame.textHeight));
}

void frmConsole::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    keepFrameOnScreen();
}

void frmConsole::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    keepFrameOnScreen();
}

// The placement sizes the inside of the window; the window manager's title bar
// and borders are known only once it has framed the shown window, and then the
// whole window is made to fit the screen's free area, status bar included.
// Fitted once per frame, so the operator may still move it partly off.
void frmConsole::keepFrameOnScreen() {
    if (!isVisible() || isMaximized() || isFullScreen() || isMinimized() || !windowHandle())
        return;
    const QMargins frame = windowHandle()->frameMargins();
    if (m_fittedFrame == frame)
        return;
    m_fittedFrame = frame;
    const QRect area = screen()->availableGeometry();
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const int insideWidth = std::min(width(), area.width() - frameWidth);
    const int insideHeight = std::min(height(), area.height() - frameHeight);
    if (insideWidth != width() || insideHeight != height())
        resize(insideWidth, insideHeight);
    const QRect outer = frameGeometry();
    const int left = std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width()));
    const int top = std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height()));
    if (left != outer.left() || top != outer.top())
        move(left, top);
}

void frmConsole::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!isMinimized())
        relayout();
}

void frmConsole::relayout() {
    const int statusHeight = statusBar()->height();
    m_layout.Resize(twipsOf(m_client->width()), twipsOf(m_client->height() + statusHeight), twipsOf(statusHeight),
                    twipsOf(height()));
    applyPaneGeometry();
    LayoutVisiblePane();
}

bool frmConsole::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_client) {
        if (event->type() == QEvent::MouseButtonPress && watched == m_TreeTables->viewport())
            m_nodeBeforePress = m_TreeTables->currentItem();
        return QMainWindow::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Paint) {
        paintSplitter();
        return false;
    }
    const auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (!mouse)
        return false;
    const std::int32_t x = twipsOf(mouse->position().toPoint().x());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (!m_splitterDragging && m_layout.onSplitter(x)) {
            m_client->setCursor(Qt::SizeHorCursor);
            m_splitterDragging = true;
            m_client->update();
        }
        return true;
    case QEvent::MouseMove:
        if (m_splitterDragging) {
            m_layout.dragSplitterTo(x);
            relayout();
        } else if (m_layout.onSplitter(x)) {
            m_client->setCursor(Qt::SizeHorCursor);
        } else {
            m_client->unsetCursor();
        }
        return true;
    case QEvent::MouseButtonRelease:
        if (m_splitterDragging) {
            m_client->unsetCursor();
            m_splitterDragging = false;
            m_client->update();
        }
        return true;
    default:
        return false;
    }
}

// The band between the tree and the right pane shows the style's splitter grip.
void frmConsole::paintSplitter() {
    const TwipRect& tree = m_layout.tree();
    QStyleOption option;
    option.initFrom(m_client);
    option.rect = QRect(pixels(m_layout.SplitterLeft()), pixels(tree.top),
                        pixels(m_layout.SplitterRight()) - pixels(m_layout.SplitterLeft()), pixels(tree.height));
    option.state |= QStyle::State_Horizontal;
    if (m_splitterDragging)
        option.state |= QStyle::State_Sunken;
    QPainter painter(m_client);
    m_client->style()->drawControl(QStyle::CE_Splitter, &option, &painter, m_client);
}

void frmConsole::fillTreeWidget() {
    const QSignalBlocker blocker(m_TreeTables);
    m_TreeTables->clear();
    const TableTree& tree = m_session.tree();
    std::vector<QTreeWidgetItem*> items(tree.nodes().size(), nullptr);
    for (std::size_t i = 0; i < tree.nodes().size(); ++i) {
        const TableTree::Node& node = tree.nodes()[i];
        QTreeWidgetItem* item = node.parent < 0 ? new QTreeWidgetItem(m_TreeTables)
                                                : new QTreeWidgetItem(items[static_cast<std::size_t>(node.parent)]);
        item->setText(0, q(node.text));
        item->setToolTip(0, q(node.text));
        item->setData(0, kNodeIndexRole, static_cast<int>(i));
        items[i] = item;
    }
    m_TreeTables->expandAll();
    if (m_TreeTables->topLevelItemCount() > 0)
        m_TreeTables->setCurrentItem(m_TreeTables->topLevelItem(0));
    refreshBoldMarks();
}

void frmConsole::refreshBoldMarks() {
    for (QTreeWidgetItemIterator it(m_TreeTables); *it; ++it) {
        QFont font = (*it)->font(0);
        font.setBold(m_session.tree().node(nodeIndexOf(*it)).bold);
        (*it)->setFont(0, font);
    }
}

int frmConsole::nodeIndexOf(const QTreeWidgetItem* item) const {
    return item ? item->data(0, kNodeIndexRole).toInt() : -1;
}

void frmConsole::selectNodeQuietly(int nodeIndex) {
    QTreeWidgetItem* item = itemOfNode(nodeIndex);
    if (!item)
        return;
    const QSignalBlocker blocker(m_TreeTables);
    // Highlighted as well as current: a node only current shows a focus
    // frame while another keeps the highlight.
    m_TreeTables->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int frmConsole::nodeOfShownTable() {
    return m_session.tree().indexOfKey(m_session.tables()[m_session.CurrRecord].NodeKey);
}

QTreeWidgetItem* frmConsole::itemOfNode(int nodeIndex) const {
    for (QTreeWidgetItemIterator it(m_TreeTables); *it; ++it)
        if (nodeIndexOf(*it) == nodeIndex)
            return *it;
    return nullptr;
}

void frmConsole::watchLastSyncTimes() {
    m_session.tables().onSyncStatusReported = [this](int tableId) {
        showCopyProgress({tableId});
        // A copy that ends has written its new time by now.
        if (m_lastSyncWatch)
            m_lastSyncWatch->readNow();
    };
    m_lastSyncWatch = std::make_unique<LastSyncWatch>(
        m_session.VuxConn()->engine(),
        [this](const LastSyncWatch::Times& times) { showCopyProgress(m_session.tables().updateLastSyncTimes(times)); });
}

void frmConsole::showCopyProgress(const std::vector<int>& tableIds) {
    if (tableIds.empty())
        return;
    if (m_GridInfo->isVisibleTo(this))
        refreshGridRows(tableIds);
    if (m_FrameDetails->isVisibleTo(this) &&
        std::find(tableIds.begin(), tableIds.end(), m_session.CurrRecord) != tableIds.end())
        m_jobsView->frameDetails()->ShowLastSyncTime();
}

// Only the rows of the tables named are filled again; the grid keeps its rows,
// selection and scrolling.
void frmConsole::refreshGridRows(const std::vector<int>& tableIds) {
    bool changed = false;
    for (int row = 0; row < m_GridInfo->rowCount(); ++row) {
        const QTableWidgetItem* name = m_GridInfo->item(row, 0);
        const QTableWidgetItem* application = m_GridInfo->item(row, 6);
        if (!name || !application)
            continue;
        const int tableId = m_session.tables().GetTableIDByTableName(name->text().toStdString(),
                                                                     application->text().toStdString());
        if (tableId < 1 || std::find(tableIds.begin(), tableIds.end(), tableId) == tableIds.end())
            continue;
        const auto cells = m_session.PopulateGrid(tableId);
        for (int column = 0; column < 7; ++column) {
            QTableWidgetItem* cell = m_GridInfo->item(row, column);
            const QString text = q(cells[static_cast<std::size_t>(column)]);
            if (cell && cell->text() != text) {
                cell->setText(text);
                changed = true;
            }
        }
    }
    if (changed)
        fitGridColumns();
}

void frmConsole::ShowGridInfo(int nodeIndex) {
    WriteToLog("Enter ShowGridInfo ...");
    m_gridNode = nodeIndex;
    m_GridInfo->hide();
    m_GridInfo->clear();
    m_GridInfo->setColumnCount(7);
    m_GridInfo->setRowCount(0);
    QStringList header;
    for (const std::string& text : ConsoleSession::gridHeader())
        header << q(text);
    m_GridInfo->setHorizontalHeaderLabels(header);
    const int rowHeight = m_GridInfo->verticalHeader()->defaultSectionSize();
    m_gridHeight = pixels(ConsoleLayout::gridHeightOfHeader(twipsOf(rowHeight)));
    m_GridInfo->resize(m_GridInfo->width(), m_gridHeight);
    if (nodeIndex < 0 || m_session.tree().node(nodeIndex).children.empty()) {
        updatePaneMinimum();
        return;
    }
    const auto rows = m_session.gridRows(nodeIndex);
    for (const auto& cells : rows) {
        const int row = m_GridInfo->rowCount();
        m_GridInfo->insertRow(row);
        for (int column = 0; column < 7; ++column)
            m_GridInfo->setItem(row, column, new QTableWidgetItem(q(cells[static_cast<std::size_t>(column)])));
        // A name too long for its column is shortened; its whole text is the tool tip.
        m_GridInfo->item(row, 1)->setToolTip(m_GridInfo->item(row, 1)->text());
        m_gridHeight = pixels(ConsoleLayout::gridHeightWhileFilling(row + 2, twipsOf(rowHeight)));
    }
    m_GridInfo->show();
    layoutForView();
    WriteToLog("Exit ShowGridInfo ...");
}

void frmConsole::TreeTables_NodeClick(QTreeWidgetItem* node) {
    runUserAction([&] {
        WriteToLog("Enter TreeTables_NodeClick ...");
        if (!m_jobsView->CheckUnsavedSettings()) {
            // The refused edit stays on screen, so the tree points at its table
            // again, once the click that selected the other node is done.
            m_putTreeBack = true;
            return;
        }
        const int index = nodeIndexOf(node);
        m_session.CurrRecord = m_session.tables().GetTableIDByNodeKey(m_session.tree().node(index).key);
        m_session.Initialize_tablelist();
        if (m_session.CurrRecord != 0) {
            m_GridInfo->hide();
            m_FrameDetails->show();
            m_jobsView->showDetails();
            applyMinimumSizes();
            layoutForView();
        } else {
            m_jobsView->frameDetails()->settings().DetailsShown = false;
            m_GridInfo->show();
            m_FrameDetails->hide();
            ShowGridInfo(index);
        }
        WriteToLog("Exit TreeTables_NodeClick ...");
    });
}

// Expanding or collapsing a node shows its grid, as leaving the shown table does.
void frmConsole::TreeTables_Expand(QTreeWidgetItem* node) {
    runUserAction([&] {
        if (!m_jobsView->CheckUnsavedSettings()) {
            // The edit stays on the screen: the node is put back as it was,
            // so that a collapse does not hide the edited table's node, and
            // the tree points at that table again.
            {
                const QSignalBlocker blocker(m_TreeTables);
                node->setExpanded(!node->isExpanded());
            }
            m_putTreeBack = true;
            return;
        }
        m_jobsView->frameDetails()->settings().DetailsShown = false;
        m_GridInfo->show();
        m_FrameDetails->hide();
        {
            const QSignalBlocker blocker(m_TreeTables);
            m_TreeTables->setCurrentItem(node);
        }
        ShowGridInfo(nodeIndexOf(node));
    });
}

void frmConsole::GridInfo_DblClick(int row) {
    const QTableWidgetItem* name = m_GridInfo->item(row, 0);
    const QTableWidgetItem* application = m_GridInfo->item(row, 6);
    if (!name || !application)
        return;
    const std::string tableName(automation::trimBlanks(name->text().toStdString()));
    const std::string appName(automation::trimBlanks(application->text().toStdString()));
    runUserAction([&] {
        m_session.CurrRecord = m_session.tables().GetTableIDByTableName(tableName, appName);
        if (m_session.CurrRecord < 1)
            return;
        m_GridInfo->hide();
        m_FrameDetails->show();
        m_jobsView->showDetails();
        layoutForView();
        selectNodeQuietly(nodeOfShownTable());
    });
}

template <class Action>
void frmConsole::runUserAction(Action action) {
    const ShownView shown = shownView();
    const auto started = std::chrono::steady_clock::now();
    try {
        action();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        m_session.errorLog().WriteErrorToLogfile();
        // A table locked against readers, or a database that did not answer:
        // said, and the screen stays as it was.
        if (tellOfARefusedRead()) {
            putBack(shown);
            return;
        }
        MsgBox(std::string("Fatal Error") + kNewLine + "Please see log file for more information", Buttons::OK,
               Icon::Critical);
        m_session.BypassQueryUnload = true;
        close();
        return;
    }
    // Clicks and keys made while the window could not answer would fire late;
    // a wait of the operator's refused them itself.
    const auto heldSince = std::max(started, WaitingForDatabase::lastWaitEnded());
    if (std::chrono::steady_clock::now() - heldSince >= kLongestUnnoticedHold)
        WaitingForDatabase::dropInputMadeMeanwhile();
    // Only now: dropping that input runs what was posted so far, which would
    // put the tree back before the click's own selection of the other node.
    if (std::exchange(m_putTreeBack, false))
        QTimer::singleShot(0, this, [this] { selectNodeQuietly(nodeOfShownTable()); });
}

frmConsole::ShownView frmConsole::shownView() const {
    return {m_session.CurrRecord, m_FrameDetails->isVisibleTo(this), m_gridNode};
}

void frmConsole::putBack(const ShownView& shown) {
    m_session.CurrRecord = shown.record;
    m_FrameDetails->setVisible(shown.details);
    m_GridInfo->setVisible(!shown.details);
    const int node = shown.details ? nodeOfShownTable() : shown.gridNode;
    // After the click that selected another node is done with it.
    QTimer::singleShot(0, this, [this, node] { selectNodeQuietly(node); });
}

void frmConsole::mExit_Click() {
    if (!m_jobsView->CheckUnsavedSettings())
        return;
    if (isBusy()) {
        showBusyMessage();
        return;
    }
    close();
}

void frmConsole::mSchedules_Click() {
    runUserAction([&] { m_jobsView->mSchedules_Click(); });
}

void frmConsole::mAlerts_Click() { m_jobsView->mAlerts_Click(); }

void frmConsole::mFulldata_Click() {
    runUserAction([&] { m_jobsView->mFulldata_Click(); });
}

void frmConsole::mChangeData_Click() {
    runUserAction([&] { m_jobsView->mChangeData_Click(); });
}

void frmConsole::mRefresh_Click() {
    runUserAction([&] {
        if (!m_jobsView->CheckUnsavedSettings())
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (!m_session.Initialize_tablelist()) {
            QApplication::restoreOverrideCursor();
            MsgBox("Application Tables not Initialized", Buttons::OK, Icon::Critical);
            m_session.BypassQueryUnload = true;
            close();
            return;
        }
        const int selected = nodeIndexOf(m_TreeTables->currentItem());
        const std::string selectedKey = selected >= 0 ? m_session.tree().node(selected).key : std::string();
        m_session.PopulateTree();
        fillTreeWidget();
        // The tree keeps pointing at what stays on screen.
        if (m_FrameDetails->isVisibleTo(this) && m_session.CurrRecord > 0) {
            selectNodeQuietly(nodeOfShownTable());
            m_jobsView->showDetails();
        } else if (m_GridInfo->isVisibleTo(this)) {
            selectNodeQuietly(m_session.tree().indexOfKey(selectedKey));
            ShowGridInfo(nodeIndexOf(m_TreeTables->currentItem()));
        }
        QApplication::restoreOverrideCursor();
    });
}

void frmConsole::mSync_Click() {
    m_session.mSync_Click();
    m_session.keepSyncSwitches();
    syncMenusAndTimers();
    UpdateSyncPanels();
}

void frmConsole::mSerial_Click() {
    m_session.mSerial_Click();
    m_session.keepSyncSwitches();
    m_jobsView->serialSyncSwitched();
    syncMenusAndTimers();
    UpdateSyncPanels();
}

void frmConsole::mLogin_Click() {
    m_session.mLogin_Click();
    syncMenusAndTimers();
}

void frmConsole::mReset_Click() {
    runUserAction([&] {
        if (MsgBox("Are you sure you want to reset Pellora Service Synchronizer tables ?", Buttons::YesNoDefaultNo,
                   Icon::Question) != Answer::Yes)
            return;
        try {
            m_session.InitializeInUseFlags("resetting the tables");
        } catch (const DatabaseBusy&) {
            // Logged already; a busy database is not a fault, the console goes on.
            MsgBox(busyRefusalText("Choose Reset Tables again when it has ended."), Buttons::OK, Icon::Critical);
            return;
        }
        MsgBox("Pellora Service Synchronizer tables are reset !", Buttons::OK, Icon::Information);
    });
}

void frmConsole::mAudit_Click() {
    if (MsgBox("Are you sure you want to empty the Audit tables ?", Buttons::YesNoDefaultNo, Icon::Question) !=
        Answer::Yes)
        return;
    try {
        m_session.ClearAuditTables();
    } catch (const DatabaseSilent& silent) {
        // The transaction may have committed: saying the tables were not emptied could be false.
        m_session.errorLog().WriteErrorToLogfile(automation::Error(100, "ClearAuditTables", silent.description()));
        MsgBox(busyRefusalText({}), Buttons::OK, Icon::Critical);
        return;
    } catch (const DatabaseBusy& busy) {
        m_session.errorLog().WriteErrorToLogfile(automation::Error(100, "ClearAuditTables", busy.description()));
        MsgBox(std::string("Audit tables are not emptied") + kNewLine +
                   busySaveText(busy.description(), "Choose Clear Audit Tables again when it has ended.") + kNewLine +
                   "No audit table was emptied: all three keep their rows.",
               Buttons::OK, Icon::Critical);
        return;
    } catch (const automation::Error& error) {
        m_session.errorLog().WriteErrorToLogfile(automation::Error(100, "ClearAuditTables", error.description()));
        MsgBox(std::string("Audit tables are not emptied") + kNewLine + error.description() + kNewLine +
                   "No audit table was emptied: all three keep their rows.",
               Buttons::OK, Icon::Critical);
        return;
    }
    MsgBox("Audit tables are emptied !", Buttons::OK, Icon::Information);
}

void frmConsole::mKorimoSS_Click() {
    frmAboutVux about(this);
    about.exec();
}

// Remote requests still waiting, or copy servers this console started that still run.
bool frmConsole::isBusy() {
    return m_jobsView->jobs().copyJobs().AreRemoteRequestsRunning() || m_jobsView->AreCopyJobsRunning();
}

void frmConsole::showBusyMessage() {
    MsgBox(std::string("One or More Data Copy Jobs are in Progress") + kNewLine + "Cannot close Application!",
           Buttons::OK, Icon::Information);
}

void frmConsole::closeEvent(QCloseEvent* event) {
    if (!m_session.frmConsoleLoaded || m_session.BypassQueryUnload) {
        Form_Unload();
        event->accept();
        return;
    }
    if (!m_jobsView->CheckUnsavedSettings()) {
        event->ignore();
        return;
    }
    if (isBusy()) {
        showBusyMessage();
        event->ignore();
        return;
    }
    if (MsgBox("Are you sure you want to close the Application?", Buttons::YesNoDefaultNo, Icon::Question) !=
        Answer::Yes) {
        event->ignore();
        return;
    }
    m_tmrSyncMonitor.stop();
    if (isBusy()) {
        showBusyMessage();
        if (m_session.autoSyncOn())
            m_tmrSyncMonitor.start();
        event->ignore();
        return;
    }
    if (m_session.MessHandler())
        m_session.MessHandler()->call("writeMessBoxToLog");
    m_jobsView->unloadAlertWindow();
    Form_Unload();
    event->accept();
}

void frmConsole::Form_Unload() {
    if (m_unloaded)
        return;
    m_unloaded = true;
    m_session.tables().onSyncStatusReported = nullptr;
    m_lastSyncWatch.reset();
    m_tmrSyncMonitor.stop();
    m_tmrQueueMonitor.stop();
    if (m_session.frmConsoleLoaded && !m_stopSignal.empty())
        m_session.unloadOnStopSignal(windowStateForConfig(), m_stopSignal);
    else if (m_session.frmConsoleLoaded)
        m_session.unload(windowStateForConfig());
    else
        m_session.releaseInstance();
}

void frmConsole::endOnStopSignal(const std::string& signalName) {
    // A close already under way (its question about saving still open) has
    // done its part; the folder is still to go.
    if (!m_unloaded) {
        m_stopSignal = signalName;
        if (m_session.frmConsoleLoaded)
            m_jobsView->unloadAlertWindow();
        Form_Unload();
    }
    m_jobsView->jobs().copyJobs().removeErrorFolder();
}

config::MainWindowState frmConsole::windowStateForConfig() const {
    config::MainWindowState state;
    state.currentRecord = m_session.CurrRecord;
    state.minimized = isMinimized();
    state.left = twipsOf(x());
    state.top = twipsOf(y());
    state.height = twipsOf(height());
    state.width = twipsOf(width());
    state.autoSync = menuItem("mSync")->isChecked();
    state.serialSync = menuItem("mSerial")->isChecked();
    state.autoLogin = menuItem("mLogin")->isChecked();
    for (int column = 1; column <= 6; ++column)
        state.gridColumnWidths[static_cast<std::size_t>(column - 1)] = m_GridInfo->columnWidth(column);
    state.gridWidth = m_GridInfo->width();
    // The tree's share, not what is left of it beside a wide grid.
    state.treeWidth = m_layout.PaneRatio() * m_client->width();
    state.innerWidth = m_client->width();
    return state;
}

}  // namespace console
