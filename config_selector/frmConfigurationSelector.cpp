/*
 * Shows the configuration files of the lib folder in a list and runs the commands that act on
 * them. Each row of kCommands becomes one action whose key is both its object name and its data;
 * menus and tool bars take actions by that key, and a triggered action finds its row again through
 * runCommand, which calls the member it names. The current row sets m_selection, the name and path
 * that Edit, Delete and Run use. The editor and Delete end in Refresh, which rebuilds the list and
 * restores the current row by its name's bytes. A rename is an inline label edit whose end arrives
 * through itemChanged.
 */
#include "config_selector/frmConfigurationSelector.h"

#include <QAction>
#include <QHeaderView>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "common/automation/Variant.h"
#include "common/widgets/EditedBytes.h"
#include "common/widgets/frmAbout.h"
#include "config_selector/ConfigFolder.h"
#include "config_selector/frmEditConfiguration.h"
#include "config_selector/modGeneral.h"

namespace selector {

namespace {

// One command: key names its action for action() and runCommand, SP_CustomBase stands for no icon,
// and run is the member runCommand calls.
struct CommandRow {
    const char* key;
    const char* text;     // the menu item
    const char* toolTip;  // the tool bar button's, "" for a menu item only
    const char* shortcut;
    QStyle::StandardPixmap icon;
    void (frmConfigurationSelector::*run)();
};

// The order of rows is the order the actions are added to the window; the menus and tool bars take
// them by key, not by position.
const CommandRow kCommands[] = {
    {"new", "New", "New Configuration", "Ctrl+N", QStyle::SP_FileIcon, &frmConfigurationSelector::New},
    {"edit", "Update", "Edit Configuration File", "Ctrl+E", QStyle::SP_FileDialogDetailedView,
     &frmConfigurationSelector::Edit},
    {"rename", "Rename", "", "F2", QStyle::SP_CustomBase, &frmConfigurationSelector::Rename},
    {"delete", "Delete", "Delete Configuration file", "Del", QStyle::SP_TrashIcon, &frmConfigurationSelector::Delete},
    {"exit", "Exit", "Exit Configuration Selector", "", QStyle::SP_DialogCloseButton, &frmConfigurationSelector::Exit},
    {"refresh", "Refresh", "Refresh the list of configuration file.", "F5", QStyle::SP_BrowserReload,
     &frmConfigurationSelector::Refresh},
    {"run", "Run Server Console", "Run the Selected Configuration", "", QStyle::SP_MediaPlay,
     &frmConfigurationSelector::Run},
    {"about", "About", "", "", QStyle::SP_CustomBase, &frmConfigurationSelector::About},
};

// The commands that need a file: off while the list is empty.
const char* const kFileCommands[] = {"edit", "delete", "run"};

// Each entry becomes one tool bar with the named actions; all of them go into m_coolBar so that
// the View menu's "Tool bar" item hides or shows them together.
const struct {
    const char* name;
    std::vector<const char*> keys;
} kToolBars[] = {
    {"tbNED", {"new", "edit", "delete"}},
    {"tbExecute", {"run"}},
    {"tbRefresh", {"refresh"}},
    {"tbExit", {"exit"}},
};

// Six headers, in the order of the six texts columnsOf gives each row.
const char* const kColumnHeaders[] = {"Filename", "DSN", "Database", "User", "HUX Bus Component", "Log Directory"};

QString q(const std::string& text) { return QString::fromStdString(text); }

// Values show as the editor shows them: bytes that are no UTF-8 as Latin-1.
QString shown(const std::string& value) { return widgets::decodeBytes(value).text; }

// The name goes through q as UTF-8 text, while the other five values go through shown.
QStringList columnsOf(const ConfigFileEntry& entry) {
    return {q(entry.name), shown(entry.dsn), shown(entry.database), shown(entry.user), shown(entry.huxbuscomponent),
            shown(entry.logdirectory)};
}

// An item shows its file's name as text, which may not be the name's bytes (a
// name that is no UTF-8); every command uses the bytes it keeps as well.
constexpr int kFileNameRole = Qt::UserRole;

// Reads the bytes kept under kFileNameRole, not the label, so a file whose name shows altered on
// screen is still found by its real name.
std::string fileNameOf(const QTreeWidgetItem* item) {
    return item->data(0, kFileNameRole).toByteArray().toStdString();
}

// Text and role are set together so the label and the kept bytes describe the same file.
void setFileName(QTreeWidgetItem* item, const std::string& name) {
    item->setText(0, q(name));
    item->setData(0, kFileNameRole, QByteArray::fromStdString(name));
}

}  // namespace

// buildMenus runs before buildToolBars because the tool bars find their actions by key among the
// window's children; Form_Load comes last, once the signals are connected.
frmConfigurationSelector::frmConfigurationSelector(const SelectorFolders& folders, QWidget* parent)
    : QMainWindow(parent), m_folders(folders) {
    setObjectName("frmConfigurationSelector");
    setWindowTitle("Pellora Service Synchronizer - Configuration Selector");
    resize(760, 420);
    m_LVConfig = new QTreeWidget(this);
    m_LVConfig->setObjectName("LVConfig");
    m_LVConfig->setRootIsDecorated(false);
    m_LVConfig->setUniformRowHeights(true);
    // Clicks never open a label for editing: only Rename does, through editItem.
    m_LVConfig->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_LVConfig->header()->setSectionsClickable(true);
    m_LVConfig->header()->setSortIndicatorShown(true);
    setCentralWidget(m_LVConfig);
    buildMenus();
    buildToolBars();
    statusBar()->setObjectName("StatusBar1");

    // The list's current row keeps m_selection up to date through selectItem; the previous item
    // the signal also passes is not used.
    connect(m_LVConfig, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { selectItem(item); });
    connect(m_LVConfig, &QTreeWidget::itemDoubleClicked, this, [this] { Run(); });
    connect(m_LVConfig->header(), &QHeaderView::sectionClicked, this, &frmConfigurationSelector::LVConfig_ColumnClick);
    // itemChanged fires for any change to an item; LVConfig_AfterLabelEdit acts only while a
    // rename is pending, and the label changes made by FillListView and setLabel happen with the
    // signals blocked.
    connect(m_LVConfig, &QTreeWidget::itemChanged, this, &frmConfigurationSelector::LVConfig_AfterLabelEdit);
    Form_Load();
}

void frmConfigurationSelector::buildMenus() {
    for (const CommandRow& row : kCommands) {
        auto* item = new QAction(row.text, this);
        item->setObjectName(row.key);
        item->setData(QString(row.key));
        // An empty shortcut text gives an empty key sequence, so "exit", "run" and "about" have no
        // shortcut.
        item->setShortcut(QKeySequence(row.shortcut));
        if (*row.toolTip)
            item->setToolTip(row.toolTip);
        if (row.icon != QStyle::SP_CustomBase)
            item->setIcon(style()->standardIcon(row.icon));
        // The action's key, read back from its data, picks the row to run.
        connect(item, &QAction::triggered, this, [this, item] { runCommand(item->data().toString()); });
        addAction(item);
    }
    QMenu* file = menuBar()->addMenu("&File");
    // The menus share the actions with the tool bars, so HandleCoolBar's enabling holds in both.
    file->addAction(action("new"));
    file->addSeparator();
    file->addActions({action("edit"), action("rename"), action("delete")});
    file->addSeparator();
    file->addAction(action("exit"));

    QMenu* view = menuBar()->addMenu("&View");
    QAction* toolBar = view->addAction("Tool bar");
    toolBar->setObjectName("toolbar");
    QAction* statusBarItem = view->addAction("Status bar");
    statusBarItem->setObjectName("statusbar");
    // Both start checked, as the tool bars and the status bar start shown.
    for (QAction* item : {toolBar, statusBarItem}) {
        item->setCheckable(true);
        item->setChecked(true);
    }
    connect(toolBar, &QAction::toggled, this, [this](bool shown) {
        for (QToolBar* band : m_coolBar)
            band->setVisible(shown);
    });
    connect(statusBarItem, &QAction::toggled, this, [this](bool shown) { statusBar()->setVisible(shown); });
    view->addSeparator();
    view->addAction(action("refresh"));

    menuBar()->addMenu("&Run")->addAction(action("run"));
    menuBar()->addMenu("&Help")->addAction(action("about"));
}

void frmConfigurationSelector::buildToolBars() {
    for (const auto& bar : kToolBars) {
        QToolBar* band = addToolBar(bar.name);
        band->setObjectName(bar.name);
        for (const char* key : bar.keys)
            band->addAction(action(key));
        m_coolBar.push_back(band);
    }
}

// findChild searches the window's children by object name; every key used with it here names a row
// of kCommands.
QAction* frmConfigurationSelector::action(const QString& key) const { return findChild<QAction*>(key); }

void frmConfigurationSelector::runCommand(const QString& key) {
    // Keys are lower-cased first, so "Edit" runs the "edit" row; a key that matches no row does
    // nothing.
    const std::string command = key.toLower().toStdString();
    for (const CommandRow& row : kCommands)
        if (command == row.key)
            (this->*row.run)();
}

// create_directories does nothing for a folder that already exists; a failure to create either
// folder or to list lib is shown by showError, and the window stays open.
void frmConfigurationSelector::Form_Load() {
    // The columns and the enabling rule hold whatever the folders do.
    CreateListViewHeader();
    HandleCoolBar();
    try {
        // The log folder is made first, so a failure there skips making lib and filling the list.
        std::filesystem::create_directories(m_folders.log);
        std::filesystem::create_directories(m_folders.lib);
        FillListView();
    } catch (const std::filesystem::filesystem_error& error) {
        showError(error);
    }
}

// The error's number, then its description.
void frmConfigurationSelector::showError(const std::filesystem::filesystem_error& error) {
    // For an error code of value 2 on the path p, the box reads "2 ", then the code's message, ":
    // " and p.
    const std::string description = error.code().message() + ": " + error.path1().string();
    MsgBox(automation::numberToText(std::int64_t{error.code().value()}) + " " + description, Buttons::OK,
           Icon::Information);
}

void frmConfigurationSelector::CreateListViewHeader() {
    QStringList headers;
    for (const char* header : kColumnHeaders)
        headers << header;
    m_LVConfig->setHeaderLabels(headers);
}

// A folder that cannot be listed leaves the list empty, its selection and
// commands as for an empty list, and is then reported by the caller.
void frmConfigurationSelector::FillListView() {
    // Listing runs first and any failure waits: the list is rebuilt anyway, empty when listing
    // failed, the selection and commands follow it, and only then is the failure rethrown for
    // Form_Load or Refresh to show.
    std::vector<ConfigFileEntry> entries;
    std::exception_ptr failure;
    try {
        entries = listConfigFiles(m_folders.lib);
    } catch (const std::filesystem::filesystem_error&) {
        failure = std::current_exception();
    }
    {
        // With the signals blocked, clearing and filling call neither selectItem for each row nor
        // the rename handler for setFileName; selectItem runs once afterwards.
        const QSignalBlocker quiet(m_LVConfig);
        m_LVConfig->clear();
        for (const ConfigFileEntry& entry : entries) {
            auto* item = new QTreeWidgetItem(m_LVConfig, columnsOf(entry));
            setFileName(item, entry.name);
            // The editable flag lets Rename's editItem open the label, while NoEditTriggers keeps
            // clicks from doing so.
            item->setFlags(item->flags() | Qt::ItemIsEditable);
            // An unreadable file is still listed, marked with a warning icon and its reason, so it
            // can still be renamed or deleted.
            if (!entry.readable) {
                item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
                item->setToolTip(0, q("This file cannot be read: " + entry.unreadableReason));
            }
        }
        // The last chosen column and order are applied again, so a refresh keeps the order.
        sortList();
        fitColumns();
        // The first row after sorting becomes current; on an empty list there is none, and
        // selectItem then clears the selection.
        m_LVConfig->setCurrentItem(m_LVConfig->topLevelItem(0));
    }
    selectItem(m_LVConfig->currentItem());
    HandleCoolBar();
    if (failure)
        std::rethrow_exception(failure);
}

// Columns keep their default width, and grow so that no text is cut.
void frmConfigurationSelector::fitColumns() {
    // Each column is first sized to its contents, then widened back to the default if narrower:
    // with a default of 100, a content width of 60 gives 100 and one of 180 gives 180.
    QHeaderView* header = m_LVConfig->header();
    for (int column = 0; column < m_LVConfig->columnCount(); ++column) {
        m_LVConfig->resizeColumnToContents(column);
        header->resizeSection(column, std::max(header->defaultSectionSize(), header->sectionSize(column)));
    }
}

void frmConfigurationSelector::HandleCoolBar() {
    // Only "edit", "delete" and "run" depend on there being rows; Rename checks for a current row
    // itself.
    const bool anyFile = m_LVConfig->topLevelItemCount() > 0;
    for (const char* key : kFileCommands)
        action(key)->setEnabled(anyFile);
}

void frmConfigurationSelector::selectItem(QTreeWidgetItem* item) {
    // No row gives an empty name and path, which Run skips and Edit treats as a new configuration.
    if (!item) {
        m_selection = {};
        return;
    }
    const std::string name = fileNameOf(item);
    // The path joins the lib folder and the name's kept bytes with "/".
    m_selection = {name, m_folders.lib + "/" + name};
}

void frmConfigurationSelector::sortList() {
    m_LVConfig->sortItems(m_sortColumn, m_sortOrder);
    m_LVConfig->header()->setSortIndicator(m_sortColumn, m_sortOrder);
}

// One order for the whole list: every click reverses it, on any column.
void frmConfigurationSelector::LVConfig_ColumnClick(int column) {
    m_sortColumn = column;
    // For example, ascending on column 0, a click on column 2 gives descending on column 2, and a
    // second click there gives ascending.
    m_sortOrder = m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    sortList();
}

void frmConfigurationSelector::openEditor() {
    // The editor is modal; the list is reloaded once it closes, whether it saved or not, so a new,
    // changed or removed file shows.
    frmEditConfiguration editor(m_selection, m_folders, this);
    editor.exec();
    Refresh();
}

void frmConfigurationSelector::New() {
    // With no path the editor starts from its defaults and asks for a file name when it saves.
    m_selection = {kNewConfigurationName, ""};
    openEditor();
}

void frmConfigurationSelector::Edit() {
    // With no file selected, Edit opens the editor as New does, keeping the empty path.
    if (m_selection.path.empty())
        m_selection.name = kNewConfigurationName;
    openEditor();
}

void frmConfigurationSelector::Rename() {
    QTreeWidgetItem* item = m_LVConfig->currentItem();
    if (!item)
        return;
    const std::string name = fileNameOf(item);
    // A non-empty m_renaming.path marks a rename as pending for LVConfig_AfterLabelEdit; the label
    // as shown is kept to tell whether the operator changed it.
    m_renaming = {name, m_folders.lib + "/" + name};
    m_renamingLabel = item->text(0);
    m_LVConfig->editItem(item, 0);
}

void frmConfigurationSelector::setLabel(QTreeWidgetItem* item, const std::string& name) {
    // Signals are blocked so this label change does not come back into LVConfig_AfterLabelEdit.
    const QSignalBlocker quiet(m_LVConfig);
    setFileName(item, name);
}

void frmConfigurationSelector::LVConfig_AfterLabelEdit(QTreeWidgetItem* item, int column) {
    if (column != 0 || m_renaming.path.empty())
        return;
    // The pending rename is taken and cleared at once, so each edit is handled at most once and
    // later item changes are ignored.
    const Selection old = std::exchange(m_renaming, {});
    // The label as shown is the old name, even where it is not the name's bytes.
    if (item->text(0) == m_renamingLabel)
        return;
    // The typed label becomes the UTF-8 bytes of the new name.
    const std::string typed = item->text(0).toStdString();
    const RenameResult renamed = renameConfigFile(old.path, typed, m_folders.lib);
    if (!renamed.ok) {
        // A failed rename puts the old name's bytes back on the row before the message.
        setLabel(item, old.name);
        MsgBox(renamed.description);
        return;
    }
    // The row then shows the file name part of the path renameConfigFile gives back.
    const std::string name = std::filesystem::path(renamed.newPath).filename().string();
    setLabel(item, name);
    // Only when the renamed row is current does the selection follow it; otherwise m_selection
    // already names another file.
    if (item == m_LVConfig->currentItem())
        m_selection = {name, renamed.newPath};
}

bool frmConfigurationSelector::DeleteConfigFile(const std::string& ConfigFileName) {
    // True when removeConfigFile succeeds; otherwise a message and false.
    if (removeConfigFile(ConfigFileName))
        return true;
    MsgBox("Could not delete the file.", Buttons::OK, Icon::Information);
    return false;
}

void frmConfigurationSelector::Delete() {
    if (MsgBox("Are you sure you want to delete this configuration?", Buttons::YesNo, Icon::Question) != Answer::Yes)
        return;
    // The result is not needed here: the refresh shows whether the file is still there.
    DeleteConfigFile(m_selection.path);
    Refresh();
}

void frmConfigurationSelector::Refresh() {
    std::string remembered;
    // The current row's name bytes are remembered before the rebuild, which makes the first row
    // current.
    if (QTreeWidgetItem* current = m_LVConfig->currentItem())
        remembered = fileNameOf(current);
    try {
        FillListView();
    } catch (const std::filesystem::filesystem_error& error) {
        showError(error);
    }
    // If the remembered file is still listed it becomes current again, which updates m_selection
    // through currentItemChanged; otherwise the first row stays. This also runs after a listing
    // error, over the empty list.
    for (int i = 0; i < m_LVConfig->topLevelItemCount(); ++i) {
        if (fileNameOf(m_LVConfig->topLevelItem(i)) == remembered) {
            m_LVConfig->setCurrentItem(m_LVConfig->topLevelItem(i));
            break;
        }
    }
    // Focus goes back to the list after a dialog or a menu.
    m_LVConfig->setFocus();
}

void frmConfigurationSelector::Run() {
    // Nothing runs without a selected file, as with an empty list.
    if (m_selection.path.empty())
        return;
    // The console starts from the program folder with the selected file's path; a failure shows
    // its reason.
    const RunResult started = startConsole(m_folders.program, m_selection.path);
    if (!started.ok)
        MsgBox("Could not run the configuration.\nReason : " + started.reason, Buttons::OK, Icon::Critical);
}

void frmConfigurationSelector::Exit() { close(); }

void frmConfigurationSelector::About() {
    widgets::frmAbout about({"Pellora Service Synchronizer Configuration Selector",
                             "This Application facilitates creating, storing, editing and deleting configuration "
                             "files  used by Pellora Service Synchronizer.",
                             kProgramTitle},
                            this);
    about.exec();
}

}  // namespace selector
