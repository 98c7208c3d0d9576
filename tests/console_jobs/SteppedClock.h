#pragma once

#include "common/automation/DateTime.h"
#include "console/schedules/ConsoleClock.h"

namespace consolejobs {

// Makes ConsoleClock answer `now` while it lives; tests move it by hand.
struct SteppedClock {
    SteppedClock() { console::ConsoleClock::setSource([this] { return now; }); }
    ~SteppedClock() { console::ConsoleClock::setSource({}); }
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

    automation::DateTime now = automation::DateTime::fromParts(2026, 12, 14, 12, 0);
};

}  // namespace consolejobs
