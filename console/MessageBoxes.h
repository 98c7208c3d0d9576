#pragma once

#include <optional>
#include <string>

namespace console {

enum class Buttons { OK, YesNo, YesNoDefaultNo };
enum class Icon { None, Information, Question, Warning, Critical };
enum class Answer { OK, Yes, No };

// Every message box and input box of the console goes through this interface,
// so the procedures that ask the operator run the same without a screen.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual Answer show(const std::string& text, Buttons buttons, Icon icon, const std::string& title) = 0;
    // The operator's answer, or nothing when the box was cancelled.
    virtual std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                             const std::string& defaultText) = 0;
};

// The boxes the console shows through; until set, every box answers OK/No and
// every input box is cancelled.
MessageBoxes& messageBoxes();
void setMessageBoxes(MessageBoxes* boxes);

// The caption of the console's own boxes.
inline constexpr const char* kProgramTitle = "Pellora Service Synchronizer";

Answer MsgBox(const std::string& text, Buttons buttons = Buttons::OK, Icon icon = Icon::None,
              const std::string& title = kProgramTitle);

}  // namespace console
