/*
 * Lists, renames and deletes the configuration files of a folder, and starts the console with one
 * of them. listConfigFiles filters the folder's entries by name and type, reads each into an entry
 * without its password, and sorts them by name. renameConfigFile and removeConfigFile test the
 * paths with lstat, so links are handled as links. startConsole checks the program file, spawns
 * it, and leaves a detached thread to collect it when it exits.
 */
#include "config_selector/ConfigFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/config/ConfigData.h"
#include "common/config/ConfigFile.h"
#include "common/config/ConfigPath.h"
#include "config_selector/modGeneral.h"

namespace selector {

namespace fs = std::filesystem;

namespace {

// Folders and special files are never configurations; reading a pipe would
// block. A link that leads nowhere is listed, and shows as unreadable.
bool mayBeConfigFile(const fs::directory_entry& entry) {
    // The error_code overload keeps a failing status from throwing; a link whose target is gone
    // reports not_found.
    std::error_code error;
    const fs::file_status status = entry.status(error);
    return status.type() == fs::file_type::regular || status.type() == fs::file_type::not_found;
}

ConfigFileEntry entryOf(const fs::path& file) {
    config::ConfigData data;
    ConfigFileEntry entry;
    entry.name = file.filename().string();
    // On a failed read the entry still gets the values read before the fault, and the reason is
    // filled in.
    entry.readable = config::ReadConfigFile(file.string(), data, &entry.unreadableReason);
    entry.dsn = data.dsn;
    entry.database = data.database;
    entry.user = data.user;
    entry.huxbuscomponent = data.huxbuscomponent;
    entry.logdirectory = data.logdirectory;
    return entry;
}

}  // namespace

std::vector<ConfigFileEntry> listConfigFiles(const std::string& libFolder) {
    std::vector<ConfigFileEntry> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(libFolder)) {
        // The name test comes first, so the file status is fetched only for candidate names.
        if (config::IsConfigFile(entry.path().filename().string()) && mayBeConfigFile(entry))
            entries.push_back(entryOf(entry.path()));
    }
    // std::string comparison orders by bytes, so "B.vux" sorts before "a.vux".
    std::sort(entries.begin(), entries.end(),
              [](const ConfigFileEntry& a, const ConfigFileEntry& b) { return a.name < b.name; });
    return entries;
}

// Names are used as the bytes the folder gives, whatever their encoding.
RenameResult renameConfigFile(const std::string& oldPath, const std::string& newName, const std::string& libFolder) {
    if (const std::string reason = invalidFileNameReason(newName); !reason.empty())
        return {false, {}, reason};
    const std::string newPath = libFolder + "/" + config::AddConfigExtension(newName);
    struct stat status {};
    // lstat finds a link even when its target is gone, and the rename moves the link itself.
    if (::lstat(oldPath.c_str(), &status) != 0)
        return {false, {}, "File not found"};
    // Any entry at the new name, even a link that leads nowhere, blocks the rename.
    if (::lstat(newPath.c_str(), &status) == 0)
        return {false, {}, "File already exists"};
    // Refuses to replace a file that appeared meanwhile.
    if (::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) != 0)
        return {false, {}, errno == EEXIST ? "File already exists" : std::strerror(errno)};
    return {true, newPath, {}};
}

bool removeConfigFile(const std::string& path) {
    struct stat status {};
    // Under lstat a link to a folder is not a folder, so the link is unlinked and its target
    // stays.
    if (::lstat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode))
        return false;
    // Only regular files take the write test; links and other entries go straight to unlink.
    if (S_ISREG(status.st_mode) && !config::mayWriteFile(path))
        return false;
    return ::unlink(path.c_str()) == 0;
}

RunResult startConsole(const std::string& programFolder, const std::string& configPath) {
    const std::string program = programFolder + "/Ostrel";
    struct stat status {};
    // stat follows links, so a link to an executable program passes.
    if (::stat(program.c_str(), &status) != 0)
        return {false, 0, "File not found: " + program};
    if (!S_ISREG(status.st_mode) || ::access(program.c_str(), X_OK) != 0)
        return {false, 0, "Permission denied: " + program};
    // The path goes to the console as the bytes the folder gives.
    std::string arguments[] = {program, "/F", configPath};
    // The pointers refer into `arguments`, which lives until posix_spawn returns; the list must
    // end with nullptr.
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, hence strerror(error). The
    // null actions and attributes let the child inherit the current directory and open
    // descriptors.
    if (const int error = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ); error != 0)
        return {false, 0, std::strerror(error)};
    // The selector never waits for the console, but collects it when it ends.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return {true, pid, {}};
}

}  // namespace selector
