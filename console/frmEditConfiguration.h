#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "common/config/ConfigUpdate.h"
#include "console/LoginProcedure.h"

namespace widgets {
class ConfigPanel;
}

namespace console {

// The login window: the values of the configuration in use on three pages;
// OK logs in and opens the main window.
class frmEditConfiguration : public QWidget {
    Q_OBJECT
public:
    explicit frmEditConfiguration(MainWindowLoader loadMainWindow, QWidget* parent = nullptr);

    // Fills the controls and the configuration from a file; False (after
    // "Error in configuration file") when it cannot be read.
    bool LoadConfiguration(const std::string& ConfigFilePath);
    config::LoginFormValues formValues() const;

    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Form_Load();
    void buildControls();
    void fillControls(const config::ConfigData& data);

    MainWindowLoader m_loadMainWindow;
    widgets::ConfigPanel* m_panel = nullptr;
};

}  // namespace console
