/*
 * Edits the synchronization schedules kept in the database. A list of schedule codes picks the row
 * that fills the description, recurrence option, day boxes, start and end times, interval and
 * method controls, and New, Delete, Save and Close act on that row. Every database step goes
 * through runDatabaseRead or runDatabaseWork while the operator waits. A snapshot of the values
 * last loaded or saved is compared with the controls whenever the list moves, on New, on Close and
 * on any other close; a difference leads to the save question. Codes whose row was found gone are
 * remembered, so that Save then offers to add a new row and Delete refuses. Form_Load must run
 * before use, because it fills the lists and creates the New Schedule dialog.
 */
#include "console/frmSchedule.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <functional>
#include <vector>

#include "common/automation/DateTime.h"
#include "common/db/Connection.h"
#include "console/ConsoleGlobals.h"
#include "console/ConsoleLog.h"
#include "console/DatabaseWork.h"
#include "console/MessageBoxes.h"
#include "console/WaitingForDatabase.h"
#include "common/widgets/WindowPlacement.h"
#include "console/frmSched.h"
#include "console/schedules/FieldLeaveGuard.h"
#include "console/schedules/ScheduleEngine.h"
#include "console/schedules/ScheduleFieldChecks.h"
#include "console/schedules/ScheduleStore.h"
#include "console/TextConstants.h"

namespace console {

namespace {

using ScheduleTexts::Recurrence;

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QString& text) { return text.toStdString(); }

// Times of day travel as seconds since midnight: 08:30 is 30600 seconds, which gives QTime
// 08:30:00 here and the same seconds back the other way.
QTime qtimeOf(const automation::DateTime& timeOfDay) { return QTime(0, 0).addSecs(timeOfDay.secondsOfDay()); }
automation::DateTime timeOfDayOf(const QTime& time) { return automation::DateTime::fromSeconds(QTime(0, 0).secsTo(time)); }

// The entries are added later by FillCombos; this only creates and names the list.
QComboBox* methodList(QWidget* parent, const char* name) {
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    return list;
}

// The schedule list, which lets its owner speak before it drops down.
class ScheduleList final : public QComboBox {
public:
    ScheduleList(QWidget* parent, std::function<bool()> mayDropDown)
        : QComboBox(parent), m_mayDropDown(std::move(mayDropDown)) {}

    // When the callback says no (the save question was cancelled, or the save was refused), the
    // popup stays closed and the shown schedule stays chosen.
    void showPopup() override {
        if (m_mayDropDown())
            QComboBox::showPopup();
    }

private:
    std::function<bool()> m_mayDropDown;
};

// Keys with which a closed list moves to another schedule. Keys that open
// the list are left to the drop-down, and Tab, Esc and Return leave the list.
bool movesListSelection(const QKeyEvent& key) {
    // Alt and Ctrl combinations are not counted, so keys such as Alt+Down reach the drop-down,
    // which asks through showPopup.
    if (key.modifiers() & (Qt::AltModifier | Qt::ControlModifier))
        return false;
    switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    // Space opens the popup of a non-editable combo box, so it is left to showPopup.
    case Qt::Key_Space:
        return false;
    default:
        // Any printable key makes the closed list jump to a matching code. Typing "B", for
        // example, would choose the first code that starts with B.
        return !key.text().isEmpty() && key.text().front().isPrint();
    }
}

}  // namespace

// Only the controls are built here; the lists are filled and the first schedule is loaded by
// Form_Load.
frmSchedule::frmSchedule(ErrorLog& errorLog, db::Engine engine, QWidget* parent)
    : QDialog(parent), m_errorLog(errorLog), m_engine(engine) {
    setObjectName("frmSchedule");
    setWindowTitle("Pellora Service Synchronizer - Synchronization Schedule");
    createControls();
    WaitingForDatabase::showWhileTheOperatorWaits();
}

frmSchedule::~frmSchedule() = default;

