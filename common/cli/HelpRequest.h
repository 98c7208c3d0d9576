#pragma once

#include <cstdlib>
#include <string_view>

namespace cli {

// The one argument by which every program of the system is asked for its
// usage; read from argv before anything else starts, so that no display,
// bus or file is needed to answer it.
inline bool isHelpRequest(int argc, char** argv) {
    if (argc != 2)
        return false;
    const std::string_view argument(argv[1]);
    return argument == "--help" || argument == "-h" || argument == "-?" || argument == "/?";
}

// True when a windowed program would find no display to open: the window
// system would then abort the program with its own message instead of a
// usage.
inline bool noDisplayToOpen() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return false;
    }
    return true;
}

}  // namespace cli
