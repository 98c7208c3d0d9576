/*
 * Edits one configuration file in a modal dialog around a ConfigPanel and saves it without
 * replacing another program's change unseen. A load records the values as compared (m_loaded, the
 * base of "changed"), the file as read (m_loadedFile) and its bytes (m_loadedBytes). On OK,
 * unchanged values just close and a new or unread file is saved directly; otherwise cmdOK_Click
 * compares the bytes on disk with m_loadedBytes, asks to overwrite, reload or keep editing when
 * they differ, and saves only over the compared version. A reload makes the other version the
 * base, puts back this window's edits, and keeps the other program's console state and new
 * other-key lines for the save.
 */
#include "config_selector/frmEditConfiguration.h"

#include <QEvent>
#include <algorithm>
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

// The default log folder is shown before loading, so a file that sets logdirectory replaces it and
// a new configuration starts with it; since m_loaded is taken after both, that default is no
// change, and OK on an untouched new configuration closes without writing.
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
    // The size fitFixedForm gets is 5600 / 15, which is 373 in integer division, placed against
    // the parent.
    widgets::fitFixedForm(this, 5600 / kTwipsPerPixel, parentWidget());
}

void frmEditConfiguration::showLoaded(const LoadedConfiguration& loaded) {
    // Only the keys the file sets are shown; every other field keeps what the panel held, such as
    // the default log folder.
    for (const std::string& key : loaded.keys)
        m_panel->showValue(key, *loaded.values.find(key));
}

bool frmEditConfiguration::LoadConfiguration(const std::string& ConfigFilePath) {
    bool read = false;
    // The kept state of a reload and the previous version are cleared, so each load starts from
    // this file alone.
    m_loadedBytes.reset();
    m_keptConsoleState.clear();
    m_keptOtherLines.clear();
    if (!ConfigFilePath.empty()) {
        // The bytes first: a change between the two reads then shows as a
        // change on disk at "OK", never as none.
        const std::optional<std::string> bytes = configurationBytes(ConfigFilePath);
        const LoadedConfiguration loaded = readConfiguration(ConfigFilePath);
        showLoaded(loaded);
        read = loaded.read;
        // Only a fully read file becomes the version OK compares against; after a failed read
        // m_loadedBytes stays empty, the keys read before the bad line still show, and OK saves
        // without comparing.
        if (read) {
            m_loadedBytes = bytes;
            m_loadedFile = loaded;
        }
        if (!read)
            MsgBox("Error in configuration file");
    }
    // A new configuration, or a file without a platform, is saved as
    // "Microsoft SQL Server": the list shows it so.
    if (m_panel->values().platformText.empty())
        m_panel->showValue("ldbp", "1");
    // "Changed" means changed in this window, whatever an earlier file held.
    m_loaded = comparedValues(m_panel->values());
    return read;
}

// The password counts as typed, so a password that differs only in blanks still counts as a
// change.
bool frmEditConfiguration::ConfigDataChanged() const { return comparedValues(m_panel->values()) != m_loaded; }

bool frmEditConfiguration::SaveConfiguration(std::string& ConfigFilePath) {
    // Cleared first so cmdOK_Click reads the outcome of this call only.
    m_changedMeanwhile = false;
    std::string path = ConfigFilePath;
    // A file removed meanwhile is made again only over "no file".
    config::SaveTarget target = m_expectedVersion && m_expectedVersion->inode == 0 ? config::SaveTarget::NewOrReplace
                                                                                    : config::SaveTarget::ExistingFile;
    // A new configuration asks for its name in the lib folder; cancelling saves nothing, and the
    // write may then create the file or replace one.
    if (path.empty()) {
        if (!AskConfigFileName(path, m_folders.lib))
            return false;
        target = config::SaveTarget::NewOrReplace;
    }
    const config::LoginFormValues form = m_panel->values();
    // InitializePC trims every text, the password too; the next step undoes that for an unchanged
    // password.
    config::ConfigData data = InitializePC(form);
    // A password left as it was loaded goes back as it came, untrimmed, so its
    // scrambled form stays byte for byte.
    if (form.password == m_loaded.password)
        data.password = form.password;
    // The lines built from the window get the other program's kept values and lines before
    // writing; with m_expectedVersion set, the write goes only over that version.
    const config::WriteResult written =
        config::writeConfigLines(path, withOtherProgramsKept(config::selectorConfigLines(data)), target,
                                 m_expectedVersion);
    // A file changed since the compared version goes back to the caller with no message, to be
    // compared again.
    if (written.changedMeanwhile) {
        m_changedMeanwhile = true;
        return false;
    }
    if (!written) {
        MsgBox(std::string(config::kWriteErrorMessage));
        return false;
    }
    // Only a successful write updates the caller's path, so a new configuration's selection names
    // its file from then on.
    ConfigFilePath = path;
    return true;
}

