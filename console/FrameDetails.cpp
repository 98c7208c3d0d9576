/*
 * Shows and edits the sync settings of the session's current table (CurrRecord): its code and
 * name, last sync time, auto-sync flag and schedule, and for order tables a status filter on a
 * second tab. show_Framedetails_info rebuilds it all, reading the schedule codes first through
 * runDatabaseRead on a worker thread, then putting the values m_settings gives for the table on
 * the controls. Clicks run inside runHandler, which logs any exception; when tellOfARefusedRead
 * returns false it calls onFatalError, if one is set. Save hands the controls' values to
 * m_settings. The two copy buttons first settle unsaved changes through CheckUnsavedSettings, then
 * call m_jobs.TriggerDataCopyJob with method 1 (full) or 2 (changed data).
 */
#include "console/FrameDetails.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "common/db/Connection.h"
#include "console/ConsoleLog.h"
#include "console/ConsoleSession.h"
#include "console/DatabaseWork.h"
#include "console/ElidedLabel.h"
#include "console/MessageBoxes.h"
#include "console/WaitingForDatabase.h"
#include "console/schedules/DataCopyJobs.h"
#include "console/schedules/ScheduleStore.h"
#include "console/schedules/ScheduleTexts.h"

namespace console {

namespace {

// Converts a store string to Qt; fromStdString reads it as UTF-8.
QString q(const std::string& text) { return QString::fromStdString(text); }

// Captions of the filter frame: service orders (table 11) or their activities.
struct FilterCaptions {
    const char* frame;
    // One caption per radio button, in m_OptionStatus order: 0 shows all, 1 leaves out closed
    // ones, 2 leaves out costed and closed ones; that index is what SettingsControls::OptionStatus
    // holds.
    std::array<const char*, 3> options;
};
constexpr FilterCaptions kOrderCaptions{"Service Order Status",
                                        {"All Orders", "Exclude Closed Orders", "Exclude Costed and Closed Orders"}};
constexpr FilterCaptions kActivityCaptions{
    "Service Order Activities Status",
    {"All Activities", "Exclude Closed Activities", "Exclude Costed and Closed Activities"}};
// Table 11 gets the order captions; any other order table gets the activity captions.
constexpr std::int32_t kServiceOrdersTableId = 11;

// runDatabaseRead needs the engine of the session's connection to open its own of the same kind;
// with no connection this raises ObjectVariableNotSet instead of reading through a null pointer.
db::Engine engineOf(ConsoleSession& session) {
    const db::Connection* connection = session.VuxConn();
    if (!connection)
        automation::raise(automation::ErrorNumber::ObjectVariableNotSet, "FrameDetails", "Object variable not set");
    return connection->engine();
}

}  // namespace

FrameDetails::FrameDetails(ConsoleSession& session, DataCopyJobs& jobs, QWidget* parent)
    : QWidget(parent), m_session(session), m_jobs(jobs), m_settings(session.tables()) {
    setObjectName("FrameDetailsContent");
    createControls();
    WaitingForDatabase::showWhileTheOperatorWaits();
}

FrameDetails::~FrameDetails() = default;

void FrameDetails::createControls() {
    // Grid of three columns: table code and name in row 0, last sync time in row 1, the
    // configuration box across all columns in row 2, the three buttons in row 3.
    auto* layout = new QGridLayout(this);
    auto* lblTable = new QLabel("Table", this);
    m_lblTCode = new QLabel(this);
    m_lblTCode->setObjectName("lblTCode");
    m_lblTDesc = new ElidedLabel(Qt::ElideRight, this);
    m_lblTDesc->setObjectName("lblTDesc");
    auto* lblLUTM = new QLabel("Last sync time", this);
    m_lblDate = new QLabel(this);
    m_lblDate->setObjectName("lblDate");
    layout->addWidget(lblTable, 0, 0);
    layout->addWidget(m_lblTCode, 0, 1);
    layout->addWidget(m_lblTDesc, 0, 2);
    layout->addWidget(lblLUTM, 1, 0);
    layout->addWidget(m_lblDate, 1, 1, 1, 2);

    auto* frameConfig = new QGroupBox("Configuration", this);
    frameConfig->setObjectName("FrameConfig");
    auto* configLayout = new QVBoxLayout(frameConfig);
    // The tab bar owns no pages: its index only decides which of the two sibling widgets
    // TSConfig_Click makes visible.
    m_TSConfig = new QTabBar(frameConfig);
    m_TSConfig->setObjectName("TSConfig");
    m_FrameSettings = createSettingsPage();
    m_FrameFilter = createFilterPage();
    // Both pages take the room of the taller one, so switching tabs moves nothing.
    const int pageHeight = std::max(m_FrameSettings->sizeHint().height(), m_FrameFilter->sizeHint().height());
    m_FrameSettings->setMinimumHeight(pageHeight);
    m_FrameFilter->setMinimumHeight(pageHeight);
    configLayout->addWidget(m_TSConfig);
    configLayout->addWidget(m_FrameSettings);
    configLayout->addWidget(m_FrameFilter);
    layout->addWidget(frameConfig, 2, 0, 1, 3);
    // show_Framedetails_info rebuilds the tabs with this signal blocked, so it calls
    // TSConfig_Click itself afterwards.
    connect(m_TSConfig, &QTabBar::currentChanged, this, [this] { TSConfig_Click(); });

    auto* cmdSave = new QPushButton("Save", this);
    cmdSave->setObjectName("cmdSave");
    auto* cmdFullTable = new QPushButton("Do Full Table Sync ", this);
    cmdFullTable->setObjectName("cmdFullTable");
    auto* cmdOnlyChanged = new QPushButton("Do Changed Data Sync", this);
    cmdOnlyChanged->setObjectName("cmdOnlyChanged");
    layout->addWidget(cmdSave, 3, 0);
    layout->addWidget(cmdFullTable, 3, 1);
    layout->addWidget(cmdOnlyChanged, 3, 2);
    // Each click runs inside runHandler, so an exception from a handler is logged and never
    // reaches Qt's event loop.
    connect(cmdSave, &QPushButton::clicked, this, [this] { runHandler([this] { cmdSave_Click(); }); });
    connect(cmdFullTable, &QPushButton::clicked, this, [this] { runHandler([this] { cmdFullTable_Click(); }); });
    connect(cmdOnlyChanged, &QPushButton::clicked, this, [this] { runHandler([this] { cmdOnlyChanged_Click(); }); });
}

// Rows: 0 auto sync, 1 schedule combo and description, 2 to 4 the three-by-three info grid, 5 the
// recurrence text across all columns.
QWidget* FrameDetails::createSettingsPage() {
    auto* page = new QWidget(this);
    page->setObjectName("FrameSettings");
    auto* layout = new QGridLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel("Auto Synchronize", page), 0, 0);
    m_CheckAutoSync = new QCheckBox(page);
    m_CheckAutoSync->setObjectName("CheckAutoSync");
    layout->addWidget(m_CheckAutoSync, 0, 1);
    layout->addWidget(new QLabel("Use Schedule", page), 1, 0);
    m_ComboSchedule = new QComboBox(page);
    m_ComboSchedule->setObjectName("ComboSchedule");
    layout->addWidget(m_ComboSchedule, 1, 1);
    // Descriptions and day lists may be long: shortened rather than widening the frame.
    m_lblSchedDesc = new ElidedLabel(Qt::ElideRight, page);
    m_lblSchedDesc->setObjectName("lblSchedDesc");
    layout->addWidget(m_lblSchedDesc, 1, 2);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            QLabel* label = new QLabel(page);
            // Names run lblInfo11 to lblInfo33, row then column, counted from 1.
            label->setObjectName(QString("lblInfo%1%2").arg(row + 1).arg(column + 1));
            layout->addWidget(label, row + 2, column);
            // Column 0 holds captions; column 1 holds the start time, interval and end time by
            // row; column 2 holds the method sentence of each.
            m_lblInfo[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = label;
        }
    }
    // The longest time, interval and method texts set the columns, whatever schedule is shown.
    const QFontMetrics metrics = page->fontMetrics();
    for (auto& row : m_lblInfo) {
        // Rows 0 and 2 show a time and row 1 an interval, so every row takes the wider of the two
        // samples.
        row[1]->setMinimumWidth(std::max(metrics.horizontalAdvance("12:00 AM"), metrics.horizontalAdvance("9999  Minutes")));
        row[2]->setMinimumWidth(metrics.horizontalAdvance("with Changed Data sync "));
    }
    m_lblInfo4 = new ElidedLabel(Qt::ElideRight, page);
    m_lblInfo4->setObjectName("lblInfo4");
    layout->addWidget(m_lblInfo4, 5, 0, 1, 3);
    // activated fires only on the operator's pick, not on setCurrentIndex from code, so
    // applyControls never starts a schedule read.
    connect(m_ComboSchedule, &QComboBox::activated, this, [this] { runHandler([this] { ComboSchedule_Click(); }); });
    return page;
}

