#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace dbcreate {

// SIGTERM, SIGINT and SIGHUP (a closed terminal) while a run works: the tool
// the run started is killed and waited for, the files the run made under
// temporary names are removed, and the program then ends by the signal, as it
// would have without the run. Outside a run the signals keep their usual
// effect. One object per run.
class StopSignals {
public:
    // How long an interrupted tool may take to cancel its statement and end.
    // A server that does not answer holds psql for good; what psql leaves
    // running there ends with the drop of the run's database.
    static constexpr int kInterruptGraceMilliseconds = 3000;

    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The tool the run has started; 0 once it has ended. A tool that is
    // interrupted first (psql) is given SIGINT and a few seconds to cancel
    // its statement on the server before it is killed.
    static void watchChild(pid_t child, bool interruptFirst = false);
    // Ends a tool as a stop signal does: interrupted first where asked, then
    // killed. Safe in a signal handler; the tool is waited for.
    static void endChild(pid_t child, bool interruptFirst);
    // Files to remove if the run is stopped, until forgotten (at most four).
    static void removeOnStop(const std::vector<std::string>& paths);
    static void forgetRemoval();
    // What a started tool does first: takes the signals as a new program has
    // them, not as held here, and gets `onParentDeath` when this program ends
    // however (killed outright too). Safe between fork and exec.
    static void releaseInChild(pid_t parent, int onParentDeath);
    // A stop signal came while the signals were held in this thread; it acts
    // when the hold ends.
    static bool stopPending();

    // Holds the signals back in this thread while it lives: a change that
    // must not be cut off halfway, or the start of a tool until it is watched.
    // A signal that came meanwhile acts when the hold ends.
    class Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        sigset_t m_before;
    };

private:
    struct sigaction m_before[3];
};

}  // namespace dbcreate
