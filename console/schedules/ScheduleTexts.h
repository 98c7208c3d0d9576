#pragma once

#include <cstdint>
#include <string>

#include "common/automation/DateTime.h"

namespace console {

// The texts and codes of schedules as the detail frame and the editor show them.
namespace ScheduleTexts {

// "Recurs Everyday", "Recurs on Weekday", "No Recurrence" or "Recurs on " + day names.
std::string RecurrenceText(std::int32_t rtyp);
// A time of day as "hh:mm AM" / "hh:mm PM" (12-hour clock, two digits each).
std::string timeText(const automation::DateTime& timeOfDay);
// "with Changed Data sync " or "with Full Table sync ".
std::string methodSentence(bool changedData);
// "30  Minutes", "2  Hours": the number, a blank, another blank and the unit.
std::string intervalText(std::int32_t rint, std::int16_t rinu);

std::string MethodText(std::int32_t code);
std::int32_t MethodCode(const std::string& text);
std::string UnitText(std::int32_t code);
std::int16_t UnitCode(const std::string& text);

// Day weights of a custom recurrence, index 0 Monday .. 6 Sunday.
inline constexpr std::int16_t kDayWeights[7] = {2, 4, 8, 16, 32, 64, 1};
inline constexpr const char* kDayNames[7] = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                             "Friday", "Saturday", "Sunday"};

}  // namespace ScheduleTexts

}  // namespace console

namespace console::ScheduleTexts {

// The recurrence options of the editor.
enum class Recurrence { None, Everyday, Weekdays, Custom };

// The code to store: 1, 5, or minus the sum of the checked days' weights.
std::int16_t recurrenceCode(Recurrence option, const bool (&days)[7]);
// The option a stored code shows.
Recurrence recurrenceOf(std::int16_t rtyp);
// The days of a code: all for 1, Monday to Friday for 5, else the mask.
void daysOf(std::int16_t rtyp, bool (&days)[7]);

}  // namespace console::ScheduleTexts