// What a reload took in that the window does not hold goes back into the
// file: the other program's console state and its lines of other keys.
std::vector<config::ConfigLine> frmEditConfiguration::withOtherProgramsKept(std::vector<config::ConfigLine> lines) const {
    // A console-state key gets the value the other program wrote, replacing the window's.
    for (config::ConfigLine& line : lines) {
        if (const auto kept = m_keptConsoleState.find(line.key); kept != m_keptConsoleState.end())
            line.value = kept->second;
    }
    for (const std::string& other : m_keptOtherLines) {
        const std::string key = keyOfLine(other);
        // The key is the text before the first "=" and the value everything after it: "abc=1=2"
        // goes back as key "abc" with value "1=2".
        lines.push_back({key, other.substr(key.size() + 1)});
    }
    return lines;
}

// The editor has one size: minimised or maximised, it returns to it.
void frmEditConfiguration::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && (isMinimized() || isMaximized()))
        setWindowState(Qt::WindowNoState);
    QDialog::changeEvent(event);
}

void frmEditConfiguration::cmdOK_Click() {
    // Unchanged values close the window without writing, even if the file changed on disk.
    if (!ConfigDataChanged()) {
        accept();
        return;
    }
    // A new configuration or a file that could not be read has no version to compare, so it is
    // saved directly.
    if (!m_loadedBytes || m_selection.path.empty()) {
        if (SaveConfiguration(m_selection.path))
            accept();
        return;
    }
    // Another program's change is never overwritten unseen: the save goes
    // only over the version compared here, and a change that lands between
    // the comparison and the write is compared again.
    // The version the operator agreed to replace (none: the file gone).
    std::optional<std::optional<std::string>> agreedOver;
    // Each round reads the version and then the bytes; a write that finds the file changed after
    // that comparison starts another round, up to kSaveRounds.
    for (int round = 0; round < kSaveRounds; ++round) {
        const std::optional<config::FileVersion> version = config::versionOf(m_selection.path);
        const std::optional<std::string> bytes = configurationBytes(m_selection.path);
        // The operator is asked when the bytes differ from the loaded ones and from any version
        // already agreed to, so a second round over the same bytes does not ask again.
        if (!version || (bytes != m_loadedBytes && (!agreedOver || *agreedOver != bytes))) {
            // No bytes, or a version whose inode is 0, counts as the file removed.
            if (!bytes || version->inode == 0) {
                if (!askToSaveRemovedFile())
                    return;
            } else {
                // The new version's values are needed to list what changed there.
                const LoadedConfiguration now = readConfiguration(m_selection.path);
                if (!now.read) {
                    MsgBox("The configuration file '" + m_selection.name + "' was changed by another program since "
                           "it was opened here, and cannot be read now. Nothing was written; the values stay in "
                           "this window.",
                           Buttons::OK, Icon::Warning);
                    return;
                }
                switch (askAboutOtherChange(now, *bytes)) {
                case OtherChangeAnswer::Overwrite: break;
                // Reload merges and leaves the window open for another OK; nothing is written now.
                case OtherChangeAnswer::Reload: reloadKeepingEdits(now, *bytes); return;
                case OtherChangeAnswer::KeepEditing: return;
                }
            }
            // An empty inner optional records agreement to make a removed file again.
            agreedOver = bytes;
        }
        // The save goes only over this version; it is dropped afterwards so no later save reuses
        // it.
        m_expectedVersion = version;
        const bool saved = SaveConfiguration(m_selection.path);
        m_expectedVersion.reset();
        if (saved) {
            accept();
            return;
        }
        // A failure other than a change meanwhile, such as a cancelled file name or a write error
        // already shown, ends the attempt.
        if (!m_changedMeanwhile)
            return;
    }
    // Reached only after kSaveRounds rounds each found the file changed during the write.
    MsgBox("The configuration file '" + m_selection.name + "' keeps being changed by another program. Nothing was "
           "written; the values stay in this window.",
           Buttons::OK, Icon::Warning);
}

