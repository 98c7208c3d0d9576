#pragma once

#include <QDialog>
#include <string>

#include "common/config/ConfigData.h"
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
    Selection& m_selection;
    SelectorFolders m_folders;
    widgets::ConfigPanel* m_panel = nullptr;
    config::ConfigData m_loaded;
};

}  // namespace selector
