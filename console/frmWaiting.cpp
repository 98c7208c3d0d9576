#include "console/frmWaiting.h"

#include <QLabel>
#include <QVBoxLayout>

#include "console/MessageBoxes.h"

namespace console {

namespace {

// What may hold the wait up: only a writer's wait can be a copy's doing.
const char* likelyCause(WaitingOn on) {
    switch (on) {
    case WaitingOn::DatabaseWrite:
        return "Another program (usually a copy) may hold it, or its server may not be answering.";
    case WaitingOn::DatabaseConnect:
        return "Its server may not be answering, or another program may hold it.";
    case WaitingOn::Erp:
        // The middleware waits for a held store at each of its reads in turn.
        return "Another program may hold the ERP's store (the middleware then waits up to 30 s at each of its reads "
               "of it, about a minute for the company), or the middleware may not be answering.";
    case WaitingOn::DatabaseRead:
    default:
        return "Its server may not be answering, or another program may keep readers out (database maintenance or "
               "a restore; a copy never does).";
    }
}

}  // namespace

std::string frmWaiting::textOf(const WaitingFor& waitingFor) {
    std::string text = waitingFor.on == WaitingOn::Erp ? "Waiting for the ERP middleware" : "Waiting for the database";
    if (!waitingFor.doing.empty())
        text += ": " + waitingFor.doing;
    text += ".\n" + std::string(likelyCause(waitingFor.on)) + "\n";
    if (!waitingFor.behind.empty())
        text += waitingFor.behind + "\n";
    return text + "Press Esc to stop waiting.";
}

// No minimise button: it would take the window waited in along, out of reach
// of Esc on a desktop without a task bar.
frmWaiting::frmWaiting(const WaitingFor& waitingFor)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("frmWaiting");
    setWindowTitle(kProgramTitle);
    m_lblWaiting = new QLabel(QString::fromStdString(textOf(waitingFor)), this);
    m_lblWaiting->setObjectName("lblWaiting");
    m_lblWaiting->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(m_lblWaiting);
    setMinimumWidth(420);
    adjustSize();
}

}  // namespace console
