#pragma once

#include <QObject>
#include <functional>

#include "console/schedules/ConsoleJobs.h"

class QWidget;

namespace console {

class ConsoleSession;
class FrameDetails;
class frmAlert;

// What the main window shows of the copy jobs: the detail frame, the alert
// window and the schedule editor, over the window-free ConsoleJobs. The main
// window forwards its timers and menu items here.
class ConsoleJobsView : public QObject {
    Q_OBJECT
public:
    // `detailHolder` is the main window's detail frame, which gets the controls.
    ConsoleJobsView(ConsoleSession& session, QWidget* window, QWidget* detailHolder);
    ~ConsoleJobsView() override;

    // After the registration with the registry: serves the remote requests.
    void publish() { m_jobs.publishExternRequests(); }

    void tmrSyncMonitor_Timer() { m_jobs.engine().tmrSyncMonitor_Timer(); }
    void tmrQueueMonitor_Timer() { m_jobs.copyJobs().tmrQueueMonitor_Timer(); }
    // Serial Sync was switched: off drops every queued job.
    void serialSyncSwitched();
    void mAlerts_Click();
    void mSchedules_Click();
    void mFulldata_Click();
    void mChangeData_Click();
    // Shows the detail frame of the session's CurrRecord.
    void showDetails();
    // False when a save the operator asked for was refused: the shown table stays.
    bool CheckUnsavedSettings();
    bool AreCopyJobsRunning() { return m_jobs.copyJobs().AreCopyJobsRunning(); }
    // The main window unloads: the alert window writes its history.
    void unloadAlertWindow();

    ConsoleJobs& jobs() { return m_jobs; }
    FrameDetails* frameDetails() const { return m_frameDetails; }
    frmAlert* alertWindow() const { return m_alert; }

    std::function<void()> onFatalError;
    std::function<void()> onTableListChanged;
    std::function<void()> onBoldMarksChanged;

private:
    void synchronizeAll(std::int16_t method);

    ConsoleSession& m_session;
    QWidget* m_window;
    ConsoleJobs m_jobs;
    FrameDetails* m_frameDetails = nullptr;
    frmAlert* m_alert = nullptr;
};

}  // namespace console
