#pragma once

#include <QDialog>
#include <QTimer>

namespace console {

// The start-up picture, shown modally for two seconds before anything else.
class frmSplash : public QDialog {
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);

private:
    void tmrWait_Timer();

    QTimer m_tmrWait;
};

}  // namespace console
