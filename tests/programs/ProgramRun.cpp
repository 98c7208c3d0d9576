/*
 * Starts a program as a child process with a chosen argument list, working folder and environment,
 * waits for it to end, and returns its exit status with what it wrote to standard output and
 * standard error. runProgram builds the environment with environmentOf and turns the argument and
 * environment strings into null-terminated pointer arrays with pointersTo. Both string vectors
 * must outlive the spawn. The child's output streams go to files that readFile loads; the files
 * are then removed. placeProgram puts a program into a folder as a hard link, or as a copy where
 * linking fails.
 */
#include "tests/programs/ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace programtest {

namespace {

std::vector<std::string> environmentOf(const std::vector<std::string>& removed,
                                       const std::map<std::string, std::string>& added) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        // An entry without '=' makes find return npos, so the whole entry becomes the name.
        const std::string name = text.substr(0, text.find('='));
        // A variable in `added` is dropped here and appended below with its new value, so it
        // appears once: environ {"A=0","B=2"} with added {A:1} gives {"B=2","A=1"}.
        bool drop = added.count(name) > 0;
        for (const std::string& gone : removed)
            drop = drop || gone == name;
        if (!drop)
            result.push_back(text);
    }
    for (const auto& [name, value] : added)
        result.push_back(name + "=" + value);
    return result;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    // The pointers point into the strings' own buffers, so `texts` must not be resized or
    // destroyed while they are used.
    for (std::string& text : texts)
        pointers.push_back(text.data());
    // Argument and environment arrays for spawning must end in a null pointer.
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& folder, const std::vector<std::string>& removed,
                      const std::map<std::string, std::string>& added) {
    // The program's output goes to files beside the test's folder, not into it.
    const std::filesystem::path outFile = folder.string() + ".out";
    // A folder "/tmp/x/run" gives "/tmp/x/run.out" and "/tmp/x/run.err".
    const std::filesystem::path errFile = folder.string() + ".err";
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = environmentOf(removed, added);
    std::vector<char*> argvPointers = pointersTo(argv);
    std::vector<char*> envPointers = pointersTo(envp);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so a program that reads input sees end of file instead
    // of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in order, so the output files are opened before the change of folder;
    // relative paths resolve against the caller's working folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    // posix_spawn does no PATH search, so `program` must be a path to the file.
    const int failed = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number rather than setting errno.
    if (failed != 0)
        throw std::runtime_error("cannot start " + program.string());
    int status = 0;
    // A wait interrupted by a signal is retried; any other failure leaves status at 0.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ProgramRun run;
    // Only a normal exit gives an exit code; a program ended by a signal reports -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return run;
}

std::filesystem::path placeProgram(const std::filesystem::path& program, const std::filesystem::path& folder) {
    const std::filesystem::path placed = folder / program.filename();
    std::error_code error;
    // Linking fails across file systems or when `placed` already exists; copy_file then throws if
    // it also fails.
    std::filesystem::create_hard_link(program, placed, error);
    if (error)
        std::filesystem::copy_file(program, placed);
    return placed;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string.
    text << file.rdbuf();
    return text.str();
}

}  // namespace programtest
