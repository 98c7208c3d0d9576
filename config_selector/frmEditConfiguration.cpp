#include "config_selector/frmEditConfiguration.h"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/config/ConfigFile.h"
#include "common/widgets/ConfigPanel.h"
#include "common/widgets/WindowPlacement.h"
#include "config_selector/EditorValues.h"
#include "config_selector/modGeneral.h"

namespace selector {

namespace {

constexpr int kTwipsPerPixel = 15;

widgets::DatabaseToolTips databaseToolTips() {
    return {"The Data Source Name that is defined to connect to Pellora Service Scheduler database",
            "The database platform Pellora Service Scheduler is using : Microsoft SQL Server or Oracle database for "
            "the DSN",
            "The Pellora Service Scheduler database, if it is different from that defined as default database for the "
            "DSN. Field is not used in case of Oracle.",
            "The user name (login) to connect to the Pellora Service Scheduler database"};
}

}  // namespace

frmEditConfiguration::frmEditConfiguration(Selection& selection, const SelectorFolders& folders, QWidget* parent)
    : QDialog(parent), m_selection(selection), m_folders(folders) {
    setObjectName("frmEditConfiguration");
    setWindowTitle(QString::fromStdString("Configuration Editor (" + m_selection.name + ")"));
    auto* layout = new QVBoxLayout(this);
    m_panel = new widgets::ConfigPanel(databaseToolTips(), this);
    layout->addWidget(m_panel);
    connect(m_panel->cmdOK(), &QPushButton::clicked, this, &frmEditConfiguration::cmdOK_Click);
    connect(m_panel->cmdCancel(), &QPushButton::clicked, this, &QDialog::reject);

    m_panel->setLogDirectory(m_folders.log);
    LoadConfiguration(m_selection.path);
    m_panel->SetDatabaseLabel();
    widgets::fitFixedForm(this, 5600 / kTwipsPerPixel, parentWidget());
}

bool frmEditConfiguration::LoadConfiguration(const std::string& ConfigFilePath) {
    bool read = false;
    if (!ConfigFilePath.empty()) {
        const LoadedConfiguration loaded = readConfiguration(ConfigFilePath);
        for (const std::string& key : loaded.keys)
            m_panel->showValue(key, *loaded.values.find(key));
        read = loaded.read;
        if (!read)
            MsgBox("Error in configuration file");
    }
    // "Changed" means changed in this window, whatever an earlier file held.
    m_loaded = comparedValues(m_panel->values());
    return read;
}

bool frmEditConfiguration::ConfigDataChanged() const { return comparedValues(m_panel->values()) != m_loaded; }

bool frmEditConfiguration::SaveConfiguration(std::string& ConfigFilePath) {
    std::string path = ConfigFilePath;
    config::SaveTarget target = config::SaveTarget::ExistingFile;
    if (path.empty()) {
        if (!AskConfigFileName(path, m_folders.lib))
            return false;
        target = config::SaveTarget::NewOrReplace;
    }
    const config::LoginFormValues form = m_panel->values();
    config::ConfigData data = InitializePC(form);
    // A password left as it was loaded goes back as it came, untrimmed, so its
    // scrambled form stays byte for byte.
    if (form.password == m_loaded.password)
        data.password = form.password;
    if (!config::writeConfigLines(path, config::selectorConfigLines(data), target)) {
        MsgBox(std::string(config::kWriteErrorMessage));
        return false;
    }
    ConfigFilePath = path;
    return true;
}

// The editor has one size: minimised or maximised, it returns to it.
void frmEditConfiguration::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && (isMinimized() || isMaximized()))
        setWindowState(Qt::WindowNoState);
    QDialog::changeEvent(event);
}

void frmEditConfiguration::cmdOK_Click() {
    if (!ConfigDataChanged() || SaveConfiguration(m_selection.path))
        accept();
}

}  // namespace selector
