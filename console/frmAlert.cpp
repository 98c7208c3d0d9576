/*
 * Shows the session's alert text, read-only, in its own top-level window. The caption and
 * placement are set on the first show after construction or after a close. Every show copies the
 * text in again, and a close asks the message handler to log and then clear the alert box.
 */
#include "console/frmAlert.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "console/ConsoleGlobals.h"
#include "console/ConsoleSession.h"
#include "common/widgets/WindowPlacement.h"

namespace console {

frmAlert::frmAlert(ConsoleSession& session, QWidget* parent) : QWidget(parent, Qt::Window), m_session(session) {
    setObjectName("frmAlert");
    resize(560, 300);
    setMinimumSize(320, 160);
    m_txtAlertBox = new QPlainTextEdit(this);
    m_txtAlertBox->setObjectName("txtAlertBox");
    m_txtAlertBox->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_txtAlertBox);
}

void frmAlert::showAlerts() {
    // This is false at the start and after every close, so each reopening centres the window
    // again.
    if (!m_loaded) {
        setWindowTitle("Alerts: " + QString::number(globals().InstanceNo));
        m_loaded = true;
        // Each load opens it over the main window, wholly on the screen.
        widgets::placeInsideScreen(this, parentWidget());
    }
    refresh();
    show();
    raise();
}

void frmAlert::refresh() {
    m_txtAlertBox->setPlainText(QString::fromStdString(m_session.boxes().text(ConsoleBoxes::Box::Alert)));
}

void frmAlert::closeEvent(QCloseEvent* event) {
    // Unloading keeps the text only in the history file.
    if (m_loaded && m_session.MessHandler()) {
        // A failing handler call is swallowed, so the window still closes.
        try {
            m_session.MessHandler()->call("writeAlertBoxtoLog");
            m_session.MessHandler()->call("cleanAlertBox");
        } catch (...) {
        }
    }
    m_loaded = false;
    event->accept();
}

}  // namespace console