void frmSchedule::createControls() {
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel("Schedule", this), 0, 0);
    m_ComboSchedule = new ScheduleList(this, [this] { return mayLeaveSchedule(); });
    m_ComboSchedule->setObjectName("ComboSchedule");
    // The filter catches the keys and wheel turns that would change the schedule without opening
    // the popup.
    m_ComboSchedule->installEventFilter(this);
    layout->addWidget(m_ComboSchedule, 0, 1);
    m_txtDesc = new QLineEdit(this);
    m_txtDesc->setObjectName("txtDesc");
    m_txtDesc->setMaxLength(45);
    layout->addWidget(m_txtDesc, 1, 0, 1, 2);

    m_frOptions = new QGroupBox(this);
    m_frOptions->setObjectName("frOptions");
    auto* options = new QHBoxLayout(m_frOptions);
    m_OptionEveryDay = new QRadioButton("Everyday", m_frOptions);
    m_OptionEveryDay->setObjectName("OptionEveryDay");
    m_OptionWeekDay = new QRadioButton("Weekdays", m_frOptions);
    m_OptionWeekDay->setObjectName("OptionWeekDay");
    m_OptionCustom = new QRadioButton("Custom", m_frOptions);
    m_OptionCustom->setObjectName("OptionCustom");
    for (QRadioButton* option : {m_OptionEveryDay, m_OptionWeekDay, m_OptionCustom})
        options->addWidget(option);
    layout->addWidget(m_frOptions, 2, 0, 1, 2);
    // clicked fires only on the operator's click, not on setChecked, so loading a row in
    // ApplyRecurrence does not go through optionClicked.
    connect(m_OptionEveryDay, &QRadioButton::clicked, this, [this] { optionClicked(Recurrence::Everyday); });
    connect(m_OptionWeekDay, &QRadioButton::clicked, this, [this] { optionClicked(Recurrence::Weekdays); });
    connect(m_OptionCustom, &QRadioButton::clicked, this, [this] { optionClicked(Recurrence::Custom); });

    m_frDays = new QGroupBox(this);
    m_frDays->setObjectName("frDays");
    auto* days = new QHBoxLayout(m_frDays);
    // One check box per entry of m_CheckDays, captioned from kDayNames and named CheckDays0,
    // CheckDays1 and so on.
    for (std::size_t day = 0; day < m_CheckDays.size(); ++day) {
        m_CheckDays[day] = new QCheckBox(ScheduleTexts::kDayNames[day], m_frDays);
        m_CheckDays[day]->setObjectName(QString("CheckDays%1").arg(day));
        days->addWidget(m_CheckDays[day]);
    }
    layout->addWidget(m_frDays, 3, 0, 1, 2);

    m_frTimes = new QGroupBox("Times", this);
    m_frTimes->setObjectName("frTimes");
    auto* times = new QGridLayout(m_frTimes);
    m_DTPickerStart = new QTimeEdit(m_frTimes);
    m_DTPickerStart->setObjectName("DTPickerStart");
    m_DTPickerEnd = new QTimeEdit(m_frTimes);
    m_DTPickerEnd->setObjectName("DTPickerEnd");
    for (QTimeEdit* picker : {m_DTPickerStart, m_DTPickerEnd})
        picker->setDisplayFormat("hh:mm AP");
    m_ComboSMethod = methodList(m_frTimes, "ComboSMethod");
    m_ComboRMethod = methodList(m_frTimes, "ComboRMethod");
    m_ComboEMethod = methodList(m_frTimes, "ComboEMethod");
    m_txtInterval = new QLineEdit(m_frTimes);
    m_txtInterval->setObjectName("txtInterval");
    // Digits only, at most four of them, so 0 to 9999; the validator still accepts a blank box,
    // and the interval guard refuses it.
    m_txtInterval->setMaxLength(4);
    m_txtInterval->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_txtInterval));
    m_ComboIntType = new QComboBox(m_frTimes);
    m_ComboIntType->setObjectName("ComboIntType");
    times->addWidget(new QLabel("First Sync at", m_frTimes), 0, 0);
    times->addWidget(m_DTPickerStart, 0, 1);
    times->addWidget(new QLabel("Method", m_frTimes), 0, 3);
    times->addWidget(m_ComboSMethod, 0, 4);
    times->addWidget(new QLabel("Repeat every", m_frTimes), 1, 0);
    times->addWidget(m_txtInterval, 1, 1);
    times->addWidget(m_ComboIntType, 1, 2);
    times->addWidget(new QLabel("Method", m_frTimes), 1, 3);
    times->addWidget(m_ComboRMethod, 1, 4);
    times->addWidget(new QLabel("Last Sync at", m_frTimes), 2, 0);
    times->addWidget(m_DTPickerEnd, 2, 1);
    times->addWidget(new QLabel("Method", m_frTimes), 2, 3);
    times->addWidget(m_ComboEMethod, 2, 4);
    layout->addWidget(m_frTimes, 4, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    // The label, handler and the names array below are matched by position, so the two tables must
    // keep the same order.
    const std::pair<const char*, void (frmSchedule::*)()> buttonRows[] = {
        {"New", &frmSchedule::cmdNew_Click}, {"Delete", &frmSchedule::cmdDelete_Click},
        {"Save", &frmSchedule::cmdSave_Click}, {"Close", &frmSchedule::cmdCancel_Click}};
    const char* names[] = {"cmdNew", "cmdDelete", "cmdSave", "cmdCancel"};
    for (std::size_t k = 0; k < std::size(buttonRows); ++k) {
        auto* button = new QPushButton(buttonRows[k].first, this);
        button->setObjectName(names[k]);
        connect(button, &QPushButton::clicked, this, [this, handler = buttonRows[k].second] { (this->*handler)(); });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons, 5, 0, 1, 2);
    widgets::makeFixedDialog(this);

    // activated is emitted only on the operator's choice; code that sets the index calls
    // ComboSchedule_Click itself through selectCode.
    connect(m_ComboSchedule, &QComboBox::activated, this, [this] { ComboSchedule_Click(); });
    // findChild finds the Close button by its object name, so this must run after the button loop.
    guardFields(findChild<QPushButton*>("cmdCancel"));
}

