/*
 * Checks the console main window's layout at its least size, at 800 x 600 and at larger sizes:
 * every control shown is whole and lies inside each parent up to the window. The fixture logs in
 * to a test world, adds a schedule and last sync times that the measured texts depend on, opens
 * the main window and makes it active. Each test then clicks tree nodes, resizes the window and
 * measures through the free helpers, which walk the parent chain of a control. Other tests drag
 * the splitter band, move through the tree by keyboard, and check the save question raised by
 * expanding or collapsing a group.
 */
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "console/ConsoleGlobals.h"
#include "console/ElidedLabel.h"
#include "console/frmConsole.h"
#include "tests/console/ConsoleTestSupport.h"
#include "tests/support/EventLoopTurns.h"

namespace {

using console::Answer;
using console::frmConsole;
using console::globals;
using consoletest::ConsoleWorld;

// The object name, then a label's text, then the class name, so that a failed expectation names a
// control the reader can find.
std::string nameOf(const QWidget* widget) {
    const QString name = widget->objectName();
    if (!name.isEmpty())
        return name.toStdString();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return "label '" + label->text().toStdString() + "'";
    return widget->metaObject()->className();
}

// Shown, not squeezed below what its contents need, and inside each parent up to its window.
void expectWhollyShown(const QWidget* control) {
    SCOPED_TRACE(nameOf(control));
    EXPECT_TRUE(control->isVisible());
    // What scrolls may be smaller than its contents.
    if (!qobject_cast<const QAbstractScrollArea*>(control)) {
        EXPECT_GE(control->width(), control->minimumSizeHint().width());
        EXPECT_GE(control->height(), control->minimumSizeHint().height());
    }
    // The rectangle starts in the control's own coordinates; each step adds the child's position,
    // which moves it into the parent's coordinates, before checking it against that parent. For
    // example, a control 50 wide at x 10 in a parent 55 wide ends at 59, past 54, and is reported
    // as cut off by that parent.
    QRect area = control->rect();
    // The loop stops at the window, so the window's own edges are never checked.
    for (const QWidget* child = control; !child->isWindow(); child = child->parentWidget()) {
        area.translate(child->pos());
        EXPECT_TRUE(child->parentWidget()->rect().contains(area)) << "cut off by " << nameOf(child->parentWidget());
    }
}

// Every control the detail frame shows at the moment, among them those named.
void expectDetailFrameWhollyShown(const frmConsole& window, const std::vector<const char*>& named) {
    const auto* frame = window.findChild<QWidget*>("FrameDetails");
    ASSERT_NE(frame, nullptr);
    int controls = 0;
    for (const QWidget* control : frame->findChildren<QWidget*>()) {
        // Child windows such as popups are skipped; they do not lie inside the frame.
        if (control->isVisible() && !control->isWindow()) {
            expectWhollyShown(control);
            ++controls;
        }
    }
    // At least twelve controls are required, so a frame that shows almost nothing cannot pass with
    // no checks.
    EXPECT_GE(controls, 12);
    for (const char* name : named)
        EXPECT_TRUE(window.findChild<QWidget*>(name)->isVisible()) << name;
}

void expectMessageBoxReadable(const frmConsole& window) {
    const QPlainTextEdit* box = window.txtMessageBox();
    expectWhollyShown(box);
    expectWhollyShown(window.findChild<QLabel*>("lblMessageBox"));
    // The box must be at least four text lines high.
    EXPECT_GE(box->height(), 4 * box->fontMetrics().lineSpacing()) << "several lines high";
}

class ConsoleWindowGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        consoletest::logInToWorld(world);
        // A database path longer than its status panel.
        globals().DBName = "/srv/synchronizer/databases/plant_number_one/ostrel_local_database.db";
        world.execute("INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, rtyp) "
                      "VALUES ('DAY', 'Daytime copies of the order tables', '2026-01-01 08:00:00', 1, 30, 1, 0, "
                      "'2026-01-01 17:00:00', 1, -127)");
        // Table 11 gets schedule DAY and a full date and time; the grid test expects those 19
        // characters in column 4.
        world.execute("UPDATE tstables SET csch = 'DAY', lutm = '2026-12-24 23:59:58' WHERE tableid = 11");
        world.execute("UPDATE tstables SET lutm = '2026-11-28 22:48:38' WHERE tableid <> 11");
        window = consoletest::openMainWindow(world);
        ASSERT_TRUE(window);
        // The window must be active so that QTest mouse and key events reach it; the wait is
        // bounded by the hang ceiling.
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, testsupport::kHangCeilingMs));
    }

    void TearDown() override { consoletest::closeMainWindow(window); }

    // The first exact match anywhere in the tree, or null when no node has that text.
    QTreeWidgetItem* node(const char* text) const {
        const auto items = window->TreeTables()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.front();
    }
    // Looks only among the direct children of the first node named `parent`, for names that may
    // also appear elsewhere in the tree; returns null when either node is missing.
    QTreeWidgetItem* nodeUnder(const char* parent, const char* text) const {
        QTreeWidgetItem* group = node(parent);
        for (int child = 0; group && child < group->childCount(); ++child)
            if (group->child(child)->text(0) == text)
                return group->child(child);
        return nullptr;
    }
    void click(QTreeWidgetItem* item) const {
        QTreeWidget* tree = window->TreeTables();
        // Scrolling first keeps the item's rectangle inside the viewport, so the click at its
        // centre lands on it.
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
    void resize(const QSize& size) const {
        window->resize(size);
        // Lets the layouts apply the new size before anything is measured.
        QApplication::processEvents();
    }
    // The least size the window allows, the size of an old screen, and a large one.
    std::vector<QSize> sizes() const { return {window->minimumSize(), QSize(800, 600), QSize(1600, 1000)}; }
    QWidget* detailFrame() const { return window->findChild<QWidget*>("FrameDetails"); }

    ConsoleWorld world;
    consoletest::ScriptedBoxes boxes;
    // A QPointer becomes null once the window is deleted, so TearDown cannot reach a freed window.
    QPointer<frmConsole> window;
};

