#pragma once

#include <QDialog>

class QLineEdit;

namespace console {

// The "New Schedule" dialog: asks for the code and description of a new
// schedule and lets its owner say whether the code exists already.
class frmSched : public QDialog {
    Q_OBJECT
public:
    explicit frmSched(QWidget* parent = nullptr);

    void cmdOk_Click();
    // Empties both boxes and puts the cursor into the code box for the next showing.
    void clearFields();
    QLineEdit* txtSchedule() const { return m_txtSchedule; }
    QLineEdit* txtDesc() const { return m_txtDesc; }
    // Said by the listener of ScheduleAdded when the database refused the
    // new schedule: the dialog stays open with what was typed.
    void refuseAdding() { m_refused = true; }

signals:
    // The listener sets *ScheduleExists when the code is taken.
    void ScheduleAdded(const QString& SchedCode, const QString& SchedDesc, bool* ScheduleExists);

private:
    // Blank fields are refused on leaving them, except towards "Cancel".
    void guardFields(QWidget* cmdCancel);

    QLineEdit* m_txtSchedule = nullptr;
    QLineEdit* m_txtDesc = nullptr;
    bool m_refused = false;
};

}  // namespace console