// "Close" is let through: it closes without the checks of the text boxes.
void frmSchedule::guardFields(QWidget* cmdCancel) {
    // The lambda reads m_saved when the check runs, so it always compares against the description
    // of the latest snapshot.
    m_descriptionGuard = new FieldLeaveGuard(m_txtDesc, [this](const std::string& text) {
        return ScheduleFieldChecks::editorDescription(text, m_saved.desc);
    });
    m_intervalGuard = new FieldLeaveGuard(m_txtInterval, &ScheduleFieldChecks::editorInterval);
    m_descriptionGuard->letThrough(cmdCancel);
    m_intervalGuard->letThrough(cmdCancel);
}

bool frmSchedule::eventFilter(QObject* watched, QEvent* event) {
    // Only list-moving key presses and wheel events on the schedule list are examined; every other
    // event goes on as usual.
    const bool movesList = watched == m_ComboSchedule &&
                           ((event->type() == QEvent::KeyPress && movesListSelection(static_cast<QKeyEvent&>(*event))) ||
                            event->type() == QEvent::Wheel);
    // Returning true swallows the event, so the current schedule stays chosen.
    if (movesList && !mayLeaveSchedule())
        return true;
    return QDialog::eventFilter(watched, event);
}

bool frmSchedule::mayLeaveSchedule() {
    // Refreshes m_ScheduleChanged from the snapshot before the question; without this step a stale
    // flag would decide whether to ask.
    CheckForChanges();
    return AskSaveIfChanged();
}

bool frmSchedule::Form_Load() {
    // Set first: Form_Unload asks the save question only once this is true.
    m_loaded = true;
    try {
        FillScheduleList();
        // The method and unit lists are filled before ClearScheduleFields, which empties their
        // choice and takes the empty snapshot.
        FillCombos();
        ClearScheduleFields();
        m_ClosedByButton = m_ScheduleChanged = false;
        // Loading the first schedule also enables the controls; an empty list leaves them
        // disabled.
        if (m_ComboSchedule->count() > 0)
            selectCode(0);
        else
            EnableDisableControls();
        setWindowTitle(windowTitle() + ": " + QString::number(globals().InstanceNo));
        // Created once and reused by every New; cmdNew_Click needs it, so Form_Load must run
        // first.
        m_NewSchedule = new frmSched(this);
        connect(m_NewSchedule, &frmSched::ScheduleAdded, this, &frmSchedule::NewSchedule_ScheduleAdded);
        return true;
    } catch (...) {
        m_errorLog.WriteErrorToLogfile();
        tellOfARefusedRead();
        m_ClosedByButton = true;
        close();
        return false;
    }
}

