#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dbcreate {

// One start of an engine's command-line tool: an argument list (no shell),
// variables added to the child's environment only, and optionally a file as
// its standard input, with texts sent before and after it.
struct ToolCommand {
    std::string tool;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string standardInputFile;
    std::string inputBefore;
    std::string inputAfter;
    // A line the tool writes last, to standard output, only when it has run
    // its input to the end; empty: not asked for.
    std::string endLine;
};

struct ToolResult {
    int exitCode = 0;
    std::string errorText;  // the tool's standard error, trimmed
    bool reachedEnd = true;  // the tool wrote the end line last (when there is one)
};

// Finds the tool on PATH, starts it, waits for it to end and collects what it
// wrote to standard error. While it runs, a stop signal ends it (StopSignals).
class ToolRunner {
public:
    // Raises error 999 "Could not locate the tool '<tool>')" when the tool is
    // not on PATH, and an error when it cannot be started or crashes.
    static ToolResult run(const ToolCommand& command);
    static std::string locate(const std::string& tool);
};

}  // namespace dbcreate
