#pragma once

#include <functional>

#include "common/automation/Error.h"

// The number of the Error an action raises, or 0 when it raises none.
inline int errorNumberOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const automation::Error& error) {
        return error.number();
    }
    return 0;
}
