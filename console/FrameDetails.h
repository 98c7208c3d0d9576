#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "console/Tables.h"
#include "console/schedules/TableSettings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabBar;

namespace console {

class ConsoleSession;
class DataCopyJobs;

// The detail frame of one table: its name and last copy, its Auto Sync,
// schedule and (for the order tables) order-status filter, and the two
// buttons that copy it at once. The settings' logic is TableSettings.
class FrameDetails : public QWidget {
    Q_OBJECT
public:
    FrameDetails(ConsoleSession& session, DataCopyJobs& jobs, QWidget* parent = nullptr);
    ~FrameDetails() override;

    // Fills the frame for the session's CurrRecord; raises 100 on failure.
    std::int32_t show_Framedetails_info();
    // "Last sync time" of the shown table as the catalogue holds it now; the
    // operator's edits stay as they are.
    void ShowLastSyncTime();
    // Before the shown table is left or copied: offers to save changes. False
    // when the operator wanted them saved and the database refused (reported),
    // so the edit stays on screen and what was about to happen must not.
    bool CheckUnsavedSettings();

    // A save that another writer's lock kept out is reported and keeps the
    // edit; any other failure raises to the handler's fatal path.
    void cmdSave_Click();
    void cmdFullTable_Click();
    void cmdOnlyChanged_Click();
    void ComboSchedule_Click();
    void TSConfig_Click();

    // The list entry of a schedule code; 1 for a blank or unknown code.
    int FindScheduleIndex(const std::string& code) const;

    TableSettings& settings() { return m_settings; }
    // The main window's fatal path, for errors under the frame's own handlers.
    std::function<void()> onFatalError;

private:
    void createControls();
    QWidget* createSettingsPage();
    QWidget* createFilterPage();
    SettingsControls controls() const;
    void applyControls(const SettingsControls& controls);
    void setOption(int option);
    void FillComboListWithSchedules();
    void ShowScheduleInfo();
    void ShowScheduleCaptions();
    void ShowScheduleDetails(const ScheduleRecord& schedule);
    void ClearScheduleDetails();
    void FillInfoStringsForSchedule(const std::string& code);
    void copyNow(std::int16_t method);
    // `remedy` says what the operator does once the database is free.
    void reportRefusedSave(const std::string& remedy);
    template <class Action>
    void runHandler(Action action);

    ConsoleSession& m_session;
    DataCopyJobs& m_jobs;
    TableSettings m_settings;
    QLabel* m_lblTCode = nullptr;
    QLabel* m_lblTDesc = nullptr;
    QLabel* m_lblDate = nullptr;
    QTabBar* m_TSConfig = nullptr;
    QWidget* m_FrameSettings = nullptr;
    QWidget* m_FrameFilter = nullptr;
    QCheckBox* m_CheckAutoSync = nullptr;
    QComboBox* m_ComboSchedule = nullptr;
    // The entry the list showed before the operator's pick: a pick whose
    // schedule cannot be read goes back to it, beside the labels it matches.
    QString m_scheduleBeforePick;
    QLabel* m_lblSchedDesc = nullptr;
    std::array<std::array<QLabel*, 3>, 3> m_lblInfo{};  // rows Begin, Repeat, End; columns caption, value, method
    QLabel* m_lblInfo4 = nullptr;
    QGroupBox* m_FrameOrderStatus = nullptr;
    std::array<QRadioButton*, 3> m_OptionStatus{};
};

}  // namespace console
