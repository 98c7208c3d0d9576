#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace console {

// Positions and sizes of the main window in twips (15 per pixel at 96 dpi).
inline constexpr int kTwipsPerPixel = 15;

struct TwipRect {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const TwipRect&, const TwipRect&) = default;
};

// The split of the main window between the tree and the right pane, and the
// right pane's grid and message frame; no widget involved.
class ConsoleLayout {
public:
    // The splitter band between the tree and the right pane: wide enough to
    // find and grab.
    static constexpr std::int32_t kSplitterWidth = 90;

    // First layout from the window's outer size; `paneRatioPercent` is 5..95.
    void InitLayout(std::int32_t outerWidth, std::int32_t outerHeight, std::int32_t statusBarHeight,
                    std::int32_t paneRatioPercent);
    // Layout of a resize from the window's inner size.
    void Resize(std::int32_t scaleWidth, std::int32_t scaleHeight, std::int32_t statusBarHeight,
                std::int32_t outerHeight);

    // The right pane's least width: the tree gives way rather than clip it,
    // down to its own least width (unless its share is smaller still).
    void setMinimumPaneWidth(std::int32_t width) { m_MinPaneWidth = width; }
    void setLeastTreeWidth(std::int32_t width) { m_LeastTreeWidth = width; }

    // Splitter: whether x lies on the band, and a drag to x (ratio kept in 0.1..0.9).
    bool onSplitter(std::int32_t x) const { return x >= m_SplitterLeft && x <= m_SplitterRight; }
    void dragSplitterTo(std::int32_t x);

    double PaneRatio() const { return m_PaneRatio; }
    std::int32_t SplitterLeft() const { return m_SplitterLeft; }
    std::int32_t SplitterRight() const { return m_SplitterRight; }
    const TwipRect& tree() const { return m_tree; }
    const TwipRect& picHolder() const { return m_picHolder; }

    // Column widths 0..6 of the grid at load: column 0 hidden, columns 1..6
    // from the configured percentages.
    static std::array<std::int32_t, 7> gridColumnWidths(std::int32_t gridWidth, const std::array<int, 6>& percent);
    // Columns 1..6 sharing `gridWidth` equally where their texts allow:
    // none narrower than `wanted` (its header and cells) while the texts fit
    // side by side; when they do not, column 1 (table names) gives way down
    // to `leastFirst` before the grid scrolls. Any one unit.
    static std::array<std::int32_t, 7> fitGridColumns(std::int32_t gridWidth, const std::array<std::int32_t, 6>& wanted,
                                                      std::int32_t leastFirst);
    // The grid's height with its header row only, and while rows are added
    // (`rows` counts the header row too).
    static std::int32_t gridHeightOfHeader(std::int32_t rowHeight);
    static std::int32_t gridHeightWhileFilling(int rows, std::int32_t rowHeight);

    struct MessageFrame {
        std::int32_t top = 0, height = 0, textTop = 355, textHeight = 0;
    };
    // The message frame below the visible view (grid or detail frame), never
    // lower than `leastHeight`, its text box below a caption `textTop` high.
    static MessageFrame messageFrame(std::int32_t picHolderHeight, std::int32_t viewHeight,
                                     std::int32_t leastHeight = 500, std::int32_t textTop = 355);
    // The most the view may take so that such a message frame stays inside the pane.
    static std::int32_t viewRoom(std::int32_t picHolderHeight, std::int32_t leastMessageHeight);
    // The pane height a view of `viewHeight` and such a message frame need.
    static std::int32_t paneHeightFor(std::int32_t viewHeight, std::int32_t leastMessageHeight);

private:
    void placePanes(std::int32_t treeHeight);

    double m_PaneRatio = 0.4;
    std::int32_t m_LayoutWidth = 0;
    std::int32_t m_LayoutHeight = 0;
    std::int32_t m_SplitterLeft = 0;
    std::int32_t m_SplitterRight = 0;
    std::int32_t m_MinPaneWidth = 0;
    std::int32_t m_LeastTreeWidth = 0;
    TwipRect m_tree{15, 40, 0, 0};
    TwipRect m_picHolder;
};

// A saved window placement (Left, Top, Height, Width in twips, 0 where not
// configured) read from the `screen` value as 32-bit numbers: values saved on
// a large or second monitor stay readable.
std::array<std::int32_t, 4> screenPositionOf(const std::string& screen);

// Keeps a window on the available screens (rectangles in pixels): a placement
// that lies off every screen moves onto the first one, and a window larger
// than its screen is shrunk to fit.
TwipRect clampToScreens(TwipRect window, const std::vector<TwipRect>& screens);

}  // namespace console