void frmSchedule::FillScheduleList() {
    // No list signals are emitted while the codes are replaced; a failed read goes on to
    // Form_Load's catch.
    const QSignalBlocker blocker(m_ComboSchedule);
    m_ComboSchedule->clear();
    const std::vector<std::string> codes = runDatabaseRead<std::vector<std::string>>(
        Waiter::Operator, m_engine, [](db::Connection& own) { return ScheduleStore(own).scheduleCodes(); });
    for (const std::string& code : codes)
        m_ComboSchedule->addItem(q(code));
}

void frmSchedule::FillCombos() {
    // These lists are appended to, so the call is meant to run once; a second call would list
    // every entry twice.
    m_ComboIntType->addItems({"Minutes", "Hours"});
    for (QComboBox* list : {m_ComboSMethod, m_ComboRMethod, m_ComboEMethod})
        list->addItems({"Full Table", "Changed Data"});
}

void frmSchedule::ClearScheduleFields() {
    m_txtDesc->clear();
    m_txtInterval->setText("0");
    for (QComboBox* list : {m_ComboIntType, m_ComboSMethod, m_ComboRMethod, m_ComboEMethod})
        list->setCurrentIndex(-1);
    for (QRadioButton* option : {m_OptionEveryDay, m_OptionWeekDay, m_OptionCustom}) {
        // An auto-exclusive radio button that is checked cannot be unchecked with
        // setChecked(false), so exclusivity is switched off around the call.
        option->setAutoExclusive(false);
        option->setChecked(false);
        option->setAutoExclusive(true);
    }
    // The snapshot matches the emptied screen (blank description, interval "0", no unit or
    // methods, rtyp 0, the pickers' current times), so an untouched empty screen does not count as
    // changed.
    m_saved = Snapshot{"", QTime(0, 0).secsTo(m_DTPickerStart->time()), "0", "", QTime(0, 0).secsTo(m_DTPickerEnd->time()),
                       {"", "", ""}, 0};
}

void frmSchedule::selectCode(int index) {
    {
        // Blocked so that setting the index emits nothing; the explicit call below loads the row
        // even when the index did not change.
        const QSignalBlocker blocker(m_ComboSchedule);
        m_ComboSchedule->setCurrentIndex(index);
    }
    ComboSchedule_Click();
}

void frmSchedule::ComboSchedule_Click() {
    std::optional<ScheduleRecord> schedule;
    try {
        schedule = runDatabaseRead<std::optional<ScheduleRecord>>(
            Waiter::Operator, m_engine,
            [code = s(m_ComboSchedule->currentText())](db::Connection& own) { return ScheduleStore(own).ReadSchedule(code); });
    } catch (...) {
        m_errorLog.WriteErrorToLogfile();
        // tellOfARefusedRead reports whether it told the operator; when it did not, the error's
        // own description is shown.
        if (!tellOfARefusedRead())
            MsgBox(automation::currentError().description(), Buttons::OK, Icon::Critical);
        showListAsFields();
        return;
    }
    if (!schedule) {
        MsgBox("Schedule Not found!!");
        // The fields still hold what they showed: the list goes back to it.
        showListAsFields();
        return;
    }
    m_txtDesc->setText(q(schedule->dsca));
    m_DTPickerStart->setTime(qtimeOf(schedule->sttm));
    m_txtInterval->setText(QString::number(schedule->rint));
    m_ComboIntType->setCurrentText(q(ScheduleTexts::UnitText(schedule->rinu)));
    m_DTPickerEnd->setTime(qtimeOf(schedule->entm));
    m_ComboSMethod->setCurrentText(q(ScheduleTexts::MethodText(schedule->smet ? 1 : 0)));
    m_ComboRMethod->setCurrentText(q(ScheduleTexts::MethodText(schedule->rmet ? 1 : 0)));
    m_ComboEMethod->setCurrentText(q(ScheduleTexts::MethodText(schedule->emet ? 1 : 0)));
    // A negative rtyp holds a custom day mask. It is kept so that clicking Custom again restores
    // these days; other options leave 0.
    m_CustomMask = schedule->rtyp < 0 ? schedule->rtyp : 0;
    // The controls are set before the snapshot, so it captures the day boxes too; the snapshot
    // then keeps the row's own rtyp instead of the one read back from the boxes.
    ApplyRecurrence(schedule->rtyp);
    TakeSnapshot(schedule->rtyp);
    // Remembered so that showListAsFields can point the list back at the schedule the fields show.
    m_shownCode = m_ComboSchedule->currentText();
    // The fields now come from the row as it is: Save may write it again.
    m_rowGoneCodes.remove(m_shownCode);
    EnableDisableControls();
}

