/*
 * Runs the "New Schedule" dialog: a code box that turns what is typed into upper case, and a
 * description box. Both boxes are guarded so that they cannot be left blank, except when focus
 * moves to Cancel. OK checks both boxes again, emits ScheduleAdded, and then reads the two answers
 * the listener can give: the code exists (through the flag pointer) or the database refused it
 * (refuseAdding). The dialog closes with accept only when neither answer was given.
 */
#include "console/frmSched.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "console/MessageBoxes.h"
#include "common/widgets/WindowPlacement.h"
#include "console/schedules/FieldLeaveGuard.h"
#include "console/schedules/ScheduleFieldChecks.h"

namespace console {

frmSched::frmSched(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSched");
    setWindowTitle("New Schedule");
    m_txtSchedule = new QLineEdit(this);
    m_txtSchedule->setObjectName("txtSchedule");
    m_txtSchedule->setMaxLength(6);
    m_txtDesc = new QLineEdit(this);
    m_txtDesc->setObjectName("txtDesc");
    m_txtDesc->setMaxLength(45);
    // Room for a whole description and, above it, the whole caption.
    m_txtDesc->setMinimumWidth(m_txtDesc->fontMetrics().horizontalAdvance(QString(36, QLatin1Char('x'))));
    // Codes are kept in upper case whatever is typed.
    connect(m_txtSchedule, &QLineEdit::textEdited, this, [this](const QString& text) {
        // setText moves the cursor to the end, so the position is saved first; without this,
        // typing in the middle of a code would jump to the end.
        const int cursor = m_txtSchedule->cursorPosition();
        // textEdited is emitted only for the operator's own edits, not for setText, so this line
        // does not start the lambda again.
        m_txtSchedule->setText(text.toUpper());
        m_txtSchedule->setCursorPosition(cursor);
    });
    auto* cmdOk = new QPushButton("OK", this);
    cmdOk->setObjectName("cmdOk");
    auto* cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    connect(cmdOk, &QPushButton::clicked, this, [this] { cmdOk_Click(); });
    // Cancel rejects at once, without any of the checks.
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow("Schedule", m_txtSchedule);
    form->addRow("Description", m_txtDesc);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    form->addRow(buttons);
    widgets::makeFixedDialog(this);
    // Needs the Cancel button to exist already, because the guards let focus move to it unchecked.
    guardFields(cmdCancel);
}

void frmSched::clearFields() {
    m_txtSchedule->clear();
    m_txtDesc->clear();
    m_txtSchedule->setFocus();
}

void frmSched::guardFields(QWidget* cmdCancel) {
    const std::pair<QLineEdit*, FieldLeaveGuard::Check> guarded[] = {
        {m_txtSchedule, &ScheduleFieldChecks::newScheduleCode},
        {m_txtDesc, &ScheduleFieldChecks::newScheduleDescription}};
    for (const auto& [box, check] : guarded)
        (new FieldLeaveGuard(box, check))->letThrough(cmdCancel);
}

void frmSched::cmdOk_Click() {
    const QString code = m_txtSchedule->text().trimmed();
    if (code.isEmpty() || m_txtDesc->text().trimmed().isEmpty()) {
        MsgBox("Please enter code and/or description for the new schedule.", Buttons::OK, Icon::Information);
        return;
    }
    bool exists = false;
    // Cleared before each emit, so a refusal from an earlier OK does not keep the dialog open now.
    m_refused = false;
    // Both flags are read straight after the emit, which works because a same-thread connection
    // runs the listener inside this call. The code is sent trimmed and the description as typed.
    emit ScheduleAdded(code, m_txtDesc->text(), &exists);
    // The listener has already told the operator: the typed values stay in the boxes.
    if (m_refused)
        return;
    if (exists) {
        MsgBox("A schedule by this name already exists. Please choose a different name", Buttons::OK,
               Icon::Information);
        m_txtSchedule->setFocus();
        return;
    }
    accept();
}

}  // namespace console
