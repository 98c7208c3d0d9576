#pragma once

#include <QWidget>
#include <map>
#include <string>
#include <string_view>

#include "common/config/ConfigUpdate.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;

namespace widgets {

// The tool tips in which the console's login form and the selector's editor
// differ; the other controls' tips are the same in both.
struct DatabaseToolTips {
    QString dsn;
    QString platform;
    QString database;
    QString user;
};

// The values of one configuration on three tabs (database, middleware,
// directories) with "OK" and "Cancel" below: the body of the console's login
// form and of the selector's editor. Controls carry the names the forms give
// them, so tests find them by name.
class ConfigPanel : public QWidget {
    Q_OBJECT
public:
    explicit ConfigPanel(const DatabaseToolTips& toolTips, QWidget* parent = nullptr);

    // Clears the platform list and adds both platforms, none selected.
    void FillPlatformList();
    // Shows only the page of tab 0, 1 or 2; any other index changes nothing.
    void TSConfig_Click(int index);
    // "Save Password" ticked enables "Auto Login"; unticked clears and disables it.
    void ChkSavePass_Click();
    // The database box's label: "Schema " for Oracle, else "Database ".
    void SetDatabaseLabel();

    // Shows one value of a configuration file in its control; keys without a
    // control are ignored. A text box the operator leaves as shown gives back
    // the value's very bytes, even those a text box cannot show (a file
    // written in another code page). "savepass" applies the Save Password rule, while
    // "autologin" ticks its box from its own value alone.
    void showValue(std::string_view key, const std::string& value);
    void setLogDirectory(const std::string& folder);
    // The controls as they stand, untrimmed.
    config::LoginFormValues values() const;

    QCheckBox* ChkAutoLogin() const { return m_ChkAutoLogin; }
    QPushButton* cmdOK() const { return m_cmdOK; }
    QPushButton* cmdCancel() const { return m_cmdCancel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void setToolTips(const DatabaseToolTips& toolTips);
    void selectOnFocus(QLineEdit* box);
    void showText(QLineEdit* box, const std::string& value);
    // The box's text; the bytes it was shown from while it still shows them.
    std::string textOf(const QLineEdit* box) const;

    struct ShownValue {
        QString shown;
        std::string bytes;
    };
    std::map<const QLineEdit*, ShownValue> m_shownValues;

    QTabBar* m_TSConfig = nullptr;
    QFrame* m_fraDBDetails = nullptr;
    QFrame* m_fraHux = nullptr;
    QFrame* m_fraDirectory = nullptr;
    QComboBox* m_ComboPlatform = nullptr;
    QLineEdit* m_txtdsn = nullptr;
    QLabel* m_Label2 = nullptr;
    QLineEdit* m_txtdatabase = nullptr;
    QLineEdit* m_txtUserName = nullptr;
    QLineEdit* m_txtPassword = nullptr;
    QCheckBox* m_ChkSavePass = nullptr;
    QCheckBox* m_ChkAutoLogin = nullptr;
    QLineEdit* m_txtconnection = nullptr;
    QLineEdit* m_txtlog = nullptr;
    QLineEdit* m_txtwebdirectory = nullptr;
    QLineEdit* m_txtMasterdataDirectory = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdCancel = nullptr;
};

// The length of the component name in a bus component text: from its fourth
// character up to the first "," at or after it; 0 when no "," follows.
int GetComponentNameLength(const QString& text);

// Whole-number value of a configuration text as the forms read it: the
// leading numeric part, rounded half to even.
long roundedNumber(const std::string& text);

}  // namespace widgets
