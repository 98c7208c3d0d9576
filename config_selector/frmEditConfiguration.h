#pragma once

#include <QDialog>
#include <map>
#include <optional>
#include <vector>
#include <string>

#include "common/config/ConfigData.h"
#include "common/config/ConfigFile.h"
#include "config_selector/EditorValues.h"
#include "config_selector/Selection.h"

namespace widgets {
class ConfigPanel;
}

namespace selector {

// The selector's editor of one configuration file, or of a new one when the
// selection has no path. "OK" writes the file when a value changed.
class frmEditConfiguration : public QDialog {
    Q_OBJECT
public:
    frmEditConfiguration(Selection& selection, const SelectorFolders& folders, QWidget* parent = nullptr);

    // Shows the keys the file holds; the others keep the window's initial
    // values. False (after "Error in configuration file") when the file cannot
    // be read whole; what was read before the fault stays shown.
    bool LoadConfiguration(const std::string& ConfigFilePath);
    // Writes the 17 lines the selector writes. An empty path asks for a new
    // file name and is set to the new file's path on success.
    bool SaveConfiguration(std::string& ConfigFilePath);
    // True when a control differs from what the window showed after loading.
    bool ConfigDataChanged() const;

    void cmdOK_Click();

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class OtherChangeAnswer { Overwrite, Reload, KeepEditing };
    // The file on disk is no longer the one loaded: another program (or a
    // second selector) wrote it. Asks what to do, showing what it changed.
    OtherChangeAnswer askAboutOtherChange(const LoadedConfiguration& now, const std::string& bytes);
    // The file is gone since it was opened: true when the operator wants it made again.
    bool askToSaveRemovedFile();
    // Keeps for the save what the other program changed outside the
    // window's fields; the keys it kept.
    std::vector<std::string> keepOtherProgramsOutsideChanges(const LoadedConfiguration& now, const std::string& bytes);
    std::vector<config::ConfigLine> withOtherProgramsKept(std::vector<config::ConfigLine> lines) const;
    // Takes the other program's version into the window, keeping every value
    // changed here; it becomes the version the window was loaded from.
    void reloadKeepingEdits(const LoadedConfiguration& now, const std::string& bytes);
    void showLoaded(const LoadedConfiguration& loaded);

    Selection& m_selection;
    SelectorFolders m_folders;
    widgets::ConfigPanel* m_panel = nullptr;
    config::ConfigData m_loaded;
    // The file as it was read (bytes and values): what "changed on disk"
    // compares with. None for a new configuration or a file not read.
    std::optional<std::string> m_loadedBytes;
    LoadedConfiguration m_loadedFile;
    // Taken in by a reload, written by the save: console state by key, and
    // whole lines of other keys.
    std::map<std::string, std::string> m_keptConsoleState;
    std::vector<std::string> m_keptOtherLines;
    // The version the save may replace (none: any), and whether the last
    // save found another one.
    std::optional<config::FileVersion> m_expectedVersion;
    bool m_changedMeanwhile = false;
    static constexpr int kSaveRounds = 20;
};

}  // namespace selector
