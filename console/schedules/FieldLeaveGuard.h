#pragma once

#include <QObject>
#include <QSet>
#include <functional>
#include <optional>
#include <string>

#include "console/schedules/ScheduleFieldChecks.h"

class QLineEdit;
class QWidget;

namespace console {

// Watches one text box: selects its whole text when it is entered, and when
// the focus leaves it for another control of the same window that checks
// fields, asks its check; a complaint is shown and the focus stays in the box.
class FieldLeaveGuard : public QObject {
public:
    using Check = std::function<std::optional<FieldComplaint>(const std::string& text)>;

    FieldLeaveGuard(QLineEdit* box, Check check);

    // Controls that may be entered without the box being checked (a "Cancel").
    void letThrough(QWidget* control) { m_letThrough.insert(control); }
    // Asks the check now, as leaving the box would: false when it complained
    // (shown, and the focus put into the box).
    bool passes();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool leavesForCheckingControl(const QEvent& event) const;
    void checkOnLeaving();

    QLineEdit* m_box;
    Check m_check;
    QSet<QWidget*> m_letThrough;
};

}  // namespace console
