#pragma once

#include <QDialog>
#include <string>

#include "db_create/DbCreateRequest.h"
#include "db_create/OperatorMessages.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace dbcreate {

// The dialog "Create Database and DSN": the same values as the command line,
// checked, then one run per "Create", as often as wanted.
class frmMain : public QDialog {
    Q_OBJECT
public:
    explicit frmMain(OperatorMessages& messages, QWidget* parent = nullptr);

    // The complete check before a run: the first empty required field is
    // named and gets the focus.
    bool ValidateInput();
    // The request the dialog's values make.
    DbCreateRequest request() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    QLineEdit* addField(QGridLayout* grid, int row, const char* caption, const char* name, const char* toolTip);
    void CheckDatabase_Click();
    void CheckDSN_Click();
    void cmdBrowse_Click();
    void cmdCreate_Click();
    void fieldLeft(QLineEdit* field);
    bool requireText(QLineEdit* field);
    QString captionOf(const QLineEdit* field) const;
    QLabel* labelOf(const QLineEdit* field) const;
    db::Engine chosenEngine() const;
    // Labels, tips and the fields in use follow the engine: SQLite takes a
    // folder and no login.
    void cboEngine_Change();

    OperatorMessages& m_messages;
    // Holds the operator in an empty field once; the next attempt may leave.
    bool m_heldInEmptyField = false;

    QGroupBox* FrameLogon = nullptr;
    QGroupBox* FrameDatabase = nullptr;
    QComboBox* cboEngine = nullptr;
    QLineEdit* txtServer = nullptr;
    QLineEdit* txtUser = nullptr;
    QLineEdit* txtPassword = nullptr;
    QLineEdit* txtDatabase = nullptr;
    QLineEdit* txtScriptFile = nullptr;
    QLineEdit* txtDsn = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QCheckBox* CheckDatabase = nullptr;
    QCheckBox* CheckDSN = nullptr;
    QPushButton* cmdCreate = nullptr;
    QPushButton* cmdCancel = nullptr;
};

}  // namespace dbcreate
