/*
 * Brings the widget library's message-box types into the console namespace and adds MsgBox, whose
 * caption defaults to the program's title.
 */
#pragma once

#include <string>

#include "common/widgets/MessageBoxes.h"

namespace console {

using widgets::Answer;
using widgets::Buttons;
using widgets::Icon;
using widgets::MessageBoxes;
using widgets::messageBoxes;
using widgets::setMessageBoxes;

// The caption of the console's own boxes.
inline constexpr const char* kProgramTitle = "Pellora Service Synchronizer";

// The defaults give a plain OK box with no icon.
Answer MsgBox(const std::string& text, Buttons buttons = Buttons::OK, Icon icon = Icon::None,
              const std::string& title = kProgramTitle);

}  // namespace console
