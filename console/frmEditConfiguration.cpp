#include "console/frmEditConfiguration.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "common/config/ConfigFile.h"
#include "common/widgets/ConfigPanel.h"
#include "common/widgets/WindowPlacement.h"
#include "console/ConsoleGlobals.h"
#include "console/ConsoleLayout.h"
#include "console/MessageBoxes.h"
#include "console/WaitingForDatabase.h"

namespace console {

frmEditConfiguration::frmEditConfiguration(MainWindowLoader loadMainWindow, QWidget* parent)
    : QWidget(parent), m_loadMainWindow(std::move(loadMainWindow)) {
    setObjectName("frmEditConfiguration");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Login - Pellora Service Synchronizer ");
    buildControls();
    // OK may wait for another writer: the operator sees it and Esc ends it.
    WaitingForDatabase::showWhileTheOperatorWaits();
    Form_Load();
}

void frmEditConfiguration::buildControls() {
    auto* layout = new QVBoxLayout(this);
    m_panel = new widgets::ConfigPanel(
        {QString("The Data Source Name that is defined to connect ") + "to Pellora Service Synchronizer (target) server",
         QString("The database platform Pellora Service Synchronizer is using : Microsoft SQL Server ") + "or Oracle " +
             "database, for the DSN",
         QString("The Pellora Service Synchronizer (target) database, if it ") +
             "is different from that defined as default " + "database for the DSN.",
         QString("The user name (login) to connect to the ") + "Pellora Service Synchronizer (target) database"},
        this);
    layout->addWidget(m_panel);
    connect(m_panel->cmdOK(), &QPushButton::clicked, this, &frmEditConfiguration::cmdOK_Click);
    connect(m_panel->cmdCancel(), &QPushButton::clicked, this, &frmEditConfiguration::cmdCancel_Click);
}

// Esc cancels as Cancel does; while OK waits for the database, the wait takes
// it. Enter presses the button that has the focus, else OK, as in a dialog:
// the form is a window of its own, where a default button alone takes no key.
void frmEditConfiguration::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cmdCancel_Click();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        (focused ? focused : m_panel->cmdOK())->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmEditConfiguration::Form_Load() {
    m_panel->setLogDirectory(globals().LogFolder);
    LoadConfiguration(globals().ConfigPath);
    m_panel->SetDatabaseLabel();
    // The height of the tallest page (the database page, shown now).
    widgets::fitFixedForm(this, 6000 / kTwipsPerPixel);
}

void frmEditConfiguration::fillControls(const config::ConfigData& data) {
    for (const config::ConfigKey& key : config::kConfigKeys)
        m_panel->showValue(key.name, data.*key.member);
    // The login form ticks Auto Login only while Save Password allows it.
    QCheckBox* autoLogin = m_panel->ChkAutoLogin();
    autoLogin->setChecked(autoLogin->isEnabled() && widgets::roundedNumber(data.autologin) == 1);
}

bool frmEditConfiguration::LoadConfiguration(const std::string& ConfigFilePath) {
    config::ConfigData& data = globals().Config;
    if (ConfigFilePath.empty()) {
        data.SetDefaultConfig();
        return false;
    }
    // A log directory the file leaves out keeps the preset of the log box.
    data.logdirectory = m_panel->values().logDirectory;
    const bool read = config::ReadConfigFile(ConfigFilePath, data);
    fillControls(data);
    if (!read)
        MsgBox("Error in configuration file");
    return read;
}

config::LoginFormValues frmEditConfiguration::formValues() const { return m_panel->values(); }

void frmEditConfiguration::cmdOK_Click() {
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool loggedIn = LoginWithFormValues(formValues(), m_loadMainWindow);
    QApplication::restoreOverrideCursor();
    if (loggedIn) {
        close();
        return;
    }
    setEnabled(true);
}

void frmEditConfiguration::cmdCancel_Click() { close(); }

}  // namespace console
