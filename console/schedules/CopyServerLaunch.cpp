/*
 * Starts a copy server with posix_spawn. File actions redirect input to /dev/null, optionally send
 * standard error to a file, and change the directory, while attributes open a new session and
 * restore the default SIGPIPE handling. The wrapper classes destroy the spawn objects on every
 * return, and the first failing step's error number skips the remaining steps and becomes the
 * error text.
 */
#include "console/schedules/CopyServerLaunch.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

namespace console {

namespace {

// A null-terminated vector of C strings over `texts`, which must outlive it.
std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
    // exec-style argument and environment arrays must end with a null pointer, hence the extra
    // slot.
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

}  // namespace

std::int64_t CopyServerLaunch::start(std::string& error) const {
    SpawnActions actions;
    // Each later step runs only while failed is still 0, so the first error number is the one
    // reported.
    int failed = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!failed && !standardErrorFile.empty())
        failed = ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, standardErrorFile.c_str(),
                                                    O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // Last, so that the files above are named as the console sees them.
    if (!failed && !workingDirectory.empty())
        failed = ::posix_spawn_file_actions_addchdir_np(actions.get(), workingDirectory.c_str());

    SpawnAttributes attributes;
    // The bus library has the console ignore a broken pipe; the copy server
    // starts with the default, as every program does.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (!failed)
        failed = ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    if (!failed)
        failed = ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);

    // The program name as given becomes argv[0], followed by the arguments.
    std::vector<std::string> argumentTexts{program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = pointersTo(argumentTexts);
    const std::vector<char*> envp = pointersTo(environment);
    pid_t pid = 0;
    if (!failed) {
        // A name without a slash is searched for in PATH, as execvp does; a name with a slash is
        // used as it stands.
        const bool searchPath = program.find('/') == std::string::npos;
        failed = searchPath ? ::posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(),
                                             envp.data())
                            : ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(),
                                            envp.data());
    }
    if (failed) {
        // posix_spawn functions return the error number rather than setting errno, so strerror
        // takes failed.
        error = std::string("execv: ") + std::strerror(failed);
        return 0;
    }
    return pid;
}

}  // namespace console
