#include "console/StopSignalWatch.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "common/cli/EndBySignal.h"

namespace console {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Read by the handler, so plain storage: no allocation, no locks.
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_caught = 0;

// Only async-signal-safe calls from here on. A stop often comes twice: a
// Ctrl+C or a service manager signals the whole process group while a
// wrapper script passes the same stop on. The close already under way is
// let finish; SIGKILL remains for a console that hangs.
void onStopSignal(int signal) {
    if (g_caught != 0)
        return;
    g_caught = signal;
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal for the event loop.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = savedErrno;
}

}  // namespace

StopSignalWatch::StopSignalWatch(std::function<void(int)> onStop) : m_onStop(std::move(onStop)) {
    // Not inherited by the copy servers the console starts.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        unsigned char number = 0;
        if (::read(g_pipe[0], &number, 1) != 1)
            return;
        m_notifier->setEnabled(false);
        if (m_onStop)
            m_onStop(number);
    });
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &stop, &m_before[i]);
}

StopSignalWatch::~StopSignalWatch() {
    if (!m_notifier)
        return;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &m_before[i], nullptr);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_caught = 0;
}

// Async-signal-safe, for a caller that may run in a handler.
void StopSignalWatch::endBy(int signal) { cli::endBySignal(signal); }

std::string StopSignalWatch::nameOf(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
    }
}

}  // namespace console
