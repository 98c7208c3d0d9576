/*
 * Shows the selector's message boxes under one caption and turns a typed name into the full path
 * of a configuration file in the lib folder. The name is checked first. A name already in use goes
 * ahead only when the operator agrees to overwrite it.
 */
#include "config_selector/modGeneral.h"

#include <filesystem>

#include "common/automation/Variant.h"
#include "common/config/ConfigPath.h"

namespace selector {

Answer MsgBox(const std::string& text, Buttons buttons, Icon icon) {
    return widgets::messageBoxes().show(text, buttons, icon, kProgramTitle);
}

std::string invalidFileNameReason(std::string_view name) {
    if (automation::trimBlanks(name).empty())
        return "The file name is empty.";
    // Each byte is checked on its own, so bytes from 0x80 up pass; below 0x20 covers NUL and tab,
    // and 0x7F is DEL.
    for (const char c : name) {
        const auto code = static_cast<unsigned char>(c);
        if (c == '/')
            return "The file name may not contain \"/\".";
        if (code < 0x20 || code == 0x7F)
            return "The file name may not contain control characters.";
    }
    return {};
}

bool AskConfigFileName(std::string& path, const std::string& libFolder) {
    // Cleared first so that every false return leaves `path` empty.
    path.clear();
    const std::optional<std::string> answer = widgets::messageBoxes().input(
        "Enter File Name for Saving Configuration :", kProgramTitle, std::string(config::kDefaultConfigName));
    // An empty answer counts as a cancel, while a blanks-only answer goes on to be refused as
    // empty.
    if (!answer || answer->empty())
        return false;
    if (const std::string reason = invalidFileNameReason(*answer); !reason.empty()) {
        MsgBox(reason, Buttons::OK, Icon::Information);
        return false;
    }
    const std::string fullPath = libFolder + "/" + config::AddConfigExtension(*answer);
    // A link that leads nowhere is a name in use all the same: the save would
    // write through it.
    std::error_code error;
    // symlink_status does not follow a link, so a dangling link counts as an existing file; only
    // an explicit Yes lets the path through.
    if (std::filesystem::exists(std::filesystem::symlink_status(fullPath, error)) &&
        MsgBox("File Exists. Overwrite ?", Buttons::YesNo, Icon::None) != Answer::Yes)
        return false;
    path = fullPath;
    return true;
}

}  // namespace selector
