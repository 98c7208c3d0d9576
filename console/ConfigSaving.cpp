/*
 * Saves the console's configuration in use, globals().Config, to a file. An empty path first loops
 * over the name dialog. The data then goes to the common config writer. A failed write is logged
 * and shown to the operator.
 */
#include "console/ConfigSaving.h"

#include <filesystem>

#include "common/config/ConfigFile.h"
#include "common/config/ConfigPath.h"
#include "console/ConsoleGlobals.h"
#include "console/ConsoleLog.h"
#include "console/MessageBoxes.h"

namespace console {

// Any exception thrown while asking is treated as giving up (-1); only an explicit No to
// overwriting returns 1.
std::int16_t AskConfigFileName(std::string& path) {
    path.clear();
    try {
        const auto answer = messageBoxes().input("Enter File Name for Saving Configuration :",
                                                 "Service Synchronizer Configuration Editor",
                                                 std::string(config::kDefaultConfigName));
        if (!answer || answer->empty())
            return -1;
        const std::string fullPath = globals().LibFolder + "/" + config::AddConfigExtension(*answer);
        std::error_code ignored;
        if (std::filesystem::exists(fullPath, ignored) &&
            MsgBox("File Exists. Overwrite ?", Buttons::YesNo) == Answer::No)
            return 1;
        path = fullPath;
        return 0;
    } catch (...) {
        path.clear();
        return -1;
    }
}

bool SaveConfiguration(std::string& path) {
    config::SaveTarget target = config::SaveTarget::ExistingFile;
    if (path.empty()) {
        // Asks again while the operator declines to overwrite; 0 leaves `path` set and -1 leaves
        // it empty.
        while (AskConfigFileName(path) == 1) {
        }
        if (path.empty())
            return false;
        // A path the caller already had is saved as ExistingFile; a newly chosen one as
        // NewOrReplace, since it may name a file the operator agreed to overwrite.
        target = config::SaveTarget::NewOrReplace;
    }
    const config::WriteResult written = config::SaveConfiguration(path, globals().Config, target);
    if (!written) {
        // The writer's reason reaches only the trace log, which is written only while tracing is
        // on; the operator sees the fixed message.
        WriteToLog("SaveConfiguration: " + written.reason);
        MsgBox(std::string(config::kWriteErrorMessage));
        return false;
    }
    return true;
}

}  // namespace console
