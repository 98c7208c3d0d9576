#pragma once

#include <QDialog>
#include <QSet>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "common/db/Dialect.h"
#include "console/Tables.h"
#include "console/schedules/ScheduleTexts.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QTimeEdit;


namespace console {

class ErrorLog;
class FieldLeaveGuard;
class frmSched;

// The schedule editor: lists the schedules, loads one, saves it, adds new ones
// through the "New Schedule" dialog and deletes them. It tells the main
// window of every change, which then reloads its table list.
class frmSchedule : public QDialog {
    Q_OBJECT
public:
    // `engine` is that of the console's database; every statement of the
    // editor runs on a connection and thread of its own.
    frmSchedule(ErrorLog& errorLog, db::Engine engine, QWidget* parent = nullptr);
    ~frmSchedule() override;

    // Reads the list; false when it could not (logged, a busy or silent
    // database told), and the editor is then closed.
    bool Form_Load();

    void ComboSchedule_Click();
    void cmdSave_Click();
    void cmdNew_Click();
    void cmdDelete_Click();
    void cmdCancel_Click();
    void InsertSchedule(const std::string& iSchedule, const std::string& iDescription);
    void EnableDisableControls();
    void NewSchedule_ScheduleAdded(const QString& SchedCode, const QString& SchedDesc, bool* ScheduleExists);
    std::int16_t GetRecurrenceType() const;
    void CheckForChanges();
    // Offers to save a changed schedule; false when the operator wanted it
    // saved and the save was refused, or cancelled the question, so what was
    // about to happen must not.
    bool AskSaveIfChanged();
    bool ScheduleChanged() const { return m_ScheduleChanged; }
    frmSched* newScheduleDialog() const { return m_NewSchedule; }
    // Esc: closes like the window's close button, asking to save first.
    void reject() override;

signals:
    void NewScheduleAdded(const QString& NewSchedule);
    void ScheduleUpdated(const QString& USchedule);
    void ScheduleClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The box of a write the database refused; a busy database gets `remedy`.
    void reportRefusedWrite(const std::string& remedy);

    struct Snapshot {
        std::string desc;
        int start = 0;
        std::string interval;
        std::string unit;
        int end = 0;
        std::array<std::string, 3> methods;
        std::int16_t rtyp = 0;
        bool operator==(const Snapshot&) const = default;
    };

    void createControls();
    void guardFields(QWidget* cmdCancel);
    bool saveSchedule();
    // After a save that found no row: asks whether to store the edits as a
    // new schedule of the same code; false keeps them on the screen unsaved.
    bool saveAsNewSchedule(const ScheduleRecord& schedule);
    void tellOtherScheduleKept(const std::string& code);
    // Before the list is opened or moved by a key: the change question.
    bool mayLeaveSchedule();
    bool Form_Unload();
    void FillScheduleList();
    void showListAsFields();
    void FillCombos();
    void ClearScheduleFields();
    void ApplyRecurrence(std::int16_t rtyp);
    void setDays(const bool (&days)[7], bool enabled);
    void optionClicked(ScheduleTexts::Recurrence option);
    Snapshot currentValues() const;
    void TakeSnapshot(std::int16_t rtyp);
    bool ValidateTimes();
    void selectCode(int index);

    ErrorLog& m_errorLog;
    const db::Engine m_engine;
    frmSched* m_NewSchedule = nullptr;
    QComboBox* m_ComboSchedule = nullptr;
    QLineEdit* m_txtDesc = nullptr;
    QGroupBox* m_frOptions = nullptr;
    QRadioButton* m_OptionEveryDay = nullptr;
    QRadioButton* m_OptionWeekDay = nullptr;
    QRadioButton* m_OptionCustom = nullptr;
    QGroupBox* m_frDays = nullptr;
    std::array<QCheckBox*, 7> m_CheckDays{};
    QGroupBox* m_frTimes = nullptr;
    QTimeEdit* m_DTPickerStart = nullptr;
    QTimeEdit* m_DTPickerEnd = nullptr;
    QComboBox* m_ComboSMethod = nullptr;
    QComboBox* m_ComboRMethod = nullptr;
    QComboBox* m_ComboEMethod = nullptr;
    QLineEdit* m_txtInterval = nullptr;
    QComboBox* m_ComboIntType = nullptr;
    FieldLeaveGuard* m_descriptionGuard = nullptr;
    FieldLeaveGuard* m_intervalGuard = nullptr;
    std::int16_t m_CustomMask = 0;
    // The code of the schedule the fields show.
    QString m_shownCode;
    // The codes whose rows were found gone on a save: until the operator
    // chooses that schedule again, Save and Delete leave any row of it alone.
    // One for each such code: a second code found gone must not lift the
    // guard of the first, whose edits the fields may still show.
    QSet<QString> m_rowGoneCodes;
    bool m_ClosedByButton = false;
    bool m_ScheduleChanged = false;
    bool m_unloaded = false;
    bool m_loaded = false;
    Snapshot m_saved;
};

}  // namespace console
