/*
 * Joins the window-free ConsoleJobs to the main window's widgets. The constructor builds the
 * detail frame inside the holder and creates the alert window. It also hooks the session's box
 * callbacks and the jobs' callbacks to this object's own std::function members. Menu handlers
 * first let the detail frame settle unsaved settings. Only then do they open the schedule editor
 * or queue a copy of all tables.
 */
#include "console/ConsoleJobsView.h"

#include <QVBoxLayout>
#include <QWidget>

#include "common/automation/Error.h"
#include "common/db/Connection.h"
#include "common/jobs/JobCodes.h"
#include "console/ConsoleSession.h"
#include "console/FrameDetails.h"
#include "console/frmAlert.h"
#include "console/frmSchedule.h"

namespace console {

ConsoleJobsView::ConsoleJobsView(ConsoleSession& session, QWidget* window, QWidget* detailHolder)
    : m_session(session), m_window(window), m_jobs(session) {
    // The frame gets the holder as parent, and the zero-margin layout makes it fill the holder.
    m_frameDetails = new FrameDetails(session, m_jobs.copyJobs(), detailHolder);
    auto* layout = new QVBoxLayout(detailHolder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frameDetails);
    // The lambda reads onFatalError when it fires, so the main window may set it after
    // construction.
    m_frameDetails->onFatalError = [this] {
        if (onFatalError)
            onFatalError();
    };
    m_alert = new frmAlert(session, window);
    ConsoleBoxes& boxes = session.boxes();
    boxes.onShowAlertWindow = [this] { m_alert->showAlerts(); };
    // The message box stays the main window's; the alert box is shown here.
    boxes.onChanged = [this, previous = boxes.onChanged](ConsoleBoxes::Box box) {
        if (previous)
            previous(box);
        if (box == ConsoleBoxes::Box::Alert && m_alert->isVisible())
            m_alert->refresh();
    };
    m_jobs.copyJobs().onBoldMarksChanged = [this] {
        if (onBoldMarksChanged)
            onBoldMarksChanged();
    };
}

ConsoleJobsView::~ConsoleJobsView() {
    // Cleared so a later show-alert request from the session's boxes does not reach this object
    // once it is destroyed.
    m_session.boxes().onShowAlertWindow = nullptr;
}

void ConsoleJobsView::serialSyncSwitched() {
    // Switching Serial Sync off empties the table request queue; switching it on changes nothing
    // here.
    if (!m_session.serialSyncOn())
        m_jobs.copyJobs().ClearTableRequestQueue();
}

void ConsoleJobsView::mAlerts_Click() { m_alert->showAlerts(); }

void ConsoleJobsView::mSchedules_Click() {
    if (!CheckUnsavedSettings())
        return;
    const db::Connection* connection = m_session.VuxConn();
    // Without a connection the schedule editor cannot be built, so an ObjectVariableNotSet error
    // is raised instead.
    if (!connection)
        automation::raise(automation::ErrorNumber::ObjectVariableNotSet, "mSchedules_Click", "Object variable not set");
    frmSchedule editor(m_session.errorLog(), connection->engine(), m_window);
    const auto reload = [this] {
        if (onTableListChanged)
            onTableListChanged();
    };
    // Adding, updating or closing a schedule all reload the table list through onTableListChanged.
    connect(&editor, &frmSchedule::NewScheduleAdded, this, reload);
    connect(&editor, &frmSchedule::ScheduleUpdated, this, reload);
    connect(&editor, &frmSchedule::ScheduleClosed, this, reload);
    // The modal editor is shown only when its load succeeds.
    if (editor.Form_Load())
        editor.exec();
}

void ConsoleJobsView::synchronizeAll(std::int16_t method) {
    if (!CheckUnsavedSettings())
        return;
    // The method is 1 from the Full Data menu item and 2 from Change Data, queued for
    // AllQELTablesID.
    m_jobs.copyJobs().TriggerDataCopyJob(jobs::AllQELTablesID, method, -1, "");
}

void ConsoleJobsView::mFulldata_Click() { synchronizeAll(1); }

void ConsoleJobsView::mChangeData_Click() { synchronizeAll(2); }

void ConsoleJobsView::showDetails() { m_frameDetails->show_Framedetails_info(); }

bool ConsoleJobsView::CheckUnsavedSettings() { return m_frameDetails->CheckUnsavedSettings(); }

void ConsoleJobsView::unloadAlertWindow() {
    if (m_alert->isVisible())
        m_alert->close();
}

}  // namespace console
