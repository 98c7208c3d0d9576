/*
 * Keeps the two box texts and forwards every change, and each request to show the alert window, to
 * callbacks; an unset callback is skipped.
 */
#include "console/ConsoleBoxes.h"

namespace console {

void ConsoleBoxes::setText(Box box, std::string text) {
    (box == Box::Message ? m_message : m_alert) = std::move(text);
    if (onChanged)
        onChanged(box);
}

void ConsoleBoxes::showAlertWindow() const {
    if (onShowAlertWindow)
        onShowAlertWindow();
}

}  // namespace console
