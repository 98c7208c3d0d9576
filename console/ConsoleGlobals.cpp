/*
 * A function-local static holds the shared values, built on the first call to globals().
 */
#include "console/ConsoleGlobals.h"

namespace console {

ConsoleGlobals& globals() {
    static ConsoleGlobals values;
    return values;
}

}  // namespace console
