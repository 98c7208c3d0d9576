#pragma once

#include <functional>

#include "common/automation/DateTime.h"

namespace console {

// The one source of "now" for the schedule engine and the serial queue, so a
// test can move time tick by tick.
class ConsoleClock {
public:
    using Source = std::function<automation::DateTime()>;

    static automation::DateTime now();
    // An empty source puts the system clock back.
    static void setSource(Source source);
};

}  // namespace console
