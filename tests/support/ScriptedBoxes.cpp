/*
 * Stands in as the program's message boxes from construction to destruction. Each call first
 * records a Shown entry, then runs its hook, and then takes the next scripted answer from the
 * front of its queue. Tests read the record back through texts() and showed().
 */
#include "tests/support/ScriptedBoxes.h"

#include <algorithm>

namespace testsupport {

ScriptedBoxes::ScriptedBoxes() { widgets::setMessageBoxes(this); }

ScriptedBoxes::~ScriptedBoxes() { widgets::setMessageBoxes(nullptr); }

widgets::Answer ScriptedBoxes::show(const std::string& text, widgets::Buttons buttons, widgets::Icon icon,
                                    const std::string& title) {
    shown.push_back({text, buttons, icon, title});
    if (whileAsking)
        whileAsking(text);
    // A box that only offers OK is answered OK without using up a scripted answer.
    if (buttons == widgets::Buttons::OK)
        return widgets::Answer::OK;
    if (answers.empty())
        return widgets::Answer::No;
    const widgets::Answer answer = answers.front();
    answers.pop_front();
    return answer;
}

// Input boxes have no hook; when no input is scripted the box counts as cancelled.
std::optional<std::string> ScriptedBoxes::input(const std::string& prompt, const std::string&, const std::string&) {
    shown.push_back({prompt, widgets::Buttons::OK, widgets::Icon::None, "input"});
    if (inputs.empty())
        return std::nullopt;
    auto answer = inputs.front();
    inputs.pop_front();
    return answer;
}

std::size_t ScriptedBoxes::choose(const std::string& text, const std::vector<std::string>& offered,
                                  widgets::Icon icon, const std::string&) {
    // The offered choices are joined into the recorded title, e.g. {"Overwrite","Reload"} gives
    // "Overwrite/Reload".
    std::string names;
    for (const std::string& choice : offered)
        names += (names.empty() ? "" : "/") + choice;
    shown.push_back({text, widgets::Buttons::OK, icon, names});
    if (whileChoosing)
        whileChoosing();
    // The default is the last choice, or 0 when none is offered.
    std::size_t index = offered.empty() ? 0 : offered.size() - 1;
    // A scripted choice that is not among those offered is still used up, and the last choice is
    // given instead.
    if (!choices.empty()) {
        const auto found = std::find(offered.begin(), offered.end(), choices.front());
        if (found != offered.end())
            index = static_cast<std::size_t>(found - offered.begin());
        choices.pop_front();
    }
    return index;
}

std::vector<std::string> ScriptedBoxes::texts() const {
    std::vector<std::string> result;
    for (const Shown& box : shown)
        result.push_back(box.text);
    return result;
}

bool ScriptedBoxes::showed(const std::string& text) const {
    return std::any_of(shown.begin(), shown.end(), [&](const Shown& box) { return box.text == text; });
}

}  // namespace testsupport
