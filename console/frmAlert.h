#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace console {

class ConsoleSession;

// The alert window: the copy failures, newest first. Opens by itself on every
// alert; closing it writes its text to the alert history and empties it.
class frmAlert : public QWidget {
    Q_OBJECT
public:
    explicit frmAlert(ConsoleSession& session, QWidget* parent = nullptr);

    // Loads (caption with the instance number) or brings the window back.
    void showAlerts();
    void refresh();
    QPlainTextEdit* txtAlertBox() const { return m_txtAlertBox; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ConsoleSession& m_session;
    QPlainTextEdit* m_txtAlertBox = nullptr;
    bool m_loaded = false;
};

}  // namespace console
