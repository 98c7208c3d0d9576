#pragma once

#include <QDialog>

namespace console {

// The console's About box.
class frmAboutVux : public QDialog {
    Q_OBJECT
public:
    explicit frmAboutVux(QWidget* parent = nullptr);

    // There is no System Information program on this platform.
    void StartSysInfo();
};

}  // namespace console
