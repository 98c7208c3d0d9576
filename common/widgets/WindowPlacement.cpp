#include "common/widgets/WindowPlacement.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace widgets {

void showCloseButtonOnly(QWidget* window) {
    window->setWindowFlags((window->windowFlags() & Qt::WindowType_Mask) | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

void makeFixedDialog(QWidget* window) {
    showCloseButtonOnly(window);
    if (QLayout* layout = window->layout())
        layout->setSizeConstraint(QLayout::SetFixedSize);
}

void fitFixedForm(QWidget* window, int designedWidth, const QWidget* over) {
    showCloseButtonOnly(window);
    const QSize hint = window->sizeHint();
    window->setFixedSize(std::max(designedWidth, hint.width()), hint.height());
    placeInsideScreen(window, over);
}

int captionWidth(const QWidget* window) {
    QFont captionFont = window->font();
    captionFont.setBold(true);
    return QFontMetrics(captionFont).horizontalAdvance(window->windowTitle()) + 140;
}

void widenToCaption(QWidget* window, QWidget* growing) {
    if (!growing)
        return;
    const int wanted = captionWidth(window);
    if (window->sizeHint().width() >= wanted)
        return;
    // Another row (a longer prompt, the buttons) may be wider than `growing`:
    // made as wide as the caption first, `growing` is the widest, and what the
    // window adds beside it can be measured and taken off again.
    growing->setMinimumWidth(wanted);
    const int beside = window->sizeHint().width() - wanted;
    growing->setMinimumWidth(std::max(growing->sizeHint().width(), wanted - beside));
}

void widenToCaption(QMessageBox& box) {
    widenToCaption(&box, box.findChild<QLabel*>("qt_msgbox_label"));
}

void placeInsideScreen(QWidget* window, const QWidget* over) {
    const QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect anchor = over ? over->frameGeometry() : area;
    // Before its first showing a window has no frame yet: room for the title
    // bar and border that the window manager will add.
    const QSize frame = window->frameGeometry().size().expandedTo(window->size() + QSize(8, 32));
    const int width = std::min(frame.width(), area.width());
    const int height = std::min(frame.height(), area.height());
    QPoint topLeft = anchor.center() - QPoint(width / 2, height / 2);
    topLeft.setX(std::clamp(topLeft.x(), area.left(), area.right() + 1 - width));
    topLeft.setY(std::clamp(topLeft.y(), area.top(), area.bottom() + 1 - height));
    window->move(topLeft);
}

}  // namespace widgets
