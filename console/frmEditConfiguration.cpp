#include "console/frmEditConfiguration.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "common/automation/Variant.h"
#include "common/config/ConfigFile.h"
#include "console/ConsoleGlobals.h"
#include "console/ConsoleLayout.h"
#include "console/MessageBoxes.h"
#include "console/WindowPlacement.h"

namespace console {

namespace {

constexpr const char* kSqlServerText = "Microsoft SQL Server";
constexpr const char* kOracleText = "Oracle";

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QString& text) { return text.toStdString(); }

long roundedNumber(const std::string& text) { return std::lrint(automation::Val(text)); }

QLineEdit* addLine(QFormLayout* form, QWidget* owner, const char* name, const char* caption,
                   QLabel** label = nullptr) {
    auto* box = new QLineEdit(owner);
    box->setObjectName(name);
    auto* text = new QLabel(caption, owner);
    form->addRow(text, box);
    if (label)
        *label = text;
    return box;
}

}  // namespace

frmEditConfiguration::frmEditConfiguration(MainWindowLoader loadMainWindow, QWidget* parent)
    : QWidget(parent), m_loadMainWindow(std::move(loadMainWindow)) {
    setObjectName("frmEditConfiguration");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Login - Pellora Service Synchronizer ");
    buildControls();
    Form_Load();
}

void frmEditConfiguration::buildControls() {
    auto* layout = new QVBoxLayout(this);
    m_TSConfig = new QTabBar(this);
    m_TSConfig->setObjectName("TSConfig");
    m_TSConfig->addTab("Database ");
    m_TSConfig->addTab("Vantra");
    m_TSConfig->addTab("Others");
    m_TSConfig->setTabToolTip(0, "Database Connection details");
    m_TSConfig->setTabToolTip(1, "Vantra Connection details");
    m_TSConfig->setTabToolTip(2, "Other settings (log directory, xml directory, ..)");
    layout->addWidget(m_TSConfig);

    m_fraDBDetails = new QFrame(this);
    auto* db = new QFormLayout(m_fraDBDetails);
    m_ComboPlatform = new QComboBox(m_fraDBDetails);
    m_ComboPlatform->setObjectName("ComboPlatform");
    db->addRow(new QLabel("Platform", m_fraDBDetails), m_ComboPlatform);
    m_txtdsn = addLine(db, m_fraDBDetails, "txtdsn", "DSN");
    m_txtdatabase = addLine(db, m_fraDBDetails, "txtdatabase", "Database", &m_Label2);
    m_txtUserName = addLine(db, m_fraDBDetails, "txtUserName", "User Name");
    m_txtPassword = addLine(db, m_fraDBDetails, "txtPassword", "Password");
    m_txtPassword->setEchoMode(QLineEdit::Password);
    m_txtPassword->setStyleSheet("lineedit-password-character: 42");  // each character shown as "*"
    m_ChkSavePass = new QCheckBox("Save Password", m_fraDBDetails);
    m_ChkSavePass->setObjectName("ChkSavePass");
    m_ChkAutoLogin = new QCheckBox("Auto Login", m_fraDBDetails);
    m_ChkAutoLogin->setObjectName("ChkAutoLogin");
    db->addRow(m_ChkSavePass);
    db->addRow(m_ChkAutoLogin);

    m_fraHux = new QFrame(this);
    auto* hux = new QFormLayout(m_fraHux);
    m_txtconnection = addLine(hux, m_fraHux, "txtconnection", "Component");
    m_txtconnection->setText("cn=<mycomponent>, o=<myroot>");

    m_fraDirectory = new QFrame(this);
    auto* dirs = new QFormLayout(m_fraDirectory);
    m_txtlog = addLine(dirs, m_fraDirectory, "txtlog", "Log Directory");
    m_txtwebdirectory = addLine(dirs, m_fraDirectory, "txtwebdirectory", "Web Directory");
    m_txtMasterdataDirectory = addLine(dirs, m_fraDirectory, "txtMasterdataDirectory", "Master Data Directory");

    for (QFrame* page : {m_fraDBDetails, m_fraHux, m_fraDirectory})
        layout->addWidget(page);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    m_cmdOK = new QPushButton("OK", this);
    m_cmdOK->setObjectName("cmdOK");
    m_cmdOK->setDefault(true);
    m_cmdCancel = new QPushButton("Cancel", this);
    m_cmdCancel->setObjectName("cmdCancel");
    buttons->addStretch();
    buttons->addWidget(m_cmdOK);
    buttons->addSpacing(700 / kTwipsPerPixel);
    buttons->addWidget(m_cmdCancel);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(m_TSConfig, &QTabBar::currentChanged, this, &frmEditConfiguration::TSConfig_Click);
    connect(m_ChkSavePass, &QCheckBox::clicked, this, &frmEditConfiguration::ChkSavePass_Click);
    connect(m_cmdOK, &QPushButton::clicked, this, &frmEditConfiguration::cmdOK_Click);
    connect(m_cmdCancel, &QPushButton::clicked, this, &frmEditConfiguration::cmdCancel_Click);
    for (QWidget* box : {static_cast<QWidget*>(m_ComboPlatform), static_cast<QWidget*>(m_txtconnection),
                         static_cast<QWidget*>(m_txtdatabase), static_cast<QWidget*>(m_txtdsn),
                         static_cast<QWidget*>(m_txtlog), static_cast<QWidget*>(m_txtMasterdataDirectory),
                         static_cast<QWidget*>(m_txtPassword), static_cast<QWidget*>(m_txtwebdirectory),
                         static_cast<QWidget*>(m_txtUserName)})
        box->installEventFilter(this);
}

