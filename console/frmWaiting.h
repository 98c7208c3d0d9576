#pragma once

#include <QWidget>
#include <string>

class QLabel;

namespace console {

// Says what the console waits for when no other window of it is on the
// screen yet (start-up) and that Esc ends the wait.
class frmWaiting : public QWidget {
    Q_OBJECT
public:
    explicit frmWaiting(const std::string& waitingFor);

private:
    QLabel* m_lblWaiting = nullptr;
};

}  // namespace console