// After a refused read or a schedule not found the list points at the
// schedule the fields show, so that Save cannot store them under another
// schedule's code. When they show none that is still listed (the first
// schedule of the list, or the one after a Delete, was not found), nothing
// is chosen and the fields are emptied and locked.
void frmSchedule::showListAsFields() {
    const QSignalBlocker blocker(m_ComboSchedule);
    // findText gives -1 when that code is no longer listed, for example after a Delete.
    const int shown = m_shownCode.isEmpty() ? -1 : m_ComboSchedule->findText(m_shownCode);
    m_ComboSchedule->setCurrentIndex(shown);
    if (shown < 0)
        ClearScheduleFields();
    EnableDisableControls();
}

void frmSchedule::ApplyRecurrence(std::int16_t rtyp) {
    const Recurrence option = ScheduleTexts::recurrenceOf(rtyp);
    m_OptionEveryDay->setChecked(option == Recurrence::Everyday);
    m_OptionWeekDay->setChecked(option == Recurrence::Weekdays);
    m_OptionCustom->setChecked(option == Recurrence::Custom);
    bool days[7];
    ScheduleTexts::daysOf(rtyp, days);
    // The day boxes can be changed only for Custom; Everyday and Weekdays show their days but lock
    // them.
    setDays(days, option == Recurrence::Custom);
}

void frmSchedule::setDays(const bool (&days)[7], bool enabled) {
    for (std::size_t day = 0; day < m_CheckDays.size(); ++day) {
        m_CheckDays[day]->setChecked(days[day]);
        m_CheckDays[day]->setEnabled(enabled);
    }
}

void frmSchedule::optionClicked(Recurrence option) {
    bool days[7];
    // Everyday and Weekdays show fixed day sets; Custom shows the last custom mask loaded or
    // saved, or the days of 0 when there is none.
    ScheduleTexts::daysOf(option == Recurrence::Everyday   ? kRecursEveryday
                          : option == Recurrence::Weekdays ? kRecursOnWeekdays
                                                           : m_CustomMask,
                          days);
    setDays(days, option == Recurrence::Custom);
}

std::int16_t frmSchedule::GetRecurrenceType() const {
    // None stands for a screen where no option is checked, as after ClearScheduleFields.
    Recurrence option = Recurrence::None;
    if (m_OptionEveryDay->isChecked())
        option = Recurrence::Everyday;
    else if (m_OptionWeekDay->isChecked())
        option = Recurrence::Weekdays;
    else if (m_OptionCustom->isChecked())
        option = Recurrence::Custom;
    bool days[7];
    for (std::size_t day = 0; day < m_CheckDays.size(); ++day)
        days[day] = m_CheckDays[day]->isChecked();
    return ScheduleTexts::recurrenceCode(option, days);
}

frmSchedule::Snapshot frmSchedule::currentValues() const {
    // Holds the values as shown: texts as text, times as seconds since midnight, and the
    // recurrence as its code. Field order must follow Snapshot.
    return Snapshot{s(m_txtDesc->text()),
                    QTime(0, 0).secsTo(m_DTPickerStart->time()),
                    s(m_txtInterval->text()),
                    s(m_ComboIntType->currentText()),
                    QTime(0, 0).secsTo(m_DTPickerEnd->time()),
                    {s(m_ComboSMethod->currentText()), s(m_ComboRMethod->currentText()), s(m_ComboEMethod->currentText())},
                    GetRecurrenceType()};
}

void frmSchedule::TakeSnapshot(std::int16_t rtyp) {
    m_saved = currentValues();
    m_saved.rtyp = rtyp;
}

