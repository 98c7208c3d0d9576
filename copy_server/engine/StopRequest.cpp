#include "copy_server/engine/StopRequest.h"

#include <csignal>

#include "common/automation/Error.h"
#include "common/cli/EndBySignal.h"

namespace copyengine::stoprequest {

namespace {

// Read by the handler, so plain storage.
volatile sig_atomic_t g_inCopy = 0;
volatile sig_atomic_t g_requested = 0;

void onTerm(int signal) {
    if (g_inCopy != 0) {
        g_requested = 1;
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
    ::sigaction(SIGTERM, &term, nullptr);
}

void enterCopy() { g_inCopy = 1; }

void leaveCopy() {
    g_inCopy = 0;
    if (g_requested != 0)
        cli::endBySignal(SIGTERM);
}

void raiseIfRequested() {
    if (g_inCopy != 0 && g_requested != 0)
        automation::raise(kStopped, "Fendrow", "The copy was stopped by SIGTERM; none of its changes is kept");
}

}  // namespace copyengine::stoprequest
