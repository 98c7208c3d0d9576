/*
 * Builds one configuration form as a tab bar over three frames, only one of them visible, and
 * moves values between configuration keys and its controls. showValue puts each key's text into
 * its box through showText, which remembers the raw bytes beside the text the box shows. values
 * reads every box back through textOf, returning those bytes while the text still matches. An
 * event filter on the combo box and text boxes relabels the database box and selects text on
 * focus.
 */
#include "common/widgets/ConfigPanel.h"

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
#include <cmath>

#include "common/automation/Variant.h"
#include "common/widgets/EditedBytes.h"

namespace widgets {

namespace {

constexpr const char* kSqlServerText = "Microsoft SQL Server";
constexpr const char* kOracleText = "Oracle";
constexpr int kTwipsPerPixel = 15;

std::string s(const QString& text) { return text.toStdString(); }

// Adds a captioned text box to the form, both owned by owner. When label is given, it receives the
// caption so the caller can rename it later.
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

// std::lrint rounds in the current rounding mode, which by default is to nearest with ties to
// even: "1.5" and "2.5" both give 2.
long roundedNumber(const std::string& text) { return std::lrint(automation::Val(text)); }

// The search for "," starts at index 3, past a three-character prefix such as "cn=". "cn=abc,
// o=root" has its comma at 6 and gives 3. No comma, or a comma right at index 3, gives 0. The
// prefix itself is not checked.
int GetComponentNameLength(const QString& text) {
    const int comma = text.indexOf(',', 3);
    return comma > 3 ? comma - 3 : 0;
}

// buildControls must run first, because each later step uses its widgets. Showing tab 0 hides the
// other pages, and ChkSavePass_Click starts Auto Login disabled because Save Password is unticked.
ConfigPanel::ConfigPanel(const DatabaseToolTips& toolTips, QWidget* parent) : QWidget(parent) {
    buildControls();
    setToolTips(toolTips);
    FillPlatformList();
    TSConfig_Click(0);
    ChkSavePass_Click();
}

void ConfigPanel::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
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
    m_fraDBDetails->setObjectName("fraDBDetails");
    auto* db = new QFormLayout(m_fraDBDetails);
    m_ComboPlatform = new QComboBox(m_fraDBDetails);
    m_ComboPlatform->setObjectName("ComboPlatform");
    db->addRow(new QLabel("Platform", m_fraDBDetails), m_ComboPlatform);
    m_txtdsn = addLine(db, m_fraDBDetails, "txtdsn", "DSN");
    m_txtdatabase = addLine(db, m_fraDBDetails, "txtdatabase", "Database", &m_Label2);
    m_Label2->setObjectName("Label2");
    m_txtUserName = addLine(db, m_fraDBDetails, "txtUserName", "User Name");
    m_txtPassword = addLine(db, m_fraDBDetails, "txtPassword", "Password");
    m_txtPassword->setEchoMode(QLineEdit::Password);
    // Every typed character shows as "*", whatever the style's own mask is.
    m_txtPassword->setStyleSheet("lineedit-password-character: 42");
    m_ChkSavePass = new QCheckBox("Save Password", m_fraDBDetails);
    m_ChkSavePass->setObjectName("ChkSavePass");
    m_ChkAutoLogin = new QCheckBox("Auto Login", m_fraDBDetails);
    m_ChkAutoLogin->setObjectName("ChkAutoLogin");
    db->addRow(m_ChkSavePass);
    db->addRow(m_ChkAutoLogin);

    m_fraHux = new QFrame(this);
    m_fraHux->setObjectName("fraHux");
    auto* hux = new QFormLayout(m_fraHux);
    m_txtconnection = addLine(hux, m_fraHux, "txtconnection", "Component");
    // The form of a bus component as a hint, not a value: a configuration
    // saved without one must not carry the example as its component.
    m_txtconnection->setPlaceholderText("cn=<mycomponent>, o=<myroot>");

    m_fraDirectory = new QFrame(this);
    m_fraDirectory->setObjectName("fraDirectory");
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
    // 700 twips at 15 per pixel give 46 pixels by integer division.
    buttons->addSpacing(700 / kTwipsPerPixel);
    buttons->addWidget(m_cmdCancel);
    buttons->addStretch();
    layout->addLayout(buttons);

