/*
 * Builds the "Create Database and DSN" dialog and keeps its fields in step with the engine choice
 * and the two check boxes. It checks the fields and hands one request per Create to a fresh
 * clsDbCreate. buildControls makes every widget and wires the signals; each engine combo item
 * carries the db::Engine value as data, and chosenEngine reads it back. Every text field is made
 * by addField, which makes its label the field's buddy and installs the dialog as event filter.
 * labelOf finds captions through that buddy link, eventFilter checks a field the operator leaves
 * empty, and ValidateInput repeats the checks over all required fields before request() reads
 * them.
 */
#include "db_create/frmMain.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "db_create/clsDbCreate.h"

namespace dbcreate {

namespace {

// Surrounding whitespace does not count, so a field holding only blanks is empty for every check
// here, and its text is passed on trimmed.
std::string trimmedText(const QLineEdit* field) { return field->text().trimmed().toStdString(); }

constexpr const char* kServerCaption = "SQL Server";
constexpr const char* kServerTip =
    "Fill the name of the SQL Server in this Field. The Application will connect to SQL server mentioned in this field";
constexpr const char* kFolderCaption = "Database Folder";
constexpr const char* kFolderTip =
    "Fill the folder of the database file. The Application will create the file <Database>.db in this folder";
constexpr const char* kUserTip =
    "Fill the user name. The Application will use the value in this field to connect to the SQL Server";
constexpr const char* kNoLoginTip = "Not used for SQLite: the database is a file";

// The operator leaves a field by the keyboard or the mouse. Focus that moves
// to a message box or another window comes back by itself, and focus the
// dialog moves itself (back into an empty field) is no leaving either.
bool leavesField(const QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

}  // namespace

// Both boxes start checked, and the two handlers then enable the script file, browse button and
// DSN field to match.
frmMain::frmMain(OperatorMessages& messages, QWidget* parent) : QDialog(parent), m_messages(messages) {
    setObjectName("frmMain");
    setWindowTitle("Create Database and DSN");
    buildControls();
    CheckDatabase->setChecked(true);
    CheckDSN->setChecked(true);
    CheckDatabase_Click();
    CheckDSN_Click();
}

// labelOf and captionOf later search for the label's buddy link. The event filter is what lets
// leaving the field empty reach fieldLeft, so a field made any other way gets neither.
QLineEdit* frmMain::addField(QGridLayout* grid, int row, const char* caption, const char* name, const char* toolTip) {
    auto* label = new QLabel(caption);
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setToolTip(toolTip);
    field->setMinimumWidth(260);
    label->setBuddy(field);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    field->installEventFilter(this);
    return field;
}

void frmMain::buildControls() {
    FrameLogon = new QGroupBox("Logon Info");
    FrameLogon->setObjectName("FrameLogon");
    auto* logon = new QGridLayout(FrameLogon);
    cboEngine = new QComboBox;
    cboEngine->setObjectName("cboEngine");
    // Each item carries its engine as int data, which chosenEngine casts back, so every item needs
    // that data. SQLite comes first and so is the starting choice.
    cboEngine->addItem(engineCaption(db::Engine::SQLite), static_cast<int>(db::Engine::SQLite));
    cboEngine->addItem(engineCaption(db::Engine::PostgreSQL), static_cast<int>(db::Engine::PostgreSQL));
    cboEngine->setToolTip("SQLite: the SQL Server field names the folder of the database file. "
                          "PostgreSQL: it names the server as host or host:port.");
    auto* engineLabel = new QLabel("Engine");
    engineLabel->setBuddy(cboEngine);
    logon->addWidget(engineLabel, 0, 0);
    logon->addWidget(cboEngine, 0, 1);

    FrameDatabase = new QGroupBox;
    FrameDatabase->setObjectName("FrameDatabase");
    auto* database = new QGridLayout(FrameDatabase);

    // The six text fields: where each stands, its caption, name and tip.
    const struct {
        QLineEdit** field;
        QGridLayout* grid;
        int row;
        const char* caption;
        const char* name;
        const char* toolTip;
    } fields[] = {
        {&txtServer, logon, 1, kServerCaption, "txtServer", kServerTip},
        {&txtUser, logon, 2, "User Name", "txtUser", kUserTip},
        {&txtPassword, logon, 3, "Password", "txtPassword", "Fill the password corresponding to the user name. "},
        {&txtDatabase, database, 0, "Database", "txtDatabase",
         "Fill the name of the Database. The Application will create a Database by this name on the SQL Server"},
        {&txtScriptFile, database, 1, "SQLScript File", "txtScriptFile",
         "Mention the complete path of the SQL Script file name. The Application will use this script file for "
         "inserting tables into the database."},
        {&txtDsn, database, 2, "System DSN Name", "txtDsn",
         "Fill the name of the DSN. The Application will make an entry by this name in the System DSN list."},
    };
    // Each entry's field pointer receives its new widget, so txtServer through txtDsn are all set
    // once this loop ends.
    for (const auto& f : fields)
        *f.field = addField(f.grid, f.row, f.caption, f.name, f.toolTip);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setStyleSheet("lineedit-password-character: 42");

    cmdBrowse = new QPushButton("...");
    cmdBrowse->setObjectName("cmdBrowse");
    cmdBrowse->setAutoDefault(false);
    cmdBrowse->setFixedWidth(cmdBrowse->fontMetrics().horizontalAdvance("...") + 24);
    database->addWidget(cmdBrowse, 1, 2);
    // cmdBrowse joins its layout after txtDsn exists. Without these two calls, Tab would reach it
    // after the DSN field rather than straight after the script file.
    setTabOrder(txtScriptFile, cmdBrowse);
    setTabOrder(cmdBrowse, txtDsn);
    CheckDatabase = new QCheckBox("Create Database");
    CheckDatabase->setObjectName("CheckDatabase");
    CheckDSN = new QCheckBox("Create DSN");
    CheckDSN->setObjectName("CheckDSN");
    auto* checks = new QHBoxLayout;
    checks->addWidget(CheckDatabase);
    checks->addWidget(CheckDSN);
    checks->addStretch();
    database->addLayout(checks, 3, 0, 1, 3);

    // Enter in any field creates, after the field checks; no other button
    // takes it over by having the focus.
    cmdCreate = new QPushButton("&Create");
    cmdCreate->setObjectName("cmdCreate");
    cmdCreate->setAutoDefault(false);
    cmdCreate->setDefault(true);
    cmdCancel = new QPushButton("Cl&ose");
    cmdCancel->setObjectName("cmdCancel");
    cmdCancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdCreate);
    buttons->addWidget(cmdCancel);

