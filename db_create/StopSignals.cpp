#include "db_create/StopSignals.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/cli/EndBySignal.h"

namespace dbcreate {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kMaxRemovals = 4;

// Read by the handler, so plain storage: no allocation, no locks.
volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_interruptFirst = 0;
volatile sig_atomic_t g_removals = 0;
// A hold in the run's thread keeps the signals back there; another thread
// that takes one meanwhile leaves it for the hold's end.
volatile sig_atomic_t g_holds = 0;
volatile sig_atomic_t g_deferred = 0;
char g_removal[kMaxRemovals][PATH_MAX];

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals)
        sigaddset(&set, signal);
    return set;
}

// Only async-signal-safe calls from here on.
void onStopSignal(int signal) {
    if (g_holds > 0) {
        g_deferred = signal;
        return;
    }
    const pid_t child = g_child;
    if (child > 0)
        StopSignals::endChild(child, g_interruptFirst != 0);
    for (int i = 0; i < g_removals; ++i)
        ::unlink(g_removal[i]);
    cli::endBySignal(signal);
}

}  // namespace

StopSignals::StopSignals() {
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    // Each signal ends the program; none comes back into the handler meanwhile.
    stop.sa_mask = stopSignalSet();
    stop.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &stop, &m_before[i]);
}

StopSignals::~StopSignals() {
    forgetRemoval();
    watchChild(0);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &m_before[i], nullptr);
}

void StopSignals::watchChild(pid_t child, bool interruptFirst) {
    g_child = 0;
    g_interruptFirst = interruptFirst ? 1 : 0;
    g_child = child;
}

// Only async-signal-safe calls: it runs in the handler too.
void StopSignals::endChild(pid_t child, bool interruptFirst) {
    bool ended = false;
    if (interruptFirst && ::kill(child, SIGINT) == 0) {
        const struct timespec step {0, 10 * 1000 * 1000};
        for (int waited = 0; waited < kInterruptGraceMilliseconds && !ended; waited += 10) {
            const pid_t done = ::waitpid(child, nullptr, __WALL | WNOHANG);
            ended = done == child || (done < 0 && errno == ECHILD);
            if (!ended)
                ::nanosleep(&step, nullptr);
        }
    }
    if (ended)
        return;
    ::kill(child, SIGKILL);
    // Waited for, so it writes no more into what is removed next.
    while (::waitpid(child, nullptr, __WALL) < 0 && errno == EINTR) {
    }
}

void StopSignals::removeOnStop(const std::vector<std::string>& paths) {
    const Hold hold;
    g_removals = 0;
    int count = 0;
    for (const std::string& path : paths) {
        if (count == kMaxRemovals || path.size() >= PATH_MAX)
            continue;
        std::memcpy(g_removal[count], path.c_str(), path.size() + 1);
        ++count;
    }
    g_removals = count;
}

void StopSignals::forgetRemoval() { g_removals = 0; }

void StopSignals::releaseInChild(pid_t parent, int onParentDeath) {
    ::prctl(PR_SET_PDEATHSIG, onParentDeath);
    // The parent may have ended before the line above; the tool has not begun.
    if (::getppid() != parent)
        ::raise(SIGKILL);
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &usual, nullptr);
    const sigset_t set = stopSignalSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool StopSignals::stopPending() {
    if (g_deferred != 0)
        return true;
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    for (int signal : kSignals) {
        if (sigismember(&pending, signal) == 1)
            return true;
    }
    return false;
}

StopSignals::Hold::Hold() {
    const sigset_t set = stopSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &m_before);
    g_holds = g_holds + 1;
}

StopSignals::Hold::~Hold() {
    g_holds = g_holds - 1;
    // One held back in this thread acts now; one another thread left, next.
    ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
    if (g_holds == 0 && g_deferred != 0)
        ::raise(g_deferred);
}

}  // namespace dbcreate
