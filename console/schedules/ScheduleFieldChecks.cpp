/*
 * Checks the text boxes of the schedule editor and the New Schedule dialog as the operator leaves
 * them, returning a complaint to show or nothing when the text may stay. Blank means empty after
 * trimBlanks. The interval must parse fully as a 32-bit whole number.
 */
#include "console/schedules/ScheduleFieldChecks.h"

#include <charconv>
#include <cstdint>

#include "common/automation/Variant.h"

namespace console::ScheduleFieldChecks {

namespace {

bool isBlank(const std::string& text) { return automation::trimBlanks(text).empty(); }

std::optional<FieldComplaint> fillIn(const std::string& text, const char* complaint) {
    if (!isBlank(text))
        return std::nullopt;
    return FieldComplaint{complaint, Buttons::OK, Icon::Information};
}

bool isWholeNumber(const std::string& text) {
    const std::string_view number = automation::trimBlanks(text);
    std::int32_t value = 0;
    // The text is trimmed first, so " 30 " passes. "3.5" stops parsing at the dot and "" has no
    // digits, so both are refused.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return !number.empty() && error == std::errc() && end == number.data() + number.size();
}

}  // namespace

std::optional<FieldComplaint> editorDescription(const std::string& text, const std::string& savedText) {
    // Text that was not changed passes, even when it is blank.
    if (text == savedText)
        return std::nullopt;
    return fillIn(text, "Please fill description");
}

std::optional<FieldComplaint> editorInterval(const std::string& text) {
    if (isWholeNumber(text))
        return std::nullopt;
    return FieldComplaint{"Invalid Value", Buttons::OK, Icon::None};
}

std::optional<FieldComplaint> newScheduleCode(const std::string& text) {
    return fillIn(text, "Please fill schedule code");
}

std::optional<FieldComplaint> newScheduleDescription(const std::string& text) {
    return fillIn(text, "Please fill description");
}

}  // namespace console::ScheduleFieldChecks