QWidget* FrameDetails::createFilterPage() {
    auto* page = new QWidget(this);
    page->setObjectName("FrameFilter");
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    m_FrameOrderStatus = new QGroupBox(kOrderCaptions.frame, page);
    m_FrameOrderStatus->setObjectName("FrameOrderStatus");
    auto* options = new QVBoxLayout(m_FrameOrderStatus);
    options->addWidget(new QLabel("Order Status", m_FrameOrderStatus));
    // Captions are taken by the same index, so m_OptionStatus must not have more buttons than the
    // three captions.
    for (std::size_t option = 0; option < m_OptionStatus.size(); ++option) {
        m_OptionStatus[option] = new QRadioButton(kOrderCaptions.options[option], m_FrameOrderStatus);
        m_OptionStatus[option]->setObjectName(QString("OptionStatus%1").arg(option));
        options->addWidget(m_OptionStatus[option]);
    }
    layout->addWidget(m_FrameOrderStatus);
    return page;
}

template <class Action>
void FrameDetails::runHandler(Action action) {
    try {
        action();
    } catch (...) {
        m_session.errorLog().WriteErrorToLogfile();
        // A table locked against readers, or a database that did not answer,
        // is the database's state, not a fault.
        if (tellOfARefusedRead())
            return;
        // onFatalError is optional: without it, a failure that is not a refused read is only
        // logged and the frame stays as it was.
        if (onFatalError)
            onFatalError();
    }
}

