#pragma once

class QMessageBox;
class QWidget;

namespace widgets {

// A title bar with a close button only: no maximize or minimize.
void showCloseButtonOnly(QWidget* window);

// A dialog of fixed contents: a close button only, and the size its contents need.
void makeFixedDialog(QWidget* window);

// A form of fixed size: a close button only, the designed width or more where
// the texts need it, the height its contents need, opened inside the screen
// (centred over `over` when given).
void fitFixedForm(QWidget* window, int designedWidth, const QWidget* over = nullptr);

// What a title bar needs for the window's whole caption, in the bold face
// window managers draw it with, beside the title bar's icon and buttons.
int captionWidth(const QWidget* window);

// Widens `growing` (a text or input of `window`) so far that the window is
// wide enough for its whole caption, in the bold face window managers draw
// it with, beside the title bar's icon and buttons.
void widenToCaption(QWidget* window, QWidget* growing);

// The box's message text widened so that the box shows its whole caption.
void widenToCaption(QMessageBox& box);

// Puts a top-level window centred over `over` (or over the screen when there
// is none) and wholly inside the available area of that screen.
void placeInsideScreen(QWidget* window, const QWidget* over = nullptr);

}  // namespace widgets
