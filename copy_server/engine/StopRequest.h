#pragma once

#include <cstdint>

namespace copyengine {

// SIGTERM, SIGINT or SIGHUP while a copy holds its table (from just before it
// takes the table's in-use flag) does not end the program on the spot:
// the copy stops at its next step and fails as any failed copy does (its
// writes rolled back, the table's in-use flag released), and the program then
// ends by the signal. Outside a copy the signal keeps its usual effect. The
// handler only notes the signal; the work is done on the copy's own path.
namespace stoprequest {

inline constexpr std::int32_t kStopped = 2090;

void install();
// From before a copy takes its table's in-use flag...
void enterCopy();
// ...to when it has released it; ends the program by the signal if one came.
void leaveCopy();
// Raises error kStopped when the signal came during the copy.
void raiseIfRequested();

}  // namespace stoprequest
}  // namespace copyengine
