#pragma once

#include <optional>
#include <string>

#include "console/MessageBoxes.h"

namespace console {

// What the schedule editor and the "New Schedule" dialog say when the
// operator leaves one of their text boxes with a value it cannot keep.
struct FieldComplaint {
    std::string text;
    Buttons buttons = Buttons::OK;
    Icon icon = Icon::None;
};

namespace ScheduleFieldChecks {

// The editor's description: blank is refused only once it was changed, so a
// freshly cleared editor can still be left.
std::optional<FieldComplaint> editorDescription(const std::string& text, const std::string& savedText);
// The editor's interval must read as a whole number.
std::optional<FieldComplaint> editorInterval(const std::string& text);
// The dialog's code and description may not be left blank.
std::optional<FieldComplaint> newScheduleCode(const std::string& text);
std::optional<FieldComplaint> newScheduleDescription(const std::string& text);

}  // namespace ScheduleFieldChecks

}  // namespace console
