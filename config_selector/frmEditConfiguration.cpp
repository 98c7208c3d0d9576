#include "config_selector/frmEditConfiguration.h"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/config/ConfigFile.h"
#include "common/widgets/ConfigPanel.h"
#include "common/widgets/EditedBytes.h"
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

void frmEditConfiguration::showLoaded(const LoadedConfiguration& loaded) {
    for (const std::string& key : loaded.keys)
        m_panel->showValue(key, *loaded.values.find(key));
}

bool frmEditConfiguration::LoadConfiguration(const std::string& ConfigFilePath) {
    bool read = false;
    m_loadedBytes.reset();
    if (!ConfigFilePath.empty()) {
        // The bytes first: a change between the two reads then shows as a
        // change on disk at "OK", never as none.
        const std::optional<std::string> bytes = configurationBytes(ConfigFilePath);
        const LoadedConfiguration loaded = readConfiguration(ConfigFilePath);
        showLoaded(loaded);
        read = loaded.read;
        if (read) {
            m_loadedBytes = bytes;
            m_loadedFile = loaded;
        }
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
    if (!ConfigDataChanged()) {
        accept();
        return;
    }
    // Another program's change is never overwritten unseen.
    if (m_loadedBytes && !m_selection.path.empty()) {
        const std::optional<std::string> bytes = configurationBytes(m_selection.path);
        if (bytes != m_loadedBytes) {
            const LoadedConfiguration now = readConfiguration(m_selection.path);
            if (!bytes || !now.read) {
                MsgBox("The configuration file '" + m_selection.name + "' was removed or changed by another program "
                       "since it was opened here, and cannot be read now. Nothing was written; the values stay in "
                       "this window.",
                       Buttons::OK, Icon::Warning);
                return;
            }
            switch (askAboutOtherChange(now)) {
            case OtherChangeAnswer::Overwrite: break;
            case OtherChangeAnswer::Reload: reloadKeepingEdits(now, *bytes); return;
            case OtherChangeAnswer::KeepEditing: return;
            }
        }
    }
    if (SaveConfiguration(m_selection.path))
        accept();
}

namespace {

// A value as the editor shows it; a password never in clear.
std::string shownValue(const std::string& key, const std::string& value) {
    if (key == "password")
        return value.empty() ? "(none)" : "(hidden)";
    return "'" + widgets::decodeBytes(value).text.toStdString() + "'";
}

}  // namespace

frmEditConfiguration::OtherChangeAnswer frmEditConfiguration::askAboutOtherChange(const LoadedConfiguration& now) {
    std::string text = "The configuration file '" + m_selection.name +
                       "' was changed by another program since it was opened here.\n\nChanged there:";
    const std::vector<ChangedValue> changed = changedValues(m_loadedFile.values, now.values);
    for (const ChangedValue& value : changed)
        text += "\n   " + value.key + ": " + shownValue(value.key, value.before) + " -> " +
                shownValue(value.key, value.after);
    if (changed.empty())
        text += "\n   lines that this window does not show";
    text += "\n\nOverwrite: save this window's values over those changes.\n"
            "Reload: take those changes into this window; the values changed here stay as they are.\n"
            "Keep editing: save nothing now.";
    const std::size_t answer = widgets::messageBoxes().choose(text, {"Overwrite", "Reload", "Keep editing"},
                                                              Icon::Warning, kProgramTitle);
    return answer == 0 ? OtherChangeAnswer::Overwrite
                       : answer == 1 ? OtherChangeAnswer::Reload : OtherChangeAnswer::KeepEditing;
}

void frmEditConfiguration::reloadKeepingEdits(const LoadedConfiguration& now, const std::string& bytes) {
    const config::ConfigData mine = comparedValues(m_panel->values());
    std::vector<std::string> editedHere;
    for (const config::ConfigKey& key : config::kConfigKeys) {
        if (mine.*key.member != m_loaded.*key.member)
            editedHere.emplace_back(key.name);
    }
    const LoadedConfiguration before = m_loadedFile;
    // The other version as if just opened: the base of "changed" from now on.
    showLoaded(now);
    m_loaded = comparedValues(m_panel->values());
    m_loadedBytes = bytes;
    m_loadedFile = now;
    std::vector<std::string> bothChanged;
    for (const std::string& key : editedHere) {
        const std::string& value = *mine.find(key);
        if (*m_loaded.find(key) != value && *now.values.find(key) != *before.values.find(key))
            bothChanged.push_back(key);
        m_panel->showValue(key, value);
    }
    m_panel->SetDatabaseLabel();
    std::string text = "The other program's changes are now in this window; the values changed here stayed. "
                       "Press OK to save them all.";
    if (!bothChanged.empty()) {
        text += "\n\nChanged there too, kept as changed here:";
        for (const std::string& key : bothChanged)
            text += "\n   " + key + ": " + shownValue(key, *now.values.find(key)) + " there";
    }
    MsgBox(text, Buttons::OK, Icon::Information);
}

}  // namespace selector