void frmSchedule::CheckForChanges() { m_ScheduleChanged = !(currentValues() == m_saved); }

bool frmSchedule::AskSaveIfChanged() {
    bool mayGoOn = true;
    if (m_ScheduleChanged) {
        // Esc and the close button keep the edit on the screen, as Esc does
        // everywhere else in the console.
        const Answer answer =
            MsgBox("Synchronization Schedule is changed. Do you want to save?", Buttons::YesNoEscCancels, Icon::Question);
        if (answer == Answer::Cancel)
            mayGoOn = false;
        else if (answer == Answer::Yes)
            mayGoOn = saveSchedule();
    }
    // Cleared whatever the answer; the next mayLeaveSchedule works the flag out again from the
    // snapshot.
    m_ScheduleChanged = false;
    return mayGoOn;
}

bool frmSchedule::ValidateTimes() {
    // Only an end earlier than the start is refused; for example, 09:00 to 08:00 is refused, while
    // 09:00 to 09:00 passes.
    if (m_DTPickerEnd->time() < m_DTPickerStart->time()) {
        MsgBox("Last Sync must be later then First Sync.", Buttons::OK, Icon::Information);
        return false;
    }
    return true;
}

void frmSchedule::cmdSave_Click() { saveSchedule(); }

bool frmSchedule::saveSchedule() {
    // With no schedule chosen there is nothing to save, and true lets the leaving go on.
    if (m_ComboSchedule->currentIndex() < 0)
        return true;
    // A save asked for on leaving meets the checks of the text boxes too: a
    // blank interval would be stored as 0, a copy on every tick.
    if (!m_descriptionGuard->passes() || !m_intervalGuard->passes() || !ValidateTimes())
        return false;
    ScheduleRecord schedule;
    schedule.csch = s(m_ComboSchedule->currentText());
    schedule.dsca = s(m_txtDesc->text());
    schedule.sttm = timeOfDayOf(m_DTPickerStart->time());
    // The method is stored as a flag: true when the text maps to code 1.
    schedule.smet = ScheduleTexts::MethodCode(s(m_ComboSMethod->currentText())) == 1;
    // The interval guard has already refused a blank box, so toInt reads digits only.
    schedule.rint = m_txtInterval->text().toInt();
    schedule.rinu = ScheduleTexts::UnitCode(s(m_ComboIntType->currentText()));
    schedule.rmet = ScheduleTexts::MethodCode(s(m_ComboRMethod->currentText())) == 1;
    schedule.entm = timeOfDayOf(m_DTPickerEnd->time());
    schedule.emet = ScheduleTexts::MethodCode(s(m_ComboEMethod->currentText())) == 1;
    schedule.rtyp = GetRecurrenceType();
    try {
        // Once the shown schedule's row was found gone, a row of its code is
        // not the one the fields came from: Save only ever adds one then.
        const bool rowGone = m_rowGoneCodes.contains(q(schedule.csch));
        // UpdateSchedule gives false when no row of the code was updated.
        const bool updated =
            !rowGone &&
            runDatabaseRead<bool>(Waiter::Operator, m_engine,
                                  [schedule](db::Connection& own) { return ScheduleStore(own).UpdateSchedule(schedule); },
                                  WaitingFor("saving the schedule", WaitingOn::DatabaseWrite));
        // Its row is gone (another console deleted it, or a Delete whose end
        // was not known went in after all): said, and the edits stay.
        if (!updated) {
            // Marked before asking, so that a No or a failed save leaves Save and Delete aware
            // that the row is gone; the mark is removed only once the new row is saved.
            m_rowGoneCodes.insert(q(schedule.csch));
            if (!saveAsNewSchedule(schedule))
                return false;
            m_rowGoneCodes.remove(q(schedule.csch));
        }
        // A saved custom mask becomes the one Custom restores.
        if (schedule.rtyp < 0)
            m_CustomMask = schedule.rtyp;
    } catch (...) {
        // Refused by the database: the edits stay in the editor.
        reportRefusedWrite("Press Save again when it has ended.");
        return false;
    }
    // Listeners hear of the schedule only after the database write succeeded.
    emit ScheduleUpdated(q(schedule.csch));
    // The saved values become the new reference for change checks.
    TakeSnapshot(schedule.rtyp);
    m_ScheduleChanged = false;
    return true;
}

