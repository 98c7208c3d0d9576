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

// A stop signal came (see StopSignalWatch): the main window, if open, ends as
// a close does without its questions; the login form needs nothing kept.
void endWindowsOnStopSignal(int signal);

}  // namespace console
