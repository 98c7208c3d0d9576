/*
 * Computes the main window's geometry in twips without touching widgets. InitLayout or Resize sets
 * the layout size, and placePanes splits it into tree, splitter band and right pane by
 * m_PaneRatio. dragSplitterTo changes that ratio. Static helpers size the grid columns, the grid
 * heights and the message frame. Free functions read a saved placement and keep a window on a
 * screen.
 */
#include "console/ConsoleLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/automation/Variant.h"

namespace console {

namespace {

// Values stored into whole-twip fields round half to even.
std::int32_t twips(double value) { return static_cast<std::int32_t>(std::nearbyint(value)); }

// Area where two rectangles intersect, 0 when they are apart or only touch; 64-bit so the product
// cannot overflow. Example: {0,0,100,100} and {50,50,100,100} give 50 * 50 = 2500.
std::int64_t overlap(const TwipRect& a, const TwipRect& b) {
    const std::int64_t w = std::min<std::int64_t>(a.left + a.width, b.left + b.width) - std::max(a.left, b.left);
    const std::int64_t h = std::min<std::int64_t>(a.top + a.height, b.top + b.height) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

void ConsoleLayout::InitLayout(std::int32_t outerWidth, std::int32_t outerHeight, std::int32_t statusBarHeight,
                               std::int32_t paneRatioPercent) {
    // Example: outer 12000 x 9000, status bar 300, ratio 40 gives 0.4, layout 11945 x 8350 and a
    // tree 7970 high.
    m_PaneRatio = paneRatioPercent / 100.0;
    m_LayoutWidth = outerWidth - 55;
    m_LayoutHeight = outerHeight - 450 - 200;
    m_tree = TwipRect{15, 40, 0, 0};
    placePanes(m_LayoutHeight - (statusBarHeight + 80));
}

void ConsoleLayout::Resize(std::int32_t scaleWidth, std::int32_t scaleHeight, std::int32_t statusBarHeight,
                           std::int32_t outerHeight) {
    m_LayoutWidth = scaleWidth;
    m_LayoutHeight = scaleHeight;
    const std::int32_t treeHeight = m_LayoutHeight - (statusBarHeight + 80);
    // When the status bar leaves no positive tree height, the outer height is used instead.
    placePanes(treeHeight > 0 ? treeHeight : outerHeight);
}

void ConsoleLayout::placePanes(std::int32_t treeHeight) {
    m_tree.height = treeHeight;
    const std::int32_t share = twips(m_LayoutWidth * m_PaneRatio);
    m_tree.width = share;
    // The tree shrinks so the pane keeps m_MinPaneWidth, but not below m_LeastTreeWidth unless its
    // share is smaller. Example: width 11945, share 4778, minimum pane 10000, least tree 3000:
    // 11945-15-90-10000 = 1840, raised to 3000.
    if (m_MinPaneWidth > 0) {
        m_tree.width = std::min(m_tree.width, m_LayoutWidth - m_tree.left - kSplitterWidth - m_MinPaneWidth);
        m_tree.width = std::max({0, m_tree.width, std::min(share, m_LeastTreeWidth)});
    }
    m_SplitterLeft = m_tree.left + m_tree.width;
    // The pane ends at the window's inner edge rather than a band past the tree's share.
    const std::int32_t paneLeft = m_tree.left + m_tree.width + kSplitterWidth;
    // The pane takes all the width right of the band, never negative; with the example, left 3105
    // and width 8840.
    m_picHolder = TwipRect{paneLeft, m_tree.top, std::max(0, m_LayoutWidth - paneLeft), m_tree.height};
    // The band the splitter hit-test accepts spans from the tree's right edge to the pane's left
    // edge, kSplitterWidth wide.
    m_SplitterRight = m_picHolder.left;
}

void ConsoleLayout::dragSplitterTo(std::int32_t x) {
    // A zero width would divide by zero.
    if (m_LayoutWidth <= 0)
        return;
    // Only the ratio changes; the panes move at the next InitLayout or Resize. Example: x 3000,
    // tree left 15, width 11945 gives about 0.25.
    m_PaneRatio = std::clamp(static_cast<double>(x - m_tree.left) / m_LayoutWidth, 0.1, 0.9);
}

std::array<std::int32_t, 7> ConsoleLayout::gridColumnWidths(std::int32_t gridWidth, const std::array<int, 6>& percent) {
    std::array<std::int32_t, 7> widths{};
    // Entry 0 stays 0 so column 0 is hidden. Example: grid 9000 at 25% gives 2250.
    for (std::size_t column = 1; column <= 6; ++column)
        widths[column] = twips(gridWidth * percent[column - 1] / 100.0);
    return widths;
}

std::array<std::int32_t, 7> ConsoleLayout::fitGridColumns(std::int32_t gridWidth,
                                                          const std::array<std::int32_t, 6>& wanted,
                                                          std::int32_t leastFirst) {
    std::array<std::int32_t, 7> widths{};
    std::int64_t wantedSum = 0;
    for (const std::int32_t width : wanted)
        wantedSum += width;
    // Texts do not fit: columns keep their wanted widths, and column 1 alone gives up the excess
    // down to leastFirst. Example: grid 6000, wanted {3000, 1000 x5}, excess 2000, column 1
    // becomes max(leastFirst, 1000).
    if (wantedSum > gridWidth) {
        for (std::size_t column = 1; column <= 6; ++column)
            widths[column] = wanted[column - 1];
        widths[1] = std::max<std::int64_t>(leastFirst, wanted[0] - (wantedSum - gridWidth));
        return widths;
    }
    // Equal shares; a column whose texts need more keeps its width and the
    // others share what is left, until every share holds its column's texts.
    std::array<bool, 6> kept{};
    std::int64_t left = gridWidth;
    int sharing = 6;
    // Repeats because each kept column lowers the equal share of the rest. Example: grid 6000,
    // wanted {2500, 500 x5}: 2500 * 6 > 6000 keeps column 1, leaving 3500 / 5 = 700 each. As the
    // wanted widths sum to at most gridWidth, one column always stays sharing, so the division
    // below is never by zero.
    for (bool changed = true; changed && sharing > 0;) {
        changed = false;
        for (std::size_t k = 0; k < kept.size(); ++k) {
            if (!kept[k] && wanted[k] * static_cast<std::int64_t>(sharing) > left) {
                kept[k] = true;
                left -= wanted[k];
                --sharing;
                changed = true;
            }
        }
    }
    std::int64_t handedOut = 0;
    int lastSharing = 0;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        widths[k + 1] = kept[k] ? wanted[k] : static_cast<std::int32_t>(left / sharing);
        handedOut += widths[k + 1];
        if (!kept[k])
            lastSharing = static_cast<int>(k + 1);
    }
    // What the division leaves over goes to the last sharing column, so the row fills the grid.
    if (lastSharing > 0)
        widths[static_cast<std::size_t>(lastSharing)] += static_cast<std::int32_t>(gridWidth - handedOut);
    return widths;
}

// Example: row height 240 gives 300.
std::int32_t ConsoleLayout::gridHeightOfHeader(std::int32_t rowHeight) { return twips(1.25 * rowHeight); }

std::int32_t ConsoleLayout::gridHeightWhileFilling(int rows, std::int32_t rowHeight) {
    // Room for the rows plus one and a half rows, capped at 7000. Example: 3 rows at 240 give
    // 1080.
    const std::int32_t height = twips((rows + 1.5) * rowHeight);
    return height >= 7000 ? 7000 : height;
}

ConsoleLayout::MessageFrame ConsoleLayout::messageFrame(std::int32_t picHolderHeight, std::int32_t viewHeight,
                                                        std::int32_t leastHeight, std::int32_t textTop) {
    MessageFrame frame;
    // The frame starts 200 below the view and reaches 100 above the pane's bottom, but never
    // shorter than leastHeight. Example: pane 6000, view 4000 gives top 4200, height 1700 and text
    // height 1345.
    frame.top = viewHeight + 200;
    frame.textTop = textTop;
    const std::int32_t room = picHolderHeight - frame.top - 100;
    frame.height = room > leastHeight ? room : leastHeight;
    frame.textHeight = frame.height - frame.textTop;
    return frame;
}

// The inverse of paneHeightFor: pane 6000 with least message height 500 leaves 5200, and 5200 +
// 800 = 6000.
std::int32_t ConsoleLayout::viewRoom(std::int32_t picHolderHeight, std::int32_t leastMessageHeight) {
    return std::max(0, picHolderHeight - 200 - leastMessageHeight - 100);
}

std::int32_t ConsoleLayout::paneHeightFor(std::int32_t viewHeight, std::int32_t leastMessageHeight) {
    return viewHeight + 200 + leastMessageHeight + 100;
}

// Takes up to four comma-separated numbers, rounded to the nearest integer. Missing, non-positive
// or too-large entries stay 0, and entries past the fourth are ignored. Example: "1200, -5, 300"
// gives {1200, 0, 300, 0}.
std::array<std::int32_t, 4> screenPositionOf(const std::string& screen) {
    std::array<std::int32_t, 4> position{};
    std::string_view rest = automation::trimBlanks(screen);
    for (std::size_t entry = 0; entry < position.size() && !rest.empty(); ++entry) {
        const std::size_t comma = rest.find(',');
        const std::string part(automation::trimBlanks(rest.substr(0, comma)));
        // Without another comma the rest becomes empty and the loop stops.
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const double value = automation::Val(part);
        if (value > 0 && value <= std::numeric_limits<std::int32_t>::max())
            position[entry] = static_cast<std::int32_t>(std::nearbyint(value));
    }
    return position;
}

TwipRect clampToScreens(TwipRect window, const std::vector<TwipRect>& screens) {
    if (screens.empty())
        return window;
    // The screen with the largest overlap wins; when none overlaps, the first screen is kept.
    const TwipRect* best = &screens.front();
    std::int64_t bestOverlap = 0;
    for (const TwipRect& screen : screens) {
        if (const std::int64_t area = overlap(window, screen); area > bestOverlap) {
            best = &screen;
            bestOverlap = area;
        }
    }
    // The size is clamped before the position so the position range stays valid. Example: screen
    // {0,0,1920,1080}, window {1800,100,400,300} moves to left 1520.
    window.width = std::clamp(window.width, 1, best->width);
    window.height = std::clamp(window.height, 1, best->height);
    window.left = std::clamp(window.left, best->left, best->left + best->width - window.width);
    window.top = std::clamp(window.top, best->top, best->top + best->height - window.height);
    return window;
}

}  // namespace console
