/*
 * Shows the program title, bold and at twice the default point size, on a frameless splash dialog
 * and accepts the dialog once a single-shot two-second timer fires, so a caller's exec() returns
 * then.
 */
#include "console/frmSplash.h"

#include <QLabel>
#include <QVBoxLayout>

#include "console/MessageBoxes.h"

namespace console {

frmSplash::frmSplash(QWidget* parent) : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    auto* picture = new QLabel(QString::fromUtf8(kProgramTitle), this);
    picture->setAlignment(Qt::AlignCenter);
    QFont font = picture->font();
    font.setPointSize(font.pointSize() * 2);
    font.setBold(true);
    picture->setFont(font);
    picture->setMinimumSize(420, 200);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture);
    m_tmrWait.setInterval(2000);
    m_tmrWait.setSingleShot(true);
    connect(&m_tmrWait, &QTimer::timeout, this, &frmSplash::tmrWait_Timer);
    m_tmrWait.start();
}

// Accepting ends the modal exec() of whoever showed the splash.
void frmSplash::tmrWait_Timer() {
    m_tmrWait.stop();
    accept();
}

}  // namespace console
