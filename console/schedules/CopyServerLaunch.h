#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace console {

// How one copy server is started.
struct CopyServerLaunch {
    std::string program;
    std::vector<std::string> arguments;
    // Empty: the console's own.
    std::string workingDirectory;
    // Its whole environment, "NAME=value" each.
    std::vector<std::string> environment;
    // Where its standard error goes (made or emptied); empty: the console's own.
    std::string standardErrorFile;

    // Starts the program in a session of its own, as a daemon runs: no input
    // (/dev/null), its output where the console's goes, untouched by the
    // signals of the console's terminal, and living on when the console ends.
    // It is started without copying the console's memory, so a large console
    // does not pause for it. The console must reap it once it has ended.
    // Returns its process id, or 0 with `error` saying why it could not start.
    std::int64_t start(std::string& error) const;
};

}  // namespace console