    // The two frames' fields line up in one column, whichever caption shows.
    int captionWidth = fontMetrics().horizontalAdvance(kFolderCaption);
    for (const QGroupBox* frame : {FrameLogon, FrameDatabase}) {
        for (const QLabel* label : frame->findChildren<QLabel*>())
            captionWidth = std::max(captionWidth, label->sizeHint().width());
    }
    logon->setColumnMinimumWidth(0, captionWidth);
    database->setColumnMinimumWidth(0, captionWidth);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FrameLogon);
    layout->addWidget(FrameDatabase);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    connect(cboEngine, &QComboBox::currentIndexChanged, this, &frmMain::cboEngine_Change);
    // The items were added before this connection, so no change signal fired for the first choice.
    // This direct call sets the SQLite captions and tips and disables the login fields at start.
    cboEngine_Change();
    connect(CheckDatabase, &QCheckBox::toggled, this, &frmMain::CheckDatabase_Click);
    connect(CheckDSN, &QCheckBox::toggled, this, &frmMain::CheckDSN_Click);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmMain::cmdBrowse_Click);
    connect(cmdCreate, &QPushButton::clicked, this, &frmMain::cmdCreate_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmMain::CheckDatabase_Click() {
    txtScriptFile->setEnabled(CheckDatabase->isChecked());
    cmdBrowse->setEnabled(CheckDatabase->isChecked());
}

db::Engine frmMain::chosenEngine() const { return static_cast<db::Engine>(cboEngine->currentData().toInt()); }

// The login fields keep their text while SQLite leaves them unused.
void frmMain::cboEngine_Change() {
    const bool sqlite = chosenEngine() == db::Engine::SQLite;
    labelOf(txtServer)->setText(sqlite ? kFolderCaption : kServerCaption);
    txtServer->setToolTip(sqlite ? kFolderTip : kServerTip);
    // Label and field are disabled together, and ValidateInput skips txtUser while it is disabled,
    // so SQLite needs no user name.
    for (QLineEdit* login : {txtUser, txtPassword}) {
        login->setEnabled(!sqlite);
        labelOf(login)->setEnabled(!sqlite);
    }
    txtUser->setToolTip(sqlite ? kNoLoginTip : kUserTip);
    txtPassword->setToolTip(sqlite ? kNoLoginTip : "Fill the password corresponding to the user name. ");
}

void frmMain::CheckDSN_Click() { txtDsn->setEnabled(CheckDSN->isChecked()); }

void frmMain::cmdBrowse_Click() {
    // Opens in the executable's folder and shows only .sql files, and ExistingFile lets the
    // operator pick only a file that exists.
    QFileDialog dialog(this, "Choose SQL Script File", QCoreApplication::applicationDirPath(), "Sql Files (*.sql)");
    dialog.setObjectName("CommonDialogSelectSQLFile");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A cancelled dialog keeps what the field held.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        txtScriptFile->setText(dialog.selectedFiles().front());
}

// Searches every label of the dialog for the one whose buddy is the field. The engine label's
// buddy is the combo, so only labels from addField can match. Returns nullptr when none matches,
// and captionOf then gives an empty caption.
QLabel* frmMain::labelOf(const QLineEdit* field) const {
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->buddy() == field)
            return label;
    }
    return nullptr;
}

