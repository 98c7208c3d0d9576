#include "console/schedules/TableSettings.h"

#include "common/automation/Variant.h"
#include "common/db/Connection.h"
#include "console/ConsoleLog.h"
#include "console/MessageBoxes.h"
#include "console/Tables.h"
#include "console/DatabaseWork.h"
#include "console/schedules/ScheduleStore.h"

namespace console {

namespace {

constexpr std::int32_t kFilterCodes[3] = {127, 95, 79};

// Tells the listener that a save waits, for as long as it lives.
class WaitNotice {
public:
    explicit WaitNotice(const std::function<void(bool)>& notify) : m_notify(notify) {
        if (m_notify)
            m_notify(true);
    }
    ~WaitNotice() {
        if (m_notify)
            m_notify(false);
    }
    WaitNotice(const WaitNotice&) = delete;
    WaitNotice& operator=(const WaitNotice&) = delete;

private:
    const std::function<void(bool)>& m_notify;
};

}  // namespace

int TableSettings::SetFilterOptions(std::int32_t flag) {
    for (int option = 0; option < 3; ++option)
        if (kFilterCodes[option] == flag)
            return option;
    return -1;
}

std::int32_t TableSettings::ReadFilterOptions(int option) {
    return option >= 0 && option < 3 ? kFilterCodes[option] : 0;
}

bool TableSettings::isOrderTable(const std::string& tableName) {
    return tableName == "tssoc210" || tableName == "tssoc200";
}

SettingsControls TableSettings::show(std::int32_t tableId) {
    const TableRecord& record = m_tables[tableId];
    SettingsControls controls;
    controls.CheckAutoSync = record.reqd;
    controls.ComboScheduleText = automation::trimBlanks(record.csch).empty() ? std::string() : record.csch;
    controls.OptionStatus = SetFilterOptions(record.FilterFlag);
    SnapshotSettings(tableId);
    DetailsShown = true;
    return controls;
}

void TableSettings::SnapshotSettings(std::int32_t tableId) {
    const TableRecord& record = m_tables[tableId];
    SavedReqd = record.reqd;
    SavedCsch = record.csch;
    SavedFilterFlag = record.FilterFlag;
}

// Compared on every leave while the frame shows a table, not only on the
// first: a check that found nothing (a copy button, the schedule editor, an
// exit not confirmed) must not hide the edits made after it.
void TableSettings::DetectSettingsChanges(const SettingsControls& controls) {
    SettingsChanged =
        DetailsShown && (controls.ComboScheduleText != SavedCsch || controls.CheckAutoSync != SavedReqd);
    if (ReadFilterOptions(controls.OptionStatus) != SavedFilterFlag)
        SettingsChanged = true;
}

bool TableSettings::CheckUnsavedSettings(std::int32_t tableId, SettingsControls& controls, db::Engine engine) {
    DetectSettingsChanges(controls);
    if (!SettingsChanged)
        return true;
    // Esc elsewhere in the console means "stop waiting, keep my edit", and an
    // Esc meant for a wait that has just ended may land here: it keeps it.
    const Answer answer = MsgBox("Settings are changed. Do you want to save?", Buttons::YesNoEscCancels, Icon::Question);
    if (answer == Answer::Cancel) {
        SettingsChanged = false;
        return false;
    }
    if (answer == Answer::Yes) {
        cmdSave_Click(tableId, controls, engine);
    } else {
        // The frame shows again what is kept, so the declined edit is not
        // offered a second time when the frame is next left.
        controls.CheckAutoSync = SavedReqd;
        controls.ComboScheduleText = SavedCsch;
        controls.OptionStatus = SetFilterOptions(m_tables[tableId].FilterFlag);
    }
    SettingsChanged = false;
    return true;
}

void TableSettings::cmdSave_Click(std::int32_t tableId, const SettingsControls& controls, db::Engine engine) {
    TableRecord saved = m_tables[tableId];
    UpdateCurrRecordInTableList(saved, controls, engine);
    UpdateCurrRecordInDB(tableId, saved, controls.CheckAutoSync, engine);
    // Only the settings: the table list may have been read anew while the row waited.
    TableRecord& record = m_tables[tableId];
    record.reqd = saved.reqd;
    record.csch = saved.csch;
    record.Schedule = saved.Schedule;
    record.FilterFlag = saved.FilterFlag;
    SnapshotSettings(tableId);
}

void TableSettings::UpdateCurrRecordInTableList(TableRecord& record, const SettingsControls& controls,
                                                db::Engine engine) {
    record.reqd = controls.CheckAutoSync;
    if (controls.ComboScheduleText != record.csch) {
        record.csch = controls.ComboScheduleText;
        record.Schedule = runDatabaseRead<std::optional<ScheduleRecord>>(
                              Waiter::Operator, engine,
                              [code = record.csch](db::Connection& own) { return ScheduleStore(own).ReadSchedule(code); })
                              .value_or(ScheduleRecord{});
    }
    record.FilterFlag = ReadFilterOptions(controls.OptionStatus);
}

// A copy holds the database's write lock for its whole run, so the row may
// have to wait for it: on a connection and thread of its own, while the
// console's window, timers and D-Bus calls go on.
void TableSettings::UpdateCurrRecordInDB(std::int32_t tableId, const TableRecord& record, bool autoSync,
                                         db::Engine engine) {
    WriteToLog("Enter UpdateCurrRecordInDB...");
    const automation::Variant csch =
        automation::trimBlanks(record.csch).empty() ? automation::Variant::null() : automation::Variant(record.csch);
    const automation::Args values{automation::Variant(std::int16_t(autoSync ? 1 : 0)), csch,
                                  automation::Variant(record.FilterFlag), automation::Variant(tableId)};
    std::int64_t changed = 0;
    {
        const WaitNotice waiting(onWaitingForDatabase);
        changed = runDatabaseRead<std::int64_t>(
            Waiter::Operator, engine,
            [values](db::Connection& own) {
                return own.Execute("UPDATE tstables SET reqd = ?, csch = ?, FilterFlag = ? WHERE tableid = ?", values);
            },
            WaitingFor("saving the table's settings", WaitingOn::DatabaseWrite));
    }
    if (changed == 0) {
        WriteToLog("CurrRecord Doesn't point to correct table name***");
        return;
    }
    WriteToLog("Exit UpdateCurrRecordInDB...");
}

}  // namespace console
