#include "console/schedules/FieldLeaveGuard.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace console {

namespace {

// While a complaint is shown and the focus is put back, the focus passes
// through other guarded boxes; none of them may complain in turn.
bool g_complaining = false;

// A click that moved the focus out of a refused box must not go on to press
// the control it landed on: eats that control's very next mouse press.
class ClickRefusal final : public QObject {
public:
    explicit ClickRefusal(QWidget* control) : QObject(control) {
        control->installEventFilter(this);
        // A focus change by keyboard brings no press; then nothing is eaten.
        QTimer::singleShot(0, this, [this, control] { retire(control); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        retire(watched);
        return true;
    }

private:
    void retire(QObject* control) {
        control->removeEventFilter(this);
        deleteLater();
    }
};

}  // namespace

FieldLeaveGuard::FieldLeaveGuard(QLineEdit* box, Check check) : QObject(box), m_box(box), m_check(std::move(check)) {
    box->installEventFilter(this);
}

bool FieldLeaveGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_box && event->type() == QEvent::FocusIn) {
        // Deferred, so the click that brought the focus does not place the cursor over the selection.
        QTimer::singleShot(0, m_box, [box = m_box] { box->selectAll(); });
    } else if (watched == m_box && event->type() == QEvent::FocusOut && leavesForCheckingControl(*event)) {
        checkOnLeaving();
    }
    return QObject::eventFilter(watched, event);
}

bool FieldLeaveGuard::leavesForCheckingControl(const QEvent& event) const {
    const Qt::FocusReason reason = static_cast<const QFocusEvent&>(event).reason();
    if (g_complaining || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return false;
    // The application's focus widget is already the control being entered.
    QWidget* next = QApplication::focusWidget();
    return next && next != m_box && next->window() == m_box->window() && !m_letThrough.contains(next);
}

void FieldLeaveGuard::checkOnLeaving() {
    const QPointer<QWidget> next = QApplication::focusWidget();
    if (!passes() && next)
        new ClickRefusal(next);
}

bool FieldLeaveGuard::passes() {
    const std::optional<FieldComplaint> complaint = m_check(m_box->text().toStdString());
    if (!complaint)
        return true;
    g_complaining = true;
    MsgBox(complaint->text, complaint->buttons, complaint->icon);
    m_box->setFocus(Qt::OtherFocusReason);
    g_complaining = false;
    return false;
}

}  // namespace console
