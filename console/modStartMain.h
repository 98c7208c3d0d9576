#pragma once

#include <string>
#include <vector>

namespace console {

// The console's start-up: command line, folders lib and log beside the
// program, splash, configuration file, auto-login or the login form. Returns
// true while a window is open, so the caller runs the event loop.
bool Main(const std::vector<std::string>& arguments, bool showSplash = true);

// Loads and shows the main window; the loader the login paths use.
bool loadMainWindow(std::string& failure);

}  // namespace console