// Returns 0 when all is shown. A DatabaseBusy is logged and rethrown unchanged so the caller can
// tell a refused read; any other failure is logged and replaced by error 100.
std::int32_t FrameDetails::show_Framedetails_info() {
    try {
        WriteToLog("Enter show_Framedetails_info ...");
        // The read first: refused, it leaves the frame on the table it showed,
        // its name and settings together.
        FillComboListWithSchedules();
        const std::int32_t tableId = m_session.CurrRecord;
        const TableRecord& record = m_session.tables()[tableId];
        {
            // Blocked so that emptying and refilling the tabs fires no currentChanged;
            // TSConfig_Click runs once, further down.
            const QSignalBlocker blocker(m_TSConfig);
            while (m_TSConfig->count() > 0)
                m_TSConfig->removeTab(0);
            m_TSConfig->addTab("Settings");
        }
        // The Settings page matches the only tab so far, index 0, which the rebuild leaves
        // current.
        m_FrameFilter->hide();
        m_FrameSettings->show();
        m_lblTCode->setText(q(record.TableName));
        m_lblTDesc->setText(q(record.NodeName));
        // Order tables get a second tab whose captions depend on the id: table 11 reads "All
        // Orders", any other order table "All Activities".
        if (TableSettings::isOrderTable(record.TableName)) {
            const FilterCaptions& captions = tableId == kServiceOrdersTableId ? kOrderCaptions : kActivityCaptions;
            m_FrameOrderStatus->setTitle(captions.frame);
            for (std::size_t option = 0; option < m_OptionStatus.size(); ++option)
                m_OptionStatus[option]->setText(captions.options[option]);
            const QSignalBlocker blocker(m_TSConfig);
            m_TSConfig->addTab("Filters");
        }
        // applyControls also records the schedule now shown as the one a refused pick goes back
        // to.
        applyControls(m_settings.show(tableId));
        TSConfig_Click();
        ShowScheduleInfo();
        ShowLastSyncTime();
        WriteToLog("Exit show_Framedetails_info ...");
        return 0;
    } catch (const DatabaseBusy&) {
        m_session.errorLog().WriteErrorToLogfile();
        throw;
    } catch (...) {
        m_session.errorLog().WriteErrorToLogfile();
        automation::raise(100, "show_Framedetails_info", "Failed");
    }
}

void FrameDetails::ShowLastSyncTime() {
    const std::int32_t tableId = m_session.CurrRecord;
    // Ids below 1 or above kMaxTables leave the label as it was.
    if (tableId < 1 || tableId > kMaxTables)
        return;
    const TableRecord& record = m_session.tables()[tableId];
    // A table never synced has no lutm and shows "No Update Yet".
    m_lblDate->setText(record.lutm ? q(record.lutm->toText()) : QString("No Update Yet"));
}

void FrameDetails::TSConfig_Click() {
    // Index 0 shows Settings and 1 shows Filters; with no tabs the index is -1 and both pages
    // hide.
    const int tab = m_TSConfig->currentIndex();
    m_FrameSettings->setVisible(tab == 0);
    m_FrameFilter->setVisible(tab == 1);
}