TEST_F(ConsoleWindowGeometryTest, EveryControlOfTheDetailFrameIsShownWholeAtEverySize) {
    // The least size must fit on an 800 x 600 screen.
    EXPECT_LE(window->minimumWidth(), 800);
    EXPECT_LE(window->minimumHeight(), 600);
    for (const char* table : {"Service Orders", "Skills"}) {
        click(node(table));
        ASSERT_TRUE(detailFrame()->isVisible()) << table;
        for (const QSize& size : sizes()) {
            SCOPED_TRACE(std::string(table) + " at " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
            resize(size);
            expectDetailFrameWhollyShown(*window, {"lblTCode", "lblDate", "TSConfig", "CheckAutoSync", "ComboSchedule",
                                                   "lblInfo11", "lblInfo31", "cmdSave", "cmdFullTable",
                                                   "cmdOnlyChanged"});
            expectMessageBoxReadable(*window);
        }
    }
    // The order table's second page, by a click on its tab.
    click(node("Service Orders"));
    auto* tabs = window->findChild<QTabBar*>("TSConfig");
    // The order table's detail frame must offer exactly two tabs before the second one is clicked.
    ASSERT_EQ(tabs->count(), 2);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    for (const QSize& size : sizes()) {
        resize(size);
        expectDetailFrameWhollyShown(*window, {"FrameOrderStatus", "OptionStatus0", "OptionStatus1", "OptionStatus2",
                                               "cmdSave", "cmdFullTable", "cmdOnlyChanged"});
    }
}

TEST_F(ConsoleWindowGeometryTest, GridColumnsHoldTheirTextsAndTheMessageBoxStaysInside) {
    const QTableWidget* grid = window->GridInfo();
    // The grid is already filled when the window opens, with 18 rows.
    ASSERT_EQ(grid->rowCount(), 18);
    const QFontMetrics metrics = grid->fontMetrics();
    for (int row = 0; row < grid->rowCount(); ++row) {
        EXPECT_GE(grid->rowHeight(row), metrics.height());
        // Rows may be at most 10 pixels taller than the font.
        EXPECT_LE(grid->rowHeight(row), metrics.height() + 10) << "no taller than the font needs";
    }
    // What a cell needs, by the measure the grid paints with.
    QStyleOptionViewItem option;
    // The option is built from the grid, so the delegate measures with the font and style the grid
    // paints with.
    option.initFrom(grid);
    const auto needed = [&](int row, int column) {
        return grid->itemDelegate()->sizeHint(option, grid->model()->index(row, column)).width();
    };
    // Every header is whole, and every text of columns 2 to 6, the whole
    // date and time among them; table names whole up to `wholeNames` characters.
    const auto expectTextsFit = [&](qsizetype wholeNames) {
        for (int column = 1; column < 7; ++column) {
            SCOPED_TRACE(grid->horizontalHeaderItem(column)->text().toStdString());
            EXPECT_GE(grid->columnWidth(column), grid->horizontalHeader()->sectionSizeHint(column));
            for (int row = 0; row < grid->rowCount(); ++row) {
                const QString text = grid->item(row, column)->text();
                // For example, with `wholeNames` 16 a name of 20 characters in column 1 only needs
                // its whole text as its tool tip; with 0 this holds for every name, while columns
                // 2 to 6 must always fit.
                if (column > 1 || text.size() <= wholeNames)
                    EXPECT_GE(grid->columnWidth(column), needed(row, column)) << text.toStdString();
                else
                    EXPECT_EQ(grid->item(row, column)->toolTip(), text) << "a shortened name is whole in its tool tip";
            }
        }
    };
    struct Group {
        const char* path;
        QTreeWidgetItem* node;
        int rows;
    };
    // The expected row count of each group's grid; subgroups are found under "Qel" by nodeUnder.
    const Group groups[] = {{"Service Suite", node("Service Suite"), 18},
                            {"Qel", node("Qel"), 51},
                            {"Qel > Master Data", nodeUnder("Qel", "Master Data"), 30},
                            {"Qel > Prices, Rates and Taxes", nodeUnder("Qel", "Prices, Rates and Taxes"), 15},
                            {"Qel > Installed Base", nodeUnder("Qel", "Installed Base"), 6}};
    // Longer than any name, so every name must fit whole.
    constexpr qsizetype kEveryName = 1000;
    // At 800 x 600 the tree gives way down to its least width, which keeps
    // its own names readable; a name of more than 16 characters may then be
    // shortened, in the middle.
    struct Size {
        QSize size;
        qsizetype wholeNames;
    };
    const Size sizes[] = {{QSize(1000, 700), kEveryName}, {QSize(800, 600), 16}, {window->minimumSize(), 0}};
    for (const Group& group : groups) {
        ASSERT_NE(group.node, nullptr) << group.path;
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::string(group.path) + " at " + std::to_string(size.size.width()) + "x" +
                         std::to_string(size.size.height()));
            resize(size.size);
            click(group.node);
            // The grid shows or hides its scroll bars on the next turns of the event loop.
            ASSERT_TRUE(testsupport::letEventLoopTurn());
            ASSERT_TRUE(grid->isVisible());
            ASSERT_EQ(grid->rowCount(), group.rows);
            // The first row's last sync time, as set in SetUp, is 19 characters long.
            EXPECT_EQ(grid->item(0, 4)->text().size(), 19) << "date and time";
            EXPECT_EQ(grid->textElideMode(), Qt::ElideMiddle);
            expectTextsFit(size.wholeNames);
            // At the window's least size, a horizontal scroll bar and a narrower tree are allowed.
            if (size.wholeNames > 0) {
                EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
                EXPECT_GE(window->TreeTables()->width(), 100) << "the tree gives way, but not wholly";
            }
            expectWhollyShown(grid);
            expectMessageBoxReadable(*window);
        }
    }
    // The tree gave way for the grid; its share, which the configuration keeps, did not change.
    const config::MainWindowState state = window->windowStateForConfig();
    // After all the resizes, the stored ratio of the tree to the inner width stays within 0.01 of
    // 0.4.
    EXPECT_NEAR(state.treeWidth / state.innerWidth, 0.4, 0.01);
}

