#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "common/config/ConfigUpdate.h"
#include "console/LoginProcedure.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;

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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void buildControls();
    void fitToContents();
    void setToolTips();
    void TSConfig_Click(int index);
    void ChkSavePass_Click();
    void setDatabaseLabel();
    void fillControls(const config::ConfigData& data);

    MainWindowLoader m_loadMainWindow;
    QTabBar* m_TSConfig = nullptr;
    QFrame* m_fraDBDetails = nullptr;
    QFrame* m_fraHux = nullptr;
    QFrame* m_fraDirectory = nullptr;
    QComboBox* m_ComboPlatform = nullptr;
    QLineEdit* m_txtdsn = nullptr;
    QLabel* m_Label2 = nullptr;
    QLineEdit* m_txtdatabase = nullptr;
    QLineEdit* m_txtUserName = nullptr;
    QLineEdit* m_txtPassword = nullptr;
    QCheckBox* m_ChkSavePass = nullptr;
    QCheckBox* m_ChkAutoLogin = nullptr;
    QLineEdit* m_txtconnection = nullptr;
    QLineEdit* m_txtlog = nullptr;
    QLineEdit* m_txtwebdirectory = nullptr;
    QLineEdit* m_txtMasterdataDirectory = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdCancel = nullptr;
};

}  // namespace console
