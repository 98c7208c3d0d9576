#pragma once

class QWidget;

namespace console {

// A title bar with a close button only: no maximize or minimize.
void showCloseButtonOnly(QWidget* window);

// A dialog of fixed contents: a close button only, and the size its contents need.
void makeFixedDialog(QWidget* window);

// Puts a top-level window centred over `over` (or over the screen when there
// is none) and wholly inside the available area of that screen.
void placeInsideScreen(QWidget* window, const QWidget* over = nullptr);

}  // namespace console