void frmEditConfiguration::setToolTips() {
    m_txtdsn->setToolTip(QString("The Data Source Name that is defined to connect ") +
                         "to Pellora Service Synchronizer (target) server");
    m_ComboPlatform->setToolTip(QString("The database platform Pellora Service Synchronizer is using : Microsoft SQL Server ") +
                                "or Oracle " + "database, for the DSN");
    m_txtdatabase->setToolTip(QString("The Pellora Service Synchronizer (target) database, if it ") +
                              "is different from that defined as default " + "database for the DSN.");
    m_txtUserName->setToolTip(QString("The user name (login) to connect to the ") +
                              "Pellora Service Synchronizer (target) database");
    m_txtPassword->setToolTip("Password for the user name (login)");
    m_ChkSavePass->setToolTip(QString("Check this box, if the system has to remember ") + "the password");
    m_ChkAutoLogin->setToolTip(QString("Check this box, if the system has to login ") + "automatically from now on");
    m_txtconnection->setToolTip(QString("The Pellora Vantra bus component ") +
                                "(cn=<component>, o=<root>)" + " that contains connection information about Pellora " +
                                "ERP backend Server");
    m_txtlog->setToolTip("The folder to which the application has to write the log files");
    m_cmdOK->setToolTip("Press this button to confirm the input and proceed with Login");
    m_cmdCancel->setToolTip("Press this button to ignore the input and cancel the Login");
}

void frmEditConfiguration::Form_Load() {
    setToolTips();
    m_ComboPlatform->clear();
    m_ComboPlatform->addItems({kSqlServerText, kOracleText});
    m_ComboPlatform->setCurrentIndex(-1);
    TSConfig_Click(0);
    m_txtlog->setText(q(globals().LogFolder));
    ChkSavePass_Click();
    LoadConfiguration(globals().ConfigPath);
    setDatabaseLabel();
    fitToContents();
}

// The designed width, or more where the texts need it, and the height of the
// tallest page (the database page, shown now); opened in the screen's middle.
void frmEditConfiguration::fitToContents() {
    showCloseButtonOnly(this);
    setFixedSize(std::max(6000 / kTwipsPerPixel, sizeHint().width()), sizeHint().height());
    placeInsideScreen(this);
}

void frmEditConfiguration::TSConfig_Click(int index) {
    if (index < 0 || index > 2)
        return;
    m_fraDBDetails->setVisible(index == 0);
    m_fraHux->setVisible(index == 1);
    m_fraDirectory->setVisible(index == 2);
}

void frmEditConfiguration::ChkSavePass_Click() {
    const bool save = m_ChkSavePass->isChecked();
    if (!save)
        m_ChkAutoLogin->setChecked(false);
    m_ChkAutoLogin->setEnabled(save);
}

void frmEditConfiguration::setDatabaseLabel() {
    m_Label2->setText(m_ComboPlatform->currentText() == kOracleText ? "Schema " : "Database ");
}

void frmEditConfiguration::fillControls(const config::ConfigData& data) {
    m_ComboPlatform->setCurrentText(roundedNumber(data.ldbp) == 1 ? kSqlServerText : kOracleText);
    m_txtdsn->setText(q(data.dsn));
    m_txtdatabase->setText(q(data.database));
    m_txtUserName->setText(q(data.user));
    m_txtconnection->setText(q(data.huxbuscomponent));
    m_txtlog->setText(q(data.logdirectory));
    m_txtwebdirectory->setText(q(data.webdirectory));
    m_txtMasterdataDirectory->setText(q(data.masterdatadirectory));
    m_txtPassword->setText(q(data.password));
    m_ChkSavePass->setChecked(automation::Val(data.savepass) == 1);
    ChkSavePass_Click();
    m_ChkAutoLogin->setChecked(m_ChkAutoLogin->isEnabled() && roundedNumber(data.autologin) == 1);
}

bool frmEditConfiguration::LoadConfiguration(const std::string& ConfigFilePath) {
    config::ConfigData& data = globals().Config;
    if (ConfigFilePath.empty()) {
        data.SetDefaultConfig();
        return false;
    }
    // A log directory the file leaves out keeps the preset of the log box.
    data.logdirectory = s(m_txtlog->text());
    const bool read = config::ReadConfigFile(ConfigFilePath, data);
    fillControls(data);
    if (!read)
        MsgBox("Error in configuration file");
    return read;
}

config::LoginFormValues frmEditConfiguration::formValues() const {
    config::LoginFormValues v;
    v.platformText = s(m_ComboPlatform->currentText());
    v.dsn = s(m_txtdsn->text());
    v.database = s(m_txtdatabase->text());
    v.user = s(m_txtUserName->text());
    v.password = s(m_txtPassword->text());
    v.savePassword = m_ChkSavePass->isChecked();
    v.autoLogin = m_ChkAutoLogin->isChecked();
    v.busComponent = s(m_txtconnection->text());
    v.logDirectory = s(m_txtlog->text());
    v.webDirectory = s(m_txtwebdirectory->text());
    v.masterDataDirectory = s(m_txtMasterdataDirectory->text());
    return v;
}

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

bool frmEditConfiguration::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && watched == m_ComboPlatform)
        setDatabaseLabel();
    if (event->type() != QEvent::FocusIn)
        return QWidget::eventFilter(watched, event);
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box == m_txtconnection) {
        // Selects the component name after "cn=".
        const QString text = box->text();
        const int comma = text.indexOf(',', 3);
        QTimer::singleShot(0, box, [box, comma] {
            if (comma > 3)
                box->setSelection(3, comma - 3);
        });
    } else if (box == m_txtUserName) {
        QTimer::singleShot(0, box, [box] { box->setSelection(box->cursorPosition(), box->text().size()); });
    } else if (box) {
        QTimer::singleShot(0, box, [box] { box->selectAll(); });
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace console
