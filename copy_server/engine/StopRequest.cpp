#include "copy_server/engine/StopRequest.h"

#include <csignal>
#include <string>

#include "common/automation/Error.h"
#include "common/cli/EndBySignal.h"

namespace copyengine::stoprequest {

namespace {

// Read by the handler, so plain storage; g_requested holds the signal.
volatile sig_atomic_t g_inCopy = 0;
volatile sig_atomic_t g_requested = 0;

// What ends a program by default and what a user or a system sends to stop
// one: SIGTERM (kill, a shutdown), SIGINT (Ctrl+C), SIGHUP (its terminal gone).
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

const char* signalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "SIGTERM";
    }
}

void onTerm(int signal) {
    if (g_inCopy != 0) {
        if (g_requested == 0)
            g_requested = signal;
        return;
    }
    cli::endBySignal(signal);
}

}  // namespace

void install() {
    struct sigaction term {};
    term.sa_handler = onTerm;
    sigemptyset(&term.sa_mask);
    term.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals)
        ::sigaction(signal, &term, nullptr);
}

void enterCopy() { g_inCopy = 1; }

void leaveCopy() {
    g_inCopy = 0;
    if (g_requested != 0)
        cli::endBySignal(g_requested);
}

void raiseIfRequested() {
    if (g_inCopy != 0 && g_requested != 0)
        automation::raise(kStopped, "Fendrow",
                          std::string("The copy was stopped by ") + signalName(g_requested) +
                              "; none of its changes is kept");
}

}  // namespace copyengine::stoprequest
