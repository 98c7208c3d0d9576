#include "console/frmWaiting.h"

#include <QLabel>
#include <QVBoxLayout>

#include "console/MessageBoxes.h"

namespace console {

frmWaiting::frmWaiting(const std::string& waitingFor) : QWidget(nullptr, Qt::Dialog) {
    setObjectName("frmWaiting");
    setWindowTitle(kProgramTitle);
    m_lblWaiting = new QLabel(QString::fromStdString("Waiting for the database: " + waitingFor + ".\n" +
                                                     "Another program (usually a copy) may hold it, or its server may not be answering.\n" +
                                                     "Press Esc to stop waiting."),
                              this);
    m_lblWaiting->setObjectName("lblWaiting");
    m_lblWaiting->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(m_lblWaiting);
    setMinimumWidth(420);
    adjustSize();
}

}  // namespace console
