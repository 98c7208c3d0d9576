#pragma once

#include <QMainWindow>
#include <filesystem>
#include <string>
#include <vector>

#include "config_selector/Selection.h"

class QAction;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace selector {

// The selector's window: the configuration files of the lib folder in a list,
// and the commands that create, edit, rename, delete and run them.
class frmConfigurationSelector : public QMainWindow {
    Q_OBJECT
public:
    explicit frmConfigurationSelector(const SelectorFolders& folders, QWidget* parent = nullptr);

    void FillListView();
    void HandleCoolBar();
    void CreateListViewHeader();
    bool DeleteConfigFile(const std::string& ConfigFileName);

    // The commands of the menus and tool bars, by their tool bar key.
    void runCommand(const QString& key);
    void New();
    void Edit();
    void Rename();
    void Delete();
    void Refresh();
    void Run();
    void Exit();
    void About();

    const Selection& selection() const { return m_selection; }

private:
    void Form_Load();
    void buildMenus();
    void buildToolBars();
    QAction* action(const QString& key) const;
    void openEditor();
    void selectItem(QTreeWidgetItem* item);
    void sortList();
    void fitColumns();
    void showError(const std::filesystem::filesystem_error& error);
    void LVConfig_ColumnClick(int column);
    void LVConfig_AfterLabelEdit(QTreeWidgetItem* item, int column);
    void setLabel(QTreeWidgetItem* item, const std::string& name);

    SelectorFolders m_folders;
    Selection m_selection;
    Selection m_renaming;      // the file whose label is being edited
    QString m_renamingLabel;  // and its label as shown before the edit
    QTreeWidget* m_LVConfig = nullptr;
    std::vector<QToolBar*> m_coolBar;
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

}  // namespace selector
