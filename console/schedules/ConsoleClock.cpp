/*
 * Holds one replaceable source of the current time in a function-local static, and falls back to
 * the system clock while that source is empty.
 */
#include "console/schedules/ConsoleClock.h"

namespace console {

namespace {

ConsoleClock::Source& source() {
    static ConsoleClock::Source current;
    return current;
}

}  // namespace

automation::DateTime ConsoleClock::now() { return source() ? source()() : automation::DateTime::now(); }

void ConsoleClock::setSource(Source newSource) { source() = std::move(newSource); }

}  // namespace console
