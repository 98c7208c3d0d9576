/*
 * Turns stored schedule codes into the texts that the detail frame and the editor show, and turns
 * the editor's choices back into codes. Recurrence codes 1 and 5 are fixed options. A custom
 * choice is stored as the negated sum of kDayWeights, so a custom Sunday-only schedule (-1) cannot
 * be mistaken for Everyday (1).
 */
#include "console/schedules/ScheduleTexts.h"

#include <cstdio>
#include <cstdlib>

#include "console/schedules/ScheduleEngine.h"

namespace console::ScheduleTexts {

std::string RecurrenceText(std::int32_t rtyp) {
    if (rtyp == kRecursEveryday)
        return "Recurs Everyday";
    if (rtyp == kRecursOnWeekdays)
        return "Recurs on Weekday";
    if (rtyp == 0)
        return "No Recurrence";
    // A custom code is read by its absolute value: -10 gives 10 = 2 + 8, so the text is "Recurs on
    // Monday, Wednesday".
    const std::int32_t mask = std::abs(rtyp);
    std::string days;
    for (int day = 0; day < 7; ++day)
        if (mask & kDayWeights[day])
            days += (days.empty() ? "" : ", ") + std::string(kDayNames[day]);
    return "Recurs on " + days;
}

std::string timeText(const automation::DateTime& timeOfDay) {
    const int seconds = timeOfDay.secondsOfDay();
    const int hour = seconds / 3600;
    const int minute = seconds / 60 % 60;
    // 13:05 is 47,100 seconds, giving hour 13, minute 5 and hour12 1, so the text is "01:05 PM".
    // Hour 0 shows as 12 AM.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d %s", hour12, minute, hour < 12 ? "AM" : "PM");
    return text;
}

std::string methodSentence(bool changedData) {
    return changedData ? "with Changed Data sync " : "with Full Table sync ";
}

std::string intervalText(std::int32_t rint, std::int16_t rinu) {
    return std::to_string(rint) + "  " + UnitText(rinu);
}

std::string MethodText(std::int32_t code) { return code == 1 ? "Changed Data" : "Full Table"; }

std::int32_t MethodCode(const std::string& text) { return text == "Changed Data" ? 1 : 0; }

std::string UnitText(std::int32_t code) { return code == 2 ? "Hours" : "Minutes"; }

std::int16_t UnitCode(const std::string& text) { return text == "Hours" ? 2 : 1; }

}  // namespace console::ScheduleTexts

namespace console::ScheduleTexts {

std::int16_t recurrenceCode(Recurrence option, const bool (&days)[7]) {
    switch (option) {
    case Recurrence::Everyday: return kRecursEveryday;
    case Recurrence::Weekdays: return kRecursOnWeekdays;
    case Recurrence::None: return 0;
    case Recurrence::Custom: break;
    }
    std::int16_t mask = 0;
    for (int day = 0; day < 7; ++day)
        if (days[day])
            mask = static_cast<std::int16_t>(mask + kDayWeights[day]);
    // When no day is checked the result is 0, the code of No Recurrence.
    return static_cast<std::int16_t>(-mask);
}

Recurrence recurrenceOf(std::int16_t rtyp) {
    if (rtyp == kRecursEveryday)
        return Recurrence::Everyday;
    if (rtyp == kRecursOnWeekdays)
        return Recurrence::Weekdays;
    return Recurrence::Custom;
}

void daysOf(std::int16_t rtyp, bool (&days)[7]) {
    // 127 is the sum of all seven weights and 62 is that of Monday to Friday (2+4+8+16+32), so the
    // fixed codes tick their days just as a mask would.
    const int mask = rtyp == kRecursEveryday ? 127 : rtyp == kRecursOnWeekdays ? 62 : std::abs(rtyp);
    for (int day = 0; day < 7; ++day)
        days[day] = (mask & kDayWeights[day]) != 0;
}

}  // namespace console::ScheduleTexts
