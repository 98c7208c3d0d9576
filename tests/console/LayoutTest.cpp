/*
 * Unit tests of ConsoleLayout's arithmetic, checked with exact numbers and no window on screen.
 * They cover the first split by pane ratio, clamping of splitter drags, resizing of low and narrow
 * windows, least widths for the tree and the right pane, message frame sizes, grid column widths
 * from percentages and from text widths, and reading and clamping saved window placements.
 */
#include <gtest/gtest.h>

#include "console/ConsoleLayout.h"

namespace {

using console::ConsoleLayout;
using console::TwipRect;
constexpr std::int32_t kBand = ConsoleLayout::kSplitterWidth;

TEST(ConsoleLayoutTest, FirstLayoutSplitsTheWindowByThePaneRatio) {
    ConsoleLayout layout;
    // 40 percent of the inner width of 12000 gives the tree 4800, starting at left 15; the right
    // pane starts after the tree and the splitter band.
    layout.InitLayout(12055, 9000, 300, 40);
    EXPECT_EQ(layout.tree(), (TwipRect{15, 40, 4800, 9000 - 650 - 380}));
    // The right pane ends at the window's inner edge.
    EXPECT_EQ(layout.picHolder(), (TwipRect{15 + 4800 + kBand, 40, 12000 - 4815 - kBand, 9000 - 650 - 380}));
    // The splitter begins where the tree ends: 15 + 4800 = 4815.
    EXPECT_EQ(layout.SplitterLeft(), 4815);
    EXPECT_EQ(layout.SplitterRight(), 4815 + kBand);
    EXPECT_GE(kBand, 5 * 15) << "a band the mouse finds";
}

TEST(ConsoleLayoutTest, SplitterDragStopsAtTenAndNinetyPercent) {
    ConsoleLayout layout;
    layout.InitLayout(10055, 9000, 300, 40);
    struct Case {
        std::int32_t x;
        double ratio;
    };
    // Inner width 10000: x 5015 gives (5015 - 15) / 10000 = 0.5, x 515 gives 0.05 and is raised to
    // 0.1, x 9515 gives 0.95 and is cut to 0.9.
    for (const Case c : {Case{-500, 0.1}, Case{515, 0.1}, Case{5015, 0.5}, Case{9515, 0.9}, Case{20000, 0.9}}) {
        layout.dragSplitterTo(c.x);
        EXPECT_DOUBLE_EQ(layout.PaneRatio(), c.ratio) << c.x;
    }
    layout.Resize(10000, 8000, 300, 9000);
    EXPECT_EQ(layout.tree().width, 9000);
    // Ratio 0.9 of 10000 makes the tree 9000 wide; both ends of the band count as on the splitter,
    // one twip past it does not.
    EXPECT_TRUE(layout.onSplitter(9015) && layout.onSplitter(9015 + kBand));
    EXPECT_FALSE(layout.onSplitter(9015 + kBand + 1));
}

TEST(ConsoleLayoutTest, VeryLowWindowGivesTheTreeTheOuterHeightAndTheMessageFrameAtLeast500) {
    ConsoleLayout layout;
    layout.InitLayout(10055, 9000, 300, 40);
    layout.Resize(10000, 200, 300, 1100);
    EXPECT_EQ(layout.tree().height, 1100);
    // Top is 2000 + 200 = 2200; the height is kept at its floor of 500, and the text takes 500 -
    // 355 = 145.
    const auto frame = ConsoleLayout::messageFrame(1000, 2000);
    EXPECT_EQ(frame.top, 2200);
    EXPECT_EQ(frame.height, 500);
    EXPECT_EQ(frame.textHeight, 500 - 355);
    // A tall frame runs to 100 above the given height: 9000 - 2200 - 100 = 6700.
    EXPECT_EQ(ConsoleLayout::messageFrame(9000, 2000).height, 9000 - 2200 - 100);
}

TEST(ConsoleLayoutTest, GridColumnsFollowTheConfiguredPercentagesWithHalvesToEven) {
    // Each share is a percentage of 1000, for example 20 percent gives 200; column 0, the hidden
    // key column, gets 0.
    EXPECT_EQ(ConsoleLayout::gridColumnWidths(1000, {10, 20, 30, 5, 15, 20}),
              (std::array<std::int32_t, 7>{0, 100, 200, 300, 50, 150, 200}));
    // 25 x 10 / 100 = 2.5 rounds to 2; 35 x 10 / 100 = 3.5 rounds to 4.
    EXPECT_EQ(ConsoleLayout::gridColumnWidths(10, {25, 35, 0, 0, 0, 0})[1], 2);
    EXPECT_EQ(ConsoleLayout::gridColumnWidths(10, {25, 35, 0, 0, 0, 0})[2], 4);
    EXPECT_EQ(ConsoleLayout::gridHeightWhileFilling(100, 300), 7000);
    EXPECT_EQ(ConsoleLayout::gridHeightWhileFilling(3, 300), 1350);
}

TEST(ConsoleLayoutTest, TheTreeGivesWayToTheRightPanesLeastWidth) {
    ConsoleLayout layout;
    layout.setMinimumPaneWidth(6000);
    layout.InitLayout(10055, 9000, 300, 40);
    // The right pane keeps its 6000, so the tree gets 10000 - 15 - band - 6000 instead of its 40
    // percent.
    EXPECT_EQ(layout.tree().width, 10000 - 15 - kBand - 6000) << "not the 4000 of its share";
    layout.dragSplitterTo(20000);
    EXPECT_DOUBLE_EQ(layout.PaneRatio(), 0.9) << "the ratio itself still follows the drag";
    layout.Resize(20000, 8000, 300, 9000);
    EXPECT_EQ(layout.tree().width, 20000 - 15 - kBand - 6000);
    EXPECT_EQ(layout.picHolder().left + layout.picHolder().width, 20000);
    layout.Resize(3000, 8000, 300, 9000);
    // At a width of 3000 the right pane cannot reach 6000, so it takes all that is left after the
    // left edge and band.
    EXPECT_EQ(layout.tree().width, 0) << "a window narrower than the pane leaves the tree nothing";
    EXPECT_EQ(layout.picHolder().width, 3000 - 15 - kBand);

    // With a least width of its own the tree stops giving way there, or at its share when that is less.
    layout.setLeastTreeWidth(1800);
    layout.Resize(3000, 8000, 300, 9000);
    EXPECT_EQ(layout.tree().width, 1800);
    EXPECT_EQ(layout.picHolder().left + layout.picHolder().width, 3000);
    layout.Resize(10000, 8000, 300, 9000);
    layout.dragSplitterTo(15 + 1000);
    layout.Resize(10000, 8000, 300, 9000);
    // Dragging to 1015 sets ratio 0.1, so the tree's share is 1000, which is below the least width
    // of 1800, and the share is used.
    EXPECT_EQ(layout.tree().width, 1000);
}

TEST(ConsoleLayoutTest, GridColumnsShareTheWidthWithoutCuttingTheirTexts) {
    struct Case {
        const char* what;
        std::int32_t width;
        std::array<std::int32_t, 6> wanted;
        std::array<std::int32_t, 7> widths;
    };
    // Worked splits: 600 / 6 = 100 each; with the 200 date column kept, 400 / 5 = 80; at 604 the
    // leftover 4 goes to the last column, making 84; the wanted widths sum to exactly 500; at 450
    // the table names drop from 150 to 100; at 300 they stop at the header width of 70 and the
    // total of 420 overflows, so the grid scrolls.
    const Case cases[] = {
        {"equal sixths when every text fits", 600, {50, 50, 50, 50, 50, 50}, {0, 100, 100, 100, 100, 100, 100}},
        {"the date column keeps its width, the rest share", 600, {50, 50, 50, 200, 50, 50},
         {0, 80, 80, 80, 200, 80, 80}},
        {"the remainder goes to the last sharing column", 604, {50, 50, 50, 200, 50, 50},
         {0, 80, 80, 80, 200, 80, 84}},
        {"every column at its texts when just enough", 500, {150, 60, 60, 130, 50, 50},
         {0, 150, 60, 60, 130, 50, 50}},
        {"table names give way first", 450, {150, 60, 60, 130, 50, 50}, {0, 100, 60, 60, 130, 50, 50}},
        {"down to their header, then the grid scrolls", 300, {150, 60, 60, 130, 50, 50},
         {0, 70, 60, 60, 130, 50, 50}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConsoleLayout::fitGridColumns(c.width, c.wanted, 70), c.widths) << c.what;
}

TEST(ConsoleLayoutTest, TheMessageFrameKeepsItsLeastHeightInsideThePane) {
    // The frame keeps its least height of 1500, ends 100 above the pane's bottom at 6000, and the
    // text gets 1500 - 400 = 1100.
    const auto frame = ConsoleLayout::messageFrame(6000, ConsoleLayout::viewRoom(6000, 1500), 1500, 400);
    EXPECT_EQ(frame.top + frame.height + 100, 6000) << "ends inside the pane";
    EXPECT_EQ(frame.height, 1500);
    EXPECT_EQ(frame.textHeight, 1100);
    // A pane lower than the least frame height leaves no room for the view.
    EXPECT_EQ(ConsoleLayout::viewRoom(1000, 1500), 0);
    EXPECT_EQ(ConsoleLayout::paneHeightFor(3000, 1500), 4800);
}

TEST(ConsoleLayoutTest, SavedPlacementIsReadAsThirtyTwoBitNumbers) {
    struct Case {
        const char* screen;
        std::array<std::int32_t, 4> position;
    };
    // Fields are parsed one by one: an empty text gives zeros, negatives become 0, values past 16
    // bits are kept, and a field that is not a number or overflows 32 bits becomes 0.
    const Case cases[] = {
        {"", {0, 0, 0, 0}},
        {" 100, 200, 9000, 12000", {100, 200, 9000, 12000}},
        {" -100, -200, 9000, 12000", {0, 0, 9000, 12000}},
        {" 40000, 50000, 70000, 80000", {40000, 50000, 70000, 80000}},
        {"x, 5", {0, 5, 0, 0}},
        {" 99999999999, 1", {0, 1, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(console::screenPositionOf(c.screen), c.position) << c.screen;
}

TEST(ConsoleLayoutTest, PlacementIsKeptOnTheScreenItMostlyLiesOn) {
    // Two screens side by side, the second starting at x 1920.
    const std::vector<TwipRect> screens{{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
    struct Case {
        TwipRect window, placed;
    };
    // Windows already on a screen stay put. One far off lands in the first screen's bottom-right
    // corner (1920 - 800 = 1120, 1080 - 600 = 480); one above and left is pulled to 0, 0; one
    // larger than a screen is sized to the second screen.
    const Case cases[] = {
        {{100, 100, 800, 600}, {100, 100, 800, 600}},
        {{2000, 100, 800, 600}, {2000, 100, 800, 600}},
        {{90000, 90000, 800, 600}, {1120, 480, 800, 600}},
        {{-500, -500, 800, 600}, {0, 0, 800, 600}},
        {{4000, 100, 9000, 9000}, {1920, 0, 2560, 1440}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(console::clampToScreens(c.window, screens), c.placed) << c.window.left << "," << c.window.top;
}

}  // namespace