    // QCheckBox::clicked fires only on the operator's click, not on setChecked, so code that ticks
    // the box itself must also call ChkSavePass_Click, as showValue does.
    connect(m_TSConfig, &QTabBar::currentChanged, this, &ConfigPanel::TSConfig_Click);
    connect(m_ChkSavePass, &QCheckBox::clicked, this, &ConfigPanel::ChkSavePass_Click);
    // Only the combo box and the text boxes are watched; the tab bar, check boxes and buttons are
    // not.
    for (QWidget* box : {static_cast<QWidget*>(m_ComboPlatform), static_cast<QWidget*>(m_txtconnection),
                         static_cast<QWidget*>(m_txtdatabase), static_cast<QWidget*>(m_txtdsn),
                         static_cast<QWidget*>(m_txtlog), static_cast<QWidget*>(m_txtMasterdataDirectory),
                         static_cast<QWidget*>(m_txtPassword), static_cast<QWidget*>(m_txtwebdirectory),
                         static_cast<QWidget*>(m_txtUserName)})
        box->installEventFilter(this);
}

void ConfigPanel::setToolTips(const DatabaseToolTips& toolTips) {
    m_txtdsn->setToolTip(toolTips.dsn);
    m_ComboPlatform->setToolTip(toolTips.platform);
    m_txtdatabase->setToolTip(toolTips.database);
    m_txtUserName->setToolTip(toolTips.user);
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

void ConfigPanel::FillPlatformList() {
    m_ComboPlatform->clear();
    m_ComboPlatform->addItems({kSqlServerText, kOracleText});
    m_ComboPlatform->setCurrentIndex(-1);
}

void ConfigPanel::TSConfig_Click(int index) {
    // QTabBar reports -1 when it has no current tab, and such indices leave the pages as they are.
    if (index < 0 || index > 2)
        return;
    m_fraDBDetails->setVisible(index == 0);
    m_fraHux->setVisible(index == 1);
    m_fraDirectory->setVisible(index == 2);
}

void ConfigPanel::ChkSavePass_Click() {
    const bool save = m_ChkSavePass->isChecked();
    if (!save)
        m_ChkAutoLogin->setChecked(false);
    m_ChkAutoLogin->setEnabled(save);
}

void ConfigPanel::SetDatabaseLabel() {
    m_Label2->setText(m_ComboPlatform->currentText() == kOracleText ? "Schema " : "Database ");
}

void ConfigPanel::showValue(std::string_view key, const std::string& value) {
    const struct {
        std::string_view key;
        QLineEdit* box;
    } textBoxes[] = {
        {"dsn", m_txtdsn},
        {"database", m_txtdatabase},
        {"user", m_txtUserName},
        {"password", m_txtPassword},
        {"huxbuscomponent", m_txtconnection},
        {"logdirectory", m_txtlog},
        {"webdirectory", m_txtwebdirectory},
        {"masterdatadirectory", m_txtMasterdataDirectory},
    };
    // Keys match exactly and case-sensitively. A key with a text box fills that box; the keys
    // below set the combo box or the check boxes.
    for (const auto& text : textBoxes)
        if (text.key == key)
            showText(text.box, value);
    if (key == "ldbp") {
        // A value that rounds to 1 selects kSqlServerText; any other rounded value selects
        // kOracleText.
        m_ComboPlatform->setCurrentText(roundedNumber(value) == 1 ? kSqlServerText : kOracleText);
    } else if (key == "savepass") {
        // This compares the unrounded value: "1.4" leaves Save Password unticked, while "1.4" for
        // autologin rounds to 1 and ticks it. An unticked Save Password clears Auto Login, so the
        // order of the two keys in a file matters.
        m_ChkSavePass->setChecked(automation::Val(value) == 1);
        ChkSavePass_Click();
    } else if (key == "autologin") {
        m_ChkAutoLogin->setChecked(roundedNumber(value) == 1);
    }
}

void ConfigPanel::setLogDirectory(const std::string& folder) { showText(m_txtlog, folder); }

void ConfigPanel::showText(QLineEdit* box, const std::string& value) {
    box->setText(decodeBytes(value).text);
    // Stores the text the box actually holds after setText, so textOf compares like with like.
    // Showing a box again replaces its earlier entry.
    m_shownValues[box] = {box->text(), value};
}

std::string ConfigPanel::textOf(const QLineEdit* box) const {
    // A box never filled through showText gives its text as UTF-8. An unchanged box gives back the
    // stored bytes, and an edited one is passed to editedBytes with the stored bytes and the new
    // text.
    const auto shown = m_shownValues.find(box);
    if (shown == m_shownValues.end())
        return s(box->text());
    if (shown->second.shown == box->text())
        return shown->second.bytes;
    return editedBytes(shown->second.bytes, box->text());
}

config::LoginFormValues ConfigPanel::values() const {
    config::LoginFormValues v;
    // This is empty when no platform is selected, as right after FillPlatformList.
    v.platformText = s(m_ComboPlatform->currentText());
    v.dsn = textOf(m_txtdsn);
    v.database = textOf(m_txtdatabase);
    v.user = textOf(m_txtUserName);
    v.password = textOf(m_txtPassword);
    v.savePassword = m_ChkSavePass->isChecked();
    v.autoLogin = m_ChkAutoLogin->isChecked();
    v.busComponent = textOf(m_txtconnection);
    v.logDirectory = textOf(m_txtlog);
    v.webDirectory = textOf(m_txtwebdirectory);
    v.masterDataDirectory = textOf(m_txtMasterdataDirectory);
    return v;
}

// The selection is made after the focus event, which would otherwise reset it.
void ConfigPanel::selectOnFocus(QLineEdit* box) {
    // The length is taken at focus time, and the deferred call selects that many characters from
    // index 3: for "cn=abc, o=root" it selects "abc". When the length is 0, this call makes no
    // selection.
    if (box == m_txtconnection) {
        const int length = GetComponentNameLength(box->text());
        QTimer::singleShot(0, box, [box, length] {
            if (length > 0)
                box->setSelection(3, length);
        });
    } else if (box == m_txtUserName) {
        QTimer::singleShot(0, box, [box] { box->setSelection(box->cursorPosition(), box->text().size()); });
    } else {
        // Each timer uses box as its context, so a box destroyed before the timer fires never runs
        // the lambda.
        QTimer::singleShot(0, box, [box] { box->selectAll(); });
    }
}

bool ConfigPanel::eventFilter(QObject* watched, QEvent* event) {
    // The label follows the platform only when the operator leaves the combo box, not on each
    // change of selection.
    if (event->type() == QEvent::FocusOut && watched == m_ComboPlatform)
        SetDatabaseLabel();
    if (event->type() == QEvent::FocusIn)
        if (auto* box = qobject_cast<QLineEdit*>(watched))
            selectOnFocus(box);
    // Returning the base result lets every filtered event still reach its widget.
    return QWidget::eventFilter(watched, event);
}

}  // namespace widgets