// Names of 60 characters, as long as the tree-node table takes, stay readable
// in the tree beside a grid that would take all the room: the tree keeps
// room for a good part of each name and shortens the rest in the middle, so
// siblings that differ at their ends stay apart, and the whole name is the
// tool tip.
TEST_F(ConsoleWindowGeometryTest, TheTreeKeepsLongNamesReadableBesideTheGrid) {
    QTreeWidget* tree = window->TreeTables();
    // The prefix is 56 characters, so `right(60)` keeps the node's old name at the end; "Skills"
    // gives 62 characters, and its first two are dropped.
    const QString prefix = "Synchronized service data of the northern plant region, ";
    QStringList names;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        names << (*it)->text(0);
    for (const QString& name : names) {
        const QString longName = (prefix + name).right(60);
        world.execute("UPDATE tstreenodes SET nodename = '" + longName.toStdString() + "' WHERE nodename = '" +
                      name.toStdString() + "'");
    }
    // The refresh reads the renamed nodes back from the database.
    window->menuItem("mRefresh")->trigger();
    QTreeWidgetItem* group = nullptr;
    // The last node whose renamed text ends in "Master Data" and that has more than ten children.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0).endsWith("Master Data") && (*it)->childCount() > 10)
            group = *it;
    ASSERT_NE(group, nullptr);
    // The padding the style puts on both sides of an item's text, taken off the item's width to
    // get the room the text is drawn in.
    const int textMargin = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
    // The default size (on any screen from 1000 x 700 up) and an old 800 x 600 screen.
    for (const QSize& size : {QSize(1000, 700), QSize(800, 600)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        resize(size);
        click(group);
        ASSERT_TRUE(testsupport::letEventLoopTurn());
        ASSERT_TRUE(window->GridInfo()->isVisible());
        EXPECT_EQ(tree->textElideMode(), Qt::ElideMiddle);
        QStringList shown;
        for (int child = 0; child < group->childCount(); ++child) {
            QTreeWidgetItem* item = group->child(child);
            ASSERT_EQ(item->text(0).size(), 60);
            EXPECT_EQ(item->toolTip(0), item->text(0));
            const int room = tree->visualItemRect(item).width() - textMargin;
            const QString elided = tree->fontMetrics().elidedText(item->text(0), Qt::ElideMiddle, room);
            EXPECT_GE(elided.size(), 20) << elided.toStdString() << " in " << room << " px";
            // Middle elision keeps both ends, so the last eight characters, which differ between
            // siblings, must survive.
            EXPECT_TRUE(elided.endsWith(item->text(0).right(8))) << elided.toStdString();
            shown << elided;
        }
        shown.removeDuplicates();
        // Removing duplicates leaves one entry per child only if no two siblings are shown alike.
        EXPECT_EQ(shown.size(), group->childCount()) << "siblings told apart";
        expectWhollyShown(window->GridInfo());
        expectMessageBoxReadable(*window);
    }
}

// The band between the tree and the right pane is wide enough to grab, and
// dragging it with the mouse moves the split.
TEST_F(ConsoleWindowGeometryTest, TheSplitterIsABandTheMouseDrags) {
    resize(QSize(1000, 700));
    click(node("Service Types"));
    QWidget* client = window->centralWidget();
    const QTreeWidget* tree = window->TreeTables();
    const QWidget* pane = window->findChild<QWidget*>("PicHolder");
    // The band is the gap between the tree's right edge and the pane's left edge.
    const int band = pane->x() - (tree->x() + tree->width());
    EXPECT_GE(band, 5);
    const QPoint grip(tree->x() + tree->width() + band / 2, tree->y() + tree->height() / 2);
    // No child lies in the band, so the press goes to the central widget, which must set the
    // resize cursor and follow the drag.
    QTest::mousePress(client, Qt::LeftButton, {}, grip);
    EXPECT_EQ(client->cursor().shape(), Qt::SizeHorCursor);
    QTest::mouseMove(client, grip - QPoint(100, 0));
    QTest::mouseRelease(client, Qt::LeftButton, {}, grip - QPoint(100, 0));
    // The tree's new right edge may be up to 2 pixels from the drop point.
    EXPECT_NEAR(tree->x() + tree->width(), grip.x() - 100, 2) << "the tree ends where the band was dropped";
    EXPECT_EQ(pane->x() - (tree->x() + tree->width()), band);
    EXPECT_EQ(pane->x() + pane->width(), client->width()) << "the pane still ends at the window's edge";
}

TEST_F(ConsoleWindowGeometryTest, StatusPanelsShareTheWindowWidthAndShortenPathsInTheMiddle) {
    const QString database = QString::fromStdString(globals().DBName);
    // The path must be shown with its letters unchanged.
    EXPECT_EQ(window->statusPanel(2)->text(), database) << "a path keeps its case";
    for (const QSize& size : sizes()) {
        SCOPED_TRACE(std::to_string(size.width()));
        resize(size);
        const int barWidth = window->statusBar()->width();
        int total = 0;
        for (int panel = 1; panel <= 5; ++panel) {
            const QLabel* label = window->statusPanel(panel);
            expectWhollyShown(label);
            total += label->width();
        }
        // Together the five panels fill between 80% and all of the bar.
        EXPECT_GE(total, barWidth * 8 / 10);
        EXPECT_LE(total, barWidth);
        for (int panel : {3, 4, 5})
            EXPECT_GE(window->statusPanel(panel)->width(),
                      window->fontMetrics().horizontalAdvance(window->statusPanel(panel)->text()));
        const QString shown = static_cast<const console::ElidedLabel*>(window->statusPanel(2))->shownText();
        if (shown != database) {
            // A shortened path keeps its first and last two characters, which shows middle
            // elision.
            EXPECT_TRUE(shown.startsWith(database.left(2)) && shown.endsWith(database.right(2)))
                << shown.toStdString();
        }
    }
}

TEST_F(ConsoleWindowGeometryTest, MovingThroughTheTreeByKeyboardShowsEachNode) {
    QTreeWidget* tree = window->TreeTables();
    click(node("Order Data"));
    // The "Order Data" grid lists four tables.
    ASSERT_EQ(window->GridInfo()->rowCount(), 4);
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(tree->currentItem()->text(0), "Service Orders");
    // Down selects the next node, and the session's current record becomes that table's id.
    EXPECT_EQ(window->session().CurrRecord, 11);
    EXPECT_TRUE(detailFrame()->isVisible());
    EXPECT_FALSE(window->GridInfo()->isVisible());
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_EQ(window->session().CurrRecord, 12);
    EXPECT_EQ(window->findChild<QLabel*>("lblTCode")->text(), "tssoc210");
    QTest::keyClick(tree, Qt::Key_Up);
    QTest::keyClick(tree, Qt::Key_Up);
    // Two Ups return to the group, whose current record is 0, and its grid comes back.
    EXPECT_EQ(window->session().CurrRecord, 0);
    EXPECT_TRUE(window->GridInfo()->isVisible());
    EXPECT_EQ(window->GridInfo()->rowCount(), 4);
    // A second click on the node shown shows it again.
    click(node("Order Data"));
    EXPECT_TRUE(window->GridInfo()->isVisible());
}

TEST_F(ConsoleWindowGeometryTest, ExpandingOrCollapsingAGroupFirstOffersToSaveChangedSettings) {
    struct Case {
        const char* how;
        bool expand;
        Answer answer;
        int reqd;
    };
    // Saving on collapse stores reqd 1; declining on expand leaves the 0 set before each case.
    const Case cases[] = {{"collapse, save", false, Answer::Yes, 1}, {"expand, do not save", true, Answer::No, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Resetting reqd each round makes the checkbox click a change from unchecked to checked.
        world.execute("UPDATE tstables SET reqd = 0 WHERE tableid = 11");
        QTreeWidgetItem* masterData = node("Master Data");
        // Setting the opposite state first makes the later setExpanded a real change that the
        // window reacts to.
        masterData->setExpanded(!c.expand);
        click(node("Service Orders"));
        ASSERT_TRUE(detailFrame()->isVisible());
        auto* autoSync = window->findChild<QCheckBox*>("CheckAutoSync");
        // A click 6 pixels from the left edge hits the box itself rather than its text.
        QTest::mouseClick(autoSync, Qt::LeftButton, {}, QPoint(6, autoSync->height() / 2));
        ASSERT_TRUE(autoSync->isChecked());
        // One scripted answer is given for the save question that the expand or collapse raises.
        boxes.shown.clear();
        boxes.answers = {c.answer};
        masterData->setExpanded(c.expand);
        EXPECT_TRUE(boxes.showed("Settings are changed. Do you want to save?"));
        EXPECT_EQ(world.count("SELECT reqd FROM tstables WHERE tableid = 11"), c.reqd);
        EXPECT_TRUE(window->GridInfo()->isVisible());
        EXPECT_FALSE(detailFrame()->isVisible());
        // After the question is answered the tree's current item is the group, not the table.
        EXPECT_EQ(window->TreeTables()->currentItem(), masterData);
    }
}

}  // namespace
