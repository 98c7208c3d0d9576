#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/widgets/MessageBoxes.h"

namespace testsupport {

// Answers a program's boxes from a script and records every box shown, for
// as long as it lives.
class ScriptedBoxes final : public widgets::MessageBoxes {
public:
    struct Shown {
        std::string text;
        widgets::Buttons buttons;
        widgets::Icon icon;
        std::string title;
    };

    ScriptedBoxes();
    ~ScriptedBoxes() override;

    widgets::Answer show(const std::string& text, widgets::Buttons buttons, widgets::Icon icon,
                         const std::string& title) override;
    // An input box is recorded with its prompt as text and "input" as title.
    std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                     const std::string& defaultText) override;
    // A box of choices is recorded with its choices joined by "/" as title.
    std::size_t choose(const std::string& text, const std::vector<std::string>& choices, widgets::Icon icon,
                       const std::string& title) override;

    // Answers for Yes/No boxes in order; without one a question is answered No.
    std::deque<widgets::Answer> answers;
    std::deque<std::optional<std::string>> inputs;
    // Answers for boxes of choices, by the choice's text; without one the last choice.
    std::deque<std::string> choices;
    // Runs while a box of choices is open, before it is answered: what
    // another program does while the operator reads.
    std::function<void()> whileChoosing;
    // Runs while a message box with `text` is open, before it is answered.
    std::function<void(const std::string& text)> whileAsking;
    std::vector<Shown> shown;

    std::vector<std::string> texts() const;
    bool showed(const std::string& text) const;
};

}  // namespace testsupport