// With no radio button checked, OptionStatus keeps what a new SettingsControls holds; the group's
// exclusivity leaves at most one checked.
SettingsControls FrameDetails::controls() const {
    SettingsControls controls;
    controls.CheckAutoSync = m_CheckAutoSync->isChecked();
    controls.ComboScheduleText = m_ComboSchedule->currentText().toStdString();
    for (std::size_t option = 0; option < m_OptionStatus.size(); ++option)
        if (m_OptionStatus[option]->isChecked())
            controls.OptionStatus = static_cast<int>(option);
    return controls;
}

void FrameDetails::applyControls(const SettingsControls& controls) {
    m_CheckAutoSync->setChecked(controls.CheckAutoSync);
    // A table without a schedule keeps the empty first entry.
    const bool scheduled = !automation::trimBlanks(controls.ComboScheduleText).empty();
    // A blank code keeps the empty first entry; a code that is not in the list falls to index 1,
    // the first schedule read, not to the empty entry.
    m_ComboSchedule->setCurrentIndex(scheduled ? FindScheduleIndex(controls.ComboScheduleText) : 0);
    // Kept so that ComboSchedule_Click can put the combo back when reading a newly picked schedule
    // is refused.
    m_scheduleBeforePick = m_ComboSchedule->currentText();
    setOption(controls.OptionStatus);
}

// An option outside 0 to 2 (-1, say) leaves every button unchecked.
void FrameDetails::setOption(int option) {
    // "None selected" needs the group's exclusivity lifted for a moment.
    for (QRadioButton* button : m_OptionStatus)
        button->setAutoExclusive(false);
    for (std::size_t index = 0; index < m_OptionStatus.size(); ++index)
        m_OptionStatus[index]->setChecked(static_cast<int>(index) == option);
    for (QRadioButton* button : m_OptionStatus)
        button->setAutoExclusive(true);
}

void FrameDetails::FillComboListWithSchedules() {
    try {
        WriteToLog("Enter FillComboListWithSchedules ...");
        const std::vector<std::string> codes = runDatabaseRead<std::vector<std::string>>(
            Waiter::Operator, engineOf(m_session), [](db::Connection& own) { return ScheduleStore(own).scheduleCodes(); });
        // Cleared only after the read returned, so a refused read leaves the old list and
        // selection in place; entry 0 is always the empty one and codes follow from 1.
        m_ComboSchedule->clear();
        m_ComboSchedule->addItem("");
        for (const std::string& code : codes)
            m_ComboSchedule->addItem(q(code));
        WriteToLog("Exit FillComboListWithSchedules ...");
    } catch (const DatabaseBusy&) {
        m_session.errorLog().WriteErrorToLogfile();
        throw;
    } catch (...) {
        m_session.errorLog().WriteErrorToLogfile();
        automation::raise(100, "FillComboListWithSchedules", "Could not initialize schedules");
    }
}

// Compares with blanks trimmed on both sides, so " A " finds the item "A"; a blank or unmatched
// code gives 1.
int FrameDetails::FindScheduleIndex(const std::string& code) const {
    const std::string_view wanted = automation::trimBlanks(code);
    if (wanted.empty())
        return 1;
    for (int index = 0; index < m_ComboSchedule->count(); ++index)
        if (automation::trimBlanks(m_ComboSchedule->itemText(index).toStdString()) == wanted)
            return index;
    return 1;
}

// Column 0 holds only these captions, which ClearScheduleDetails leaves in place.
void FrameDetails::ShowScheduleCaptions() {
    m_lblInfo[0][0]->setText("Begin  at ");
    m_lblInfo[1][0]->setText("Repeat every ");
    m_lblInfo[2][0]->setText("End at ");
}

void FrameDetails::ShowScheduleDetails(const ScheduleRecord& s) {
    m_lblSchedDesc->setText(q(s.dsca));
    m_lblInfo[0][1]->setText(q(ScheduleTexts::timeText(s.sttm)));
    m_lblInfo[2][1]->setText(q(ScheduleTexts::timeText(s.entm)));
    m_lblInfo[0][2]->setText(q(ScheduleTexts::methodSentence(s.smet)));
    m_lblInfo[1][2]->setText(q(ScheduleTexts::methodSentence(s.rmet)));
    m_lblInfo[2][2]->setText(q(ScheduleTexts::methodSentence(s.emet)));
    m_lblInfo[1][1]->setText(q(ScheduleTexts::intervalText(s.rint, s.rinu)));
    m_lblInfo4->setText(q(ScheduleTexts::RecurrenceText(s.rtyp)));
}