bool frmSchedule::saveAsNewSchedule(const ScheduleRecord& schedule) {
    // The trimmed code is used only in the messages; the lookups use csch as it stands.
    const std::string code(automation::trimBlanks(schedule.csch));
    // A row of the code found again means another console made one meanwhile; it is not
    // overwritten.
    const auto otherRowExists = [this, csch = schedule.csch] {
        return runDatabaseRead<std::optional<ScheduleRecord>>(
                   Waiter::Operator, m_engine,
                   [csch](db::Connection& own) { return ScheduleStore(own).ReadSchedule(csch); })
            .has_value();
    };
    if (otherRowExists()) {
        tellOtherScheduleKept(code);
        return false;
    }
    const Answer answer = MsgBox(
        std::string("Schedule Not found!!") + kNewLine + "The schedule " + code +
            " no longer exists: it was deleted (by another console, or by a Delete whose end was not known), and "
            "nothing was saved. Your changes are still on the screen." +
            kNewLine + "Save them as a new schedule " + code +
            "? No keeps them on the screen; choosing another schedule or Close, answered No, drops them.",
        Buttons::YesNo, Icon::Warning);
    // No keeps the edits on the screen and the code marked as gone.
    if (answer != Answer::Yes)
        return false;
    // False means a row of the code appeared between the check and the insert.
    const bool saved = runDatabaseRead<bool>(
        Waiter::Operator, m_engine,
        [schedule](db::Connection& own) { return ScheduleStore(own).SaveScheduleAsNew(schedule); },
        WaitingFor("saving the schedule", WaitingOn::DatabaseWrite));
    if (!saved)
        tellOtherScheduleKept(code);
    return saved;
}

void frmSchedule::tellOtherScheduleKept(const std::string& code) {
    MsgBox(std::string("A schedule ") + code +
               " was made meanwhile (by another console) and is kept as it is: nothing was saved. Your changes "
               "are still on the screen." +
               kNewLine + "Choose another code with New Schedule, or choose " + code + " again to see the other one.",
           Buttons::OK, Icon::Warning);
}

void frmSchedule::cmdNew_Click() {
    // A new schedule would be loaded over edits whose save was refused.
    if (!mayLeaveSchedule())
        return;
    // exec is modal; ScheduleAdded is handled by NewSchedule_ScheduleAdded while it runs.
    m_NewSchedule->clearFields();
    m_NewSchedule->exec();
    EnableDisableControls();
}

void frmSchedule::NewSchedule_ScheduleAdded(const QString& SchedCode, const QString& SchedDesc, bool* ScheduleExists) {
    // Trimmed and upper-cased before comparing with the trimmed list entries: typing "ab1 " gives
    // "AB1", which matches an entry "AB1".
    const QString code = SchedCode.trimmed().toUpper();
    for (int index = 0; index < m_ComboSchedule->count(); ++index) {
        if (m_ComboSchedule->itemText(index).trimmed() == code) {
            *ScheduleExists = true;
            return;
        }
    }
    try {
        InsertSchedule(s(code), s(SchedDesc.trimmed()));
    } catch (...) {
        // Refused by the database: the new schedule's dialog keeps what was typed.
        reportRefusedWrite("Press OK again when it has ended.");
        // Keeps the New Schedule dialog open with what was typed.
        m_NewSchedule->refuseAdding();
        return;
    }
    // Added at the end of the list; selectCode then loads the new row from the database.
    m_ComboSchedule->addItem(code);
    selectCode(m_ComboSchedule->count() - 1);
    // The code goes out as received, before trimming and upper-casing.
    emit NewScheduleAdded(SchedCode);
}

void frmSchedule::InsertSchedule(const std::string& iSchedule, const std::string& iDescription) {
    const automation::DateTime now = automation::DateTime::now();
    runDatabaseWork(
        Waiter::Operator, m_engine,
        [iSchedule, iDescription, now](db::Connection& own) {
            ScheduleStore(own).InsertSchedule(iSchedule, iDescription, now);
        },
        WaitingFor("adding the schedule", WaitingOn::DatabaseWrite));
}

