#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/config/AtomicFile.h"
#include "common/config/ConfigData.h"

namespace config {

// The texts the programs show for a configuration file they cannot use.
inline constexpr std::string_view kWriteErrorMessage = "Error in writing to configuration file";
inline constexpr std::string_view kReadErrorMessage = "Configuration file could not be located.";

struct ConfigLine {
    std::string key;
    std::string value;
};

// Reads a configuration file into `data`. Empty lines (blanks only) are
// skipped; the key is the text before the first "=", lower-cased but not
// trimmed; the value the rest, trimmed of blanks (tabs stay); unknown keys are
// ignored; a later line of the same key wins; the password is unscrambled.
// Defaults are not applied first, so a key the file lacks keeps its value.
// An empty path sets the defaults and succeeds. A missing or unreadable file,
// one that is not a regular file or is larger than 1 MiB, or a line without
// "=" gives False; the lines read before it stay set.
// `reason`, when given, receives why the read failed (for logs only).
bool ReadConfigFile(const std::string& path, ConfigData& data, std::string* reason = nullptr);

// One of the six values of the console's own window state, which the
// selector writes empty.
bool isConsoleStateKey(std::string_view key);

// The 17 lines as the console writes them: table order, password scrambled.
std::vector<ConfigLine> consoleConfigLines(const ConfigData& data);

// The 17 lines as the configuration selector writes them: `savepass` before
// `password`, the password only when `savepass` is 1, and the six values of the
// console's own window state empty, so the console starts with its defaults.
std::vector<ConfigLine> selectorConfigLines(const ConfigData& data);

// The file content: key "=" value, each line ended by CR LF.
std::string configFileText(const std::vector<ConfigLine>& lines);

enum class SaveTarget {
    ExistingFile,   // the file must exist already (the file in use)
    NewOrReplace,   // a file name just chosen: created, or replaced when it exists
};

// Writes the lines as the whole new file through writeFileAtomically: through
// a symbolic link to the file it names, refusing a file this user may not
// write, keeping a replaced file's permissions and owner; a new file is
// readable by its owner only (it holds the scrambled password). Refuses, and
// leaves the old file as it was, when a value would not read back: a line
// break or NUL in any value, or a scrambled password that begins or ends with
// a blank. On failure the caller shows kWriteErrorMessage; `reason` says why
// for a log.
// With `expected`, only over that version of the file (writeFileAtomically).
WriteResult writeConfigLines(const std::string& path, const std::vector<ConfigLine>& lines, SaveTarget target,
                             const std::optional<FileVersion>& expected = std::nullopt);

// The console's save: consoleConfigLines written through writeConfigLines.
WriteResult SaveConfiguration(const std::string& path, const ConfigData& data,
                              SaveTarget target = SaveTarget::ExistingFile);

}  // namespace config
