#pragma once

#include <functional>
#include <string>

namespace console {

// The texts of the console's message box and alert box; the windows show them
// and are told of every change.
class ConsoleBoxes {
public:
    enum class Box { Message, Alert };

    const std::string& text(Box box) const { return box == Box::Message ? m_message : m_alert; }
    void setText(Box box, std::string text);

    // Called after a box's text changed, and when an alert wants its window shown.
    std::function<void(Box)> onChanged;
    std::function<void()> onShowAlertWindow;
    void showAlertWindow() const;

private:
    std::string m_message;
    std::string m_alert;
};

}  // namespace console
