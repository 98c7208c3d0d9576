#pragma once

#include <QtGlobal>
#include <string>
#include <vector>

namespace selector {

// One configuration file of the lib folder as the list shows it.
struct ConfigFileEntry {
    std::string name;  // the file's name, with extension
    std::string dsn;
    std::string database;
    std::string user;
    std::string huxbuscomponent;
    std::string logdirectory;
    bool readable = true;
    std::string unreadableReason;  // why not, when it is not
};

// The configuration files in `libFolder`, sorted by name: every entry whose
// name IsConfigFile, apart from folders, pipes, sockets and devices. A file
// that cannot be read, or holds a line without "=", is listed as unreadable
// with the values read before the fault, and the listing goes on. Passwords
// are never kept. Throws std::filesystem::filesystem_error when the folder
// itself cannot be read.
std::vector<ConfigFileEntry> listConfigFiles(const std::string& libFolder);

struct RenameResult {
    bool ok = false;
    std::string newPath;      // on success
    std::string description;  // why not, for the operator
};

// Moves the file at `oldPath` to `newName` (".vux" added unless it has it) in
// `libFolder`. Never replaces an existing file and never leaves the folder.
RenameResult renameConfigFile(const std::string& oldPath, const std::string& newName, const std::string& libFolder);

// Deletes the file without forcing: a file this user may not write (the
// read-only mark, or another user's file it has no write access to) stays,
// the test a save makes too. True when it is gone.
bool removeConfigFile(const std::string& path);

struct RunResult {
    bool ok = false;
    qint64 pid = 0;
    std::string reason;  // why the start failed
};

// Starts the console "Ostrel" of `programFolder` with the arguments "/F" and
// the file's full path (its bytes as they are), in the current directory,
// without waiting for it.
RunResult startConsole(const std::string& programFolder, const std::string& configPath);

}  // namespace selector