QString frmMain::captionOf(const QLineEdit* field) const {
    const QLabel* label = labelOf(field);
    return label ? label->text() : QString();
}

// The focus moves with OtherFocusReason, which leavesField does not count, so pulling the focus
// into the empty field does not start the leaving check on the field that loses it.
bool frmMain::requireText(QLineEdit* field) {
    if (!trimmedText(field).empty())
        return true;
    m_messages.show(captionOf(field).toStdString() + " cannot be Empty.", MessageIcon::Exclamation);
    field->setFocus(Qt::OtherFocusReason);
    return false;
}

// Stops at the first empty field in this order: server, database, user (only while enabled, that
// is for PostgreSQL), script file when Create Database is checked, and DSN name when Create DSN is
// checked. The password is never required.
bool frmMain::ValidateInput() {
    if (!requireText(txtServer) || !requireText(txtDatabase))
        return false;
    if (txtUser->isEnabled() && !requireText(txtUser))
        return false;
    if (CheckDatabase->isChecked() && !requireText(txtScriptFile))
        return false;
    if (CheckDSN->isChecked() && !requireText(txtDsn))
        return false;
    return true;
}

// Every value is trimmed. User name and password are copied even while SQLite has them disabled,
// since cboEngine_Change keeps their text.
DbCreateRequest frmMain::request() const {
    DbCreateRequest r;
    r.engine = chosenEngine();
    r.serverName = trimmedText(txtServer);
    r.userName = trimmedText(txtUser);
    r.passWord = trimmedText(txtPassword);
    r.databaseName = trimmedText(txtDatabase);
    r.sqlScript = trimmedText(txtScriptFile);
    r.dsnName = trimmedText(txtDsn);
    r.createDb = CheckDatabase->isChecked();
    r.createDsn = CheckDSN->isChecked();
    return r;
}

// Each click makes a new clsDbCreate, so its run flags start at their defaults every time. The run
// is synchronous under a wait cursor, and its result is not used here; what happened reaches the
// operator through m_messages.
void frmMain::cmdCreate_Click() {
    if (!ValidateInput())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    clsDbCreate run(m_messages);
    run.OrduneAndDSN(request());
    QApplication::restoreOverrideCursor();
}

// The message shows on every empty leave, but the hold alternates: the first leave pulls the focus
// back, and the second lets it go and clears the flag. Example: Tab out of an empty txtDatabase
// shows the message and returns the focus; Tab again shows it again and the focus moves on.
void frmMain::fieldLeft(QLineEdit* field) {
    if (!trimmedText(field).empty())
        return;
    const std::string ending = field == txtDsn ? " cannot be Empty" : " cannot be Empty.";
    m_messages.show(captionOf(field).toStdString() + ending, MessageIcon::Exclamation);
    m_heldInEmptyField = !m_heldInEmptyField;
    if (m_heldInEmptyField)
        field->setFocus(Qt::OtherFocusReason);
}

// Only line edits are handled here, and everything else goes to QDialog. The event is never
// consumed, so the fields keep their normal focus handling.
bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (!field)
        return QDialog::eventFilter(watched, event);
    // The password is never checked on leaving. No field is checked when the focus is going to
    // Close, so the operator can always close from an empty field.
    if (event->type() == QEvent::FocusIn) {
        // After the click that gave the focus, so the click does not undo it.
        QTimer::singleShot(0, field, &QLineEdit::selectAll);
    } else if (event->type() == QEvent::FocusOut && field != txtPassword &&
               leavesField(static_cast<QFocusEvent*>(event)) && QApplication::focusWidget() != cmdCancel) {
        // Checked once the focus has moved, not inside the focus change itself.
        QTimer::singleShot(0, this, [this, field] {
            // A field that is disabled by the time the check runs, for example because its box was
            // unchecked, is not checked.
            if (field->isEnabled())
                fieldLeft(field);
        });
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace dbcreate
