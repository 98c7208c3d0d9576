#pragma once

#include <optional>
#include <string>
#include <vector>

namespace widgets {

// YesNoEscCancels: Yes and No, with Escape and the close button answering
// Cancel instead of No, for a question whose No throws an edit away.
enum class Buttons { OK, YesNo, YesNoDefaultNo, YesNoEscCancels };
enum class Icon { None, Information, Question, Warning, Critical };
enum class Answer { OK, Yes, No, Cancel };

// Every message box and input box of a program goes through this interface,
// so the procedures that ask the operator run the same without a screen.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual Answer show(const std::string& text, Buttons buttons, Icon icon, const std::string& title) = 0;
    // The operator's answer, or nothing when the box was cancelled.
    virtual std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                             const std::string& defaultText) = 0;
    // A box with one button per choice, in order; the last one is also what
    // Escape and the close button answer. The index of the choice taken; the
    // last one where no box can be shown.
    virtual std::size_t choose(const std::string&, const std::vector<std::string>& choices, Icon,
                               const std::string&) {
        return choices.empty() ? 0 : choices.size() - 1;
    }
};

// The boxes the program shows through; until set, every box answers OK/No and
// every input box is cancelled.
MessageBoxes& messageBoxes();
void setMessageBoxes(MessageBoxes* boxes);

}  // namespace widgets