// Empties columns 1 and 2, the recurrence text and the description; the captions stay.
void FrameDetails::ClearScheduleDetails() {
    for (auto& row : m_lblInfo) {
        row[1]->clear();
        row[2]->clear();
    }
    m_lblInfo4->clear();
    m_lblSchedDesc->clear();
}

void FrameDetails::ComboSchedule_Click() {
    try {
        FillInfoStringsForSchedule(m_ComboSchedule->currentText().toStdString());
    } catch (const DatabaseBusy&) {
        // findText gives -1 when the earlier text is no longer listed, and the combo then shows no
        // entry.
        m_ComboSchedule->setCurrentIndex(m_ComboSchedule->findText(m_scheduleBeforePick));
        throw;
    }
    // Only a read that was not refused makes this pick the one to go back to.
    m_scheduleBeforePick = m_ComboSchedule->currentText();
}

void FrameDetails::FillInfoStringsForSchedule(const std::string& code) {
    try {
        ShowScheduleCaptions();
        const std::optional<ScheduleRecord> schedule = runDatabaseRead<std::optional<ScheduleRecord>>(
            Waiter::Operator, engineOf(m_session),
            [code](db::Connection& own) { return ScheduleStore(own).ReadSchedule(code); });
        // A non-blank code with no schedule is reported in a box; the empty entry just clears the
        // labels.
        if (!schedule && !automation::trimBlanks(code).empty())
            MsgBox("Failed to read Schedule: " + code, Buttons::OK, Icon::None, "");
        schedule ? ShowScheduleDetails(*schedule) : ClearScheduleDetails();
    } catch (const DatabaseBusy&) {
        m_session.errorLog().WriteErrorToLogfile();
        throw;
    } catch (...) {
        m_session.errorLog().WriteErrorToLogfile();
        automation::raise(100, "FillInfoStringsForSchedule", "Failed");
    }
}

bool FrameDetails::CheckUnsavedSettings() {
    // With no table chosen there is nothing to keep, so leaving is allowed.
    if (m_session.CurrRecord < 1)
        return true;
    SettingsControls current = controls();
    try {
        if (!m_settings.CheckUnsavedSettings(m_session.CurrRecord, current, engineOf(m_session)))
            return false;
    } catch (const DatabaseBusy&) {
        // The operator answered Yes to leaving, not Save: said what to do then.
        reportRefusedSave("Your changes are still on the screen, and this table with them: press Save, or leave it "
                          "again, when it has ended.");
        return false;
    }
    // What current holds after the check goes back on the controls; the schedule labels are
    // redrawn from the record only when its schedule differs from what the combo showed.
    const bool scheduleBack = current.ComboScheduleText != m_ComboSchedule->currentText().toStdString();
    applyControls(current);
    if (scheduleBack)
        ShowScheduleInfo();
    return true;
}

// The labels of the shown record's schedule.
void FrameDetails::ShowScheduleInfo() {
    const TableRecord& record = m_session.tables()[m_session.CurrRecord];
    m_lblSchedDesc->setText(q(record.Schedule.dsca));
    ShowScheduleCaptions();
    // Uses the record's schedule held in memory, with no database read; a blank csch also clears
    // the description set above.
    automation::trimBlanks(record.csch).empty() ? ClearScheduleDetails() : ShowScheduleDetails(record.Schedule);
}

void FrameDetails::cmdSave_Click() {
    try {
        // Only DatabaseBusy is handled here; any other failure goes on to runHandler.
        m_settings.cmdSave_Click(m_session.CurrRecord, controls(), engineOf(m_session));
    } catch (const DatabaseBusy&) {
        reportRefusedSave("Press Save again when it has ended.");
    }
}

// A database busy with a copy is the console's everyday state, not a fault:
// said like the schedule editor's refused save, and the console goes on.
void FrameDetails::reportRefusedSave(const std::string& remedy) {
    m_session.errorLog().WriteErrorToLogfile();
    MsgBox(busyRefusalText(remedy), Buttons::OK, Icon::Critical);
}

void FrameDetails::copyNow(std::int16_t method) {
    // Nothing is triggered when CheckUnsavedSettings returns false, whether changes were kept on
    // screen or their save was refused.
    if (CheckUnsavedSettings())
        m_jobs.TriggerDataCopyJob(m_session.CurrRecord, method, -1, "");
}

void FrameDetails::cmdFullTable_Click() { copyNow(1); }

void FrameDetails::cmdOnlyChanged_Click() { copyNow(2); }

}  // namespace console
