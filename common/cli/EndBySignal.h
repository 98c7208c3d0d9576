#pragma once

#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace cli {

// Ends the process by `signal` as if it had no handler, so that whoever
// started it sees the signal that stopped it: the usual action put back, the
// signal let through on this thread and raised again. Async-signal-safe.
[[noreturn]] inline void endBySignal(int signal) {
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    ::sigaction(signal, &usual, nullptr);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    ::raise(signal);
    // A signal whose usual action is not the end (none of the stop signals).
    ::_exit(128 + signal);
}

}  // namespace cli