void frmSchedule::cmdDelete_Click() {
    if (m_ComboSchedule->currentIndex() < 0)
        return;
    // The row of that code, if any, is not the one shown: not deleted unseen.
    if (m_rowGoneCodes.contains(m_ComboSchedule->currentText())) {
        const std::string code(automation::trimBlanks(s(m_ComboSchedule->currentText())));
        MsgBox("The schedule " + code + " shown here no longer exists: a schedule " + code +
                   " the database may hold now is another console's, and nothing was deleted." + kNewLine + "Choose " +
                   code + " again to see what there is now.",
               Buttons::OK, Icon::Warning);
        return;
    }
    if (MsgBox("Deleting a Schedule will Nullify any reference to it . Do you want to continue ?", Buttons::YesNo,
               Icon::Question) != Answer::Yes)
        return;
    // Taken before the database work, so the same entry is removed afterwards.
    const int index = m_ComboSchedule->currentIndex();
    try {
        const std::string code(automation::trimBlanks(s(m_ComboSchedule->currentText())));
        runDatabaseWork(
            Waiter::Operator, m_engine, [code](db::Connection& own) { ScheduleStore(own).DeleteSchedule(code); },
            WaitingFor("deleting the schedule", WaitingOn::DatabaseWrite));
    } catch (...) {
        // Nothing changed in the database, so the schedule stays listed.
        reportRefusedWrite("Press Delete again when it has ended.");
        return;
    }
    // Removed from the list only after the database delete succeeded.
    m_ComboSchedule->removeItem(index);
    if (m_ComboSchedule->count() > 0)
        selectCode(0);
    else
        ClearScheduleFields();
    EnableDisableControls();
    // Sent with an empty code after a delete.
    emit NewScheduleAdded("");
}

// Called while the refusal is the current exception.
void frmSchedule::reportRefusedWrite(const std::string& remedy) {
    // The error is logged and captured before the rethrow, which is used only to pick the message
    // by exception type.
    m_errorLog.WriteErrorToLogfile();
    const automation::Error error = automation::currentError();
    try {
        // Rethrows the exception being handled, so this must be called inside a catch block; with
        // no active exception, throw; calls std::terminate.
        throw;
    } catch (const DatabaseBusy&) {
        MsgBox(busyRefusalText(remedy), Buttons::OK, Icon::Critical);
    } catch (...) {
        MsgBox(error.description(), Buttons::OK, Icon::Critical);
    }
}

// Only a schedule chosen in the list has fields to edit: an empty list, or
// one whose chosen schedule was not found with none shown before, has none.
void frmSchedule::EnableDisableControls() {
    // The list and the buttons stay enabled; only the schedule's fields follow whether a schedule
    // is chosen.
    const bool any = m_ComboSchedule->currentIndex() >= 0;
    for (QWidget* control : std::initializer_list<QWidget*>{m_frDays, m_frOptions, m_frTimes, m_txtDesc})
        control->setEnabled(any);
}

void frmSchedule::cmdCancel_Click() {
    // A cancelled question or a refused save keeps the editor open.
    if (!mayLeaveSchedule())
        return;
    emit ScheduleClosed();
    // Tells Form_Unload that the question was already asked, so closing does not ask again.
    m_ClosedByButton = true;
    close();
}

void frmSchedule::reject() {
    // Esc goes through reject, so it passes the same unload step as the window's close button.
    if (Form_Unload())
        QDialog::reject();
}

void frmSchedule::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open with the edits.
    if (!Form_Unload()) {
        event->ignore();
        return;
    }
    event->accept();
    QDialog::closeEvent(event);
}

// Closed by any means but "Close": the change question, then the connection
// goes. A save the operator asked for and that was refused keeps the editor
// open with the edits.
bool frmSchedule::Form_Unload() {
    // Once unloaded, later calls pass straight through without asking again.
    if (m_unloaded)
        return true;
    try {
        if (m_ClosedByButton)
            m_ScheduleChanged = false;
        else if (m_loaded && !mayLeaveSchedule())
            return false;
    } catch (...) {
        // Errors raised by the question or the save are logged, and the close still goes ahead.
        m_errorLog.WriteErrorToLogfile();
    }
    m_unloaded = true;
    return true;
}

}  // namespace console
