#include "config_selector/ConfigFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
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
    std::error_code error;
    const fs::file_status status = entry.status(error);
    return status.type() == fs::file_type::regular || status.type() == fs::file_type::not_found;
}

ConfigFileEntry entryOf(const fs::path& file) {
    config::ConfigData data;
    ConfigFileEntry entry;
    entry.name = file.filename().string();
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
        if (config::IsConfigFile(entry.path().filename().string()) && mayBeConfigFile(entry))
            entries.push_back(entryOf(entry.path()));
    }
    std::sort(entries.begin(), entries.end(),
              [](const ConfigFileEntry& a, const ConfigFileEntry& b) { return a.name < b.name; });
    return entries;
}

RenameResult renameConfigFile(const std::string& oldPath, const std::string& newName, const std::string& libFolder) {
    if (const std::string reason = invalidFileNameReason(newName); !reason.empty())
        return {false, {}, reason};
    const std::string newPath = libFolder + "/" + config::AddConfigExtension(newName);
    if (!QFileInfo::exists(QString::fromStdString(oldPath)))
        return {false, {}, "File not found"};
    if (QFileInfo::exists(QString::fromStdString(newPath)) || QFileInfo(QString::fromStdString(newPath)).isSymLink())
        return {false, {}, "File already exists"};
    // QFile refuses to replace a file that appeared meanwhile.
    QFile file(QString::fromStdString(oldPath));
    if (!file.rename(QString::fromStdString(newPath)))
        return {false, {}, file.errorString().toStdString()};
    return {true, newPath, {}};
}

bool removeConfigFile(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode))
        return false;
    if (S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0)
        return false;
    return ::unlink(path.c_str()) == 0;
}

RunResult startConsole(const std::string& programFolder, const std::string& configPath) {
    const QString program = QString::fromStdString(programFolder + "/Ostrel");
    const QFileInfo info(program);
    if (!info.exists())
        return {false, 0, "File not found: " + program.toStdString()};
    if (!info.isFile() || !info.isExecutable())
        return {false, 0, "Permission denied: " + program.toStdString()};
    QProcess process;
    process.setProgram(program);
    process.setArguments({"/F", QString::fromStdString(configPath)});
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return {false, 0, process.errorString().toStdString()};
    return {true, pid, {}};
}

}  // namespace selector
