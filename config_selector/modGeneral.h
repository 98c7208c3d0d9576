#pragma once

#include <string>
#include <string_view>

#include "common/widgets/MessageBoxes.h"

namespace selector {

using widgets::Answer;
using widgets::Buttons;
using widgets::Icon;

// The caption of every box of the selector.
inline constexpr const char* kProgramTitle = "Configuration Selector";

Answer MsgBox(const std::string& text, Buttons buttons = Buttons::OK, Icon icon = Icon::None);

// Why a typed file name cannot name a file in the lib folder, or "" when it
// can: it must not be empty (blanks only count as empty) and must not hold
// "/", NUL or another control character, so nothing lands outside the folder.
std::string invalidFileNameReason(std::string_view name);

// Asks for the name of a new configuration file in `libFolder`. True with the
// full path in `path`; False with `path` empty when the operator cancels,
// types an unusable name (after saying why) or declines to overwrite.
bool AskConfigFileName(std::string& path, const std::string& libFolder);

}  // namespace selector
