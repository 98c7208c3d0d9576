#pragma once

#include <QDialog>
#include <string>

namespace widgets {

// What tells one program's About box from another's.
struct AboutTexts {
    std::string programTitle;  // the caption follows "About ", the title label shows it
    std::string description;
    std::string boxTitle;      // the caption of the box "System Info..." shows
};

// The About box the programs share: title, version, description, legal
// notices, "OK" and "System Info...".
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(const AboutTexts& texts, QWidget* parent = nullptr);

    // There is no System Information program on this platform.
    void StartSysInfo();

private:
    std::string m_boxTitle;
};

}  // namespace widgets
