#pragma once

#include <functional>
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
    // The tool cancels its statement on the server when interrupted (psql):
    // it is interrupted, not killed, when the run stops or Ordune dies.
    bool interruptToStop = false;
    // The tool may start no other process (psql: whatever a script tries, a
    // shell escape or pipe fails); where that cannot be made sure, it does not
    // run.
    bool noNewProcesses = false;
    // Names of the run's own, in the text sent before and after the file,
    // that no script uses. A line of the tool's error text that shows one is
    // the run's own: those lines give way to the one of `raisedTexts` (what
    // the run's own SQL raises) that one holds, or else to `internalFailure`,
    // said once, unless the script's lines say one of them already.
    std::vector<std::string> internalNames;
    std::string internalFailure;
    std::vector<std::string> raisedTexts;
    // Lines the tool writes for the run (markers free of quotes and
    // backslashes), each with the text the operator reads instead.
    std::vector<std::pair<std::string, std::string>> ownLineTexts;
    // Those of the lines above that tell the script ran outside the run's
    // transaction: what it did may have been committed.
    std::vector<std::string> committedOutsideLines;
    // A line the tool writes to standard error that begins with this is a
    // note for the run, no part of its error text; empty: none.
    std::string noteLinePrefix;
    // With a checkpoint: the tool writes this line to standard error once it
    // has run its input so far, and then reads the named pipe whose path
    // stands for kFinalInputPath in `inputAfter`. A line before the
    // checkpoint that matches `errorLinePattern`, where there is one (an
    // error the tool reported but went on after), leaves the pipe empty; else
    // it gets `inputFinal`.
    // Standard input ends after `inputAfter` either way, so a tool that never
    // reaches the checkpoint (its input ended inside a quote) still ends.
    static constexpr const char* kFinalInputPath = "%FINAL_INPUT%";
    // With a checkpoint: a text the tool reads from a file beside that pipe,
    // whose path stands for kStartInputPath in `arguments`; empty: none.
    static constexpr const char* kStartInputPath = "%START_INPUT%";
    std::string startText;
    std::string checkpointLine;
    std::string errorLinePattern;
    std::string inputFinal;
    // The tool's working folder; empty: this program's.
    std::string workingDirectory;
};

struct ToolResult {
    int exitCode = 0;
    // The tool's standard error, trimmed; the text sent after the file is cut
    // out where the tool quotes it (after an unclosed quote or comment).
    std::string errorText;
    bool reachedEnd = true;  // the tool wrote the end line last (when there is one)
    bool errorReported = false;  // an error line came before the checkpoint
    bool committedOutside = false;  // one of the command's committedOutsideLines came
    std::string note;  // the rest of the first note line, if one came
};

// Finds the tool on PATH, starts it, waits for it to end and collects what it
// wrote to standard error. While it runs, a stop signal ends it (StopSignals);
// it also ends when this program dies.
class ToolRunner {
public:
    // Asked again and again while the tool runs; false stops the tool and
    // throws RunStopped.
    using KeepWaiting = std::function<bool()>;

    // Raises error 999 "Could not locate the tool '<tool>')" when the tool is
    // not on PATH, and an error when it cannot be started or crashes.
    static ToolResult run(const ToolCommand& command, const KeepWaiting& keepWaiting = {});
    static std::string locate(const std::string& tool);
};

}  // namespace dbcreate
