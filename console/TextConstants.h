#pragma once

namespace console {

// The line break inside message texts and box contents.
inline constexpr const char* kNewLine = "\n";

}  // namespace console