// The file is gone: the window's values may make it again.
bool frmEditConfiguration::askToSaveRemovedFile() {
    // A Yes lets the round go on to the save; where the version then passed has inode 0,
    // SaveConfiguration writes with NewOrReplace.
    return MsgBox("The configuration file '" + m_selection.name + "' was removed or changed by another program "
                  "since it was opened here, and cannot be read now. Nothing was written; the values stay in this "
                  "window.\n\nSave this window's values as that file again?",
                  Buttons::YesNo, Icon::Warning) == Answer::Yes;
}

namespace {

// A value as the editor shows it; a password never in clear.
std::string shownValue(const std::string& key, const std::string& value) {
    if (key == "password")
        return value.empty() ? "(none)" : "(hidden)";
    return "'" + widgets::decodeBytes(value).text.toStdString() + "'";
}

}  // namespace

namespace {

bool holds(const std::vector<std::string>& lines, const std::string& line) {
    // Whole lines must match exactly.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The keys of lines of other keys that one version has and the other lacks.
std::vector<std::string> otherKeysOnlyIn(const std::vector<std::string>& lines, const std::vector<std::string>& other) {
    // Whole lines are compared, so a line whose value changed shows in both directions under its
    // key.
    std::vector<std::string> keys;
    for (const std::string& line : lines) {
        if (!holds(other, line))
            keys.push_back(keyOfLine(line));
    }
    return keys;
}

// Each key of other lines once: what the other program did to its lines.
std::vector<std::string> otherKeyChanges(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    // For example, before "x=1", "y=2" and after "x=3", "z=4" give added x, z and removed x, y, so
    // the list reads x changed, z added, y removed: added keys first, each key once through named.
    const std::vector<std::string> added = otherKeysOnlyIn(after, before);
    const std::vector<std::string> removed = otherKeysOnlyIn(before, after);
    std::vector<std::string> changes;
    std::vector<std::string> named;
    const auto name = [&](const std::string& key) {
        if (holds(named, key))
            return;
        named.push_back(key);
        const bool in = holds(added, key);
        const bool out = holds(removed, key);
        changes.push_back(key + ": a line this window does not show, " +
                          (in && out ? "changed" : in ? "added" : "removed"));
    };
    std::for_each(added.begin(), added.end(), name);
    std::for_each(removed.begin(), removed.end(), name);
    return changes;
}

}  // namespace

frmEditConfiguration::OtherChangeAnswer frmEditConfiguration::askAboutOtherChange(const LoadedConfiguration& now,
                                                                                  const std::string& bytes) {
    std::string text = "The configuration file '" + m_selection.name +
                       "' was changed by another program since it was opened here.\n\nChanged there:";
    // The values listed are those of the file as loaded against the file now, not the window's.
    const std::vector<ChangedValue> changed = changedValues(m_loadedFile.values, now.values);
    for (const ChangedValue& value : changed)
        text += "\n   " + value.key + ": " + shownValue(value.key, value.before) + " -> " +
                shownValue(value.key, value.after);
    const std::vector<std::string> before = otherKeyLines(*m_loadedBytes);
    const std::vector<std::string> after = otherKeyLines(bytes);
    const std::vector<std::string> otherChanges = otherKeyChanges(before, after);
    for (const std::string& change : otherChanges)
        text += "\n   " + change;
    // Neither the values nor the other-key lines differ: only the bytes did.
    if (changed.empty() && otherChanges.empty())
        text += "\n   the file's bytes, not its values (line ends, blanks or the order of lines)";
    text += "\n\nOverwrite: save this window's values over those changes.\n"
            "Reload: take those changes into this window; the values changed here stay as they are.\n"
            "Keep editing: save nothing now.";
    const std::size_t answer = widgets::messageBoxes().choose(text, {"Overwrite", "Reload", "Keep editing"},
                                                              Icon::Warning, kProgramTitle);
    // Button 0 is Overwrite and 1 is Reload; any other index keeps editing.
    return answer == 0 ? OtherChangeAnswer::Overwrite
                       : answer == 1 ? OtherChangeAnswer::Reload : OtherChangeAnswer::KeepEditing;
}

// What the other program changed that the window does not hold is kept for
// the save: its console state and its new lines of other keys.
std::vector<std::string> frmEditConfiguration::keepOtherProgramsOutsideChanges(const LoadedConfiguration& now,
                                                                               const std::string& bytes) {
    std::vector<std::string> keys;
    // Each console-state key the other program changed is kept with its new value, replacing one
    // kept by an earlier reload.
    for (const config::ConfigKey& key : config::kConfigKeys) {
        if (config::isConsoleStateKey(key.name) && m_loadedFile.values.*key.member != now.values.*key.member) {
            m_keptConsoleState[std::string(key.name)] = now.values.*key.member;
            keys.emplace_back(key.name);
        }
    }
    const std::vector<std::string> before = otherKeyLines(*m_loadedBytes);
    std::vector<std::string> kept;
    // A line is kept when it is new since the last load, or was kept by an earlier reload and is
    // still in the file; a line the other program removed drops out, and only the new lines' keys
    // are listed.
    for (const std::string& line : otherKeyLines(bytes)) {
        const bool added = !holds(before, line);
        if (added || holds(m_keptOtherLines, line))
            kept.push_back(line);
        if (added)
            keys.push_back(keyOfLine(line));
    }
    m_keptOtherLines = kept;
    return keys;
}

void frmEditConfiguration::reloadKeepingEdits(const LoadedConfiguration& now, const std::string& bytes) {
    // The fields edited here are those whose window value differs from the base taken at the last
    // load.
    const config::ConfigData mine = comparedValues(m_panel->values());
    std::vector<std::string> editedHere;
    for (const config::ConfigKey& key : config::kConfigKeys) {
        if (mine.*key.member != m_loaded.*key.member)
            editedHere.emplace_back(key.name);
    }
    // This runs before m_loadedBytes and m_loadedFile move on, since it compares with them.
    const std::vector<std::string> keptOutside = keepOtherProgramsOutsideChanges(now, bytes);
    // A copy, because m_loadedFile is replaced below.
    const LoadedConfiguration before = m_loadedFile;
    // The other version as if just opened: the base of "changed" from now on.
    showLoaded(now);
    // Taken before the edits are put back, so they count as changes and the next OK saves them.
    m_loaded = comparedValues(m_panel->values());
    m_loadedBytes = bytes;
    m_loadedFile = now;
    std::vector<std::string> bothChanged;
    for (const std::string& key : editedHere) {
        const std::string& value = *mine.find(key);
        // For example, loaded user "a", edited here to "b" and written there as "c": "c" differs
        // from "b" and from "a", so user is listed and the window keeps "b"; had the other program
        // written "b", or left "a", it would not be listed.
        if (*m_loaded.find(key) != value && *now.values.find(key) != *before.values.find(key))
            bothChanged.push_back(key);
        m_panel->showValue(key, value);
    }
    m_panel->SetDatabaseLabel();
    std::string text = "The other program's changes are now in this window; the values changed here stayed. "
                       "Press OK to save them all.";
    if (!keptOutside.empty()) {
        text += "\n\nKept for the save as the other program wrote them, though this window does not show them:";
        for (const std::string& key : keptOutside)
            text += "\n   " + key;
    }
    if (!bothChanged.empty()) {
        text += "\n\nChanged there too, kept as changed here:";
        for (const std::string& key : bothChanged)
            text += "\n   " + key + ": " + shownValue(key, *now.values.find(key)) + " there";
    }
    MsgBox(text, Buttons::OK, Icon::Information);
}

}  // namespace selector
