#pragma once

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

// Puts a top-level window centred over `over` (or over the screen when there
// is none) and wholly inside the available area of that screen.
void placeInsideScreen(QWidget* window, const QWidget* over = nullptr);

}  // namespace widgets
