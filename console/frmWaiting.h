#pragma once

#include <QWidget>
#include <string>

#include "console/DatabaseWork.h"

class QLabel;

namespace console {

// Says what the console waits for when no other window of it is on the
// screen yet (start-up) or the wait may last (the ERP), what may hold it up,
// and that Esc ends the wait.
class frmWaiting : public QWidget {
    Q_OBJECT
public:
    explicit frmWaiting(const WaitingFor& waitingFor);

    // The window's text for a wait.
    static std::string textOf(const WaitingFor& waitingFor);

private:
    QLabel* m_lblWaiting = nullptr;
};

}  // namespace console
