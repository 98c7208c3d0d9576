#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace console {

// SIGTERM, SIGINT and SIGHUP (a shutdown, a logout, a service stop, Ctrl+C, a
// closed terminal) reach the console through its event loop, on the UI
// thread, where the close path can run, instead of ending it where it stands.
// The handler only writes the signal's number into a pipe that the event loop
// watches. Further stop signals while the first is being answered change
// nothing, so a stop that arrives twice cannot cut the save short. One
// object, while the event loop runs.
class StopSignalWatch {
public:
    // `onStop` runs from the event loop with the signal that came.
    explicit StopSignalWatch(std::function<void(int signal)> onStop);
    ~StopSignalWatch();
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

    // Ends the program by `signal` with its usual effect, as if it had never
    // been caught: whoever started it sees it ended by that signal.
    // Async-signal-safe.
    [[noreturn]] static void endBy(int signal);
    // "SIGTERM", "SIGINT" or "SIGHUP".
    static std::string nameOf(int signal);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(int)> m_onStop;
    struct sigaction m_before[3] {};
};

}  // namespace console
