#include "console/schedules/TableSettings.h"

#include "common/automation/Variant.h"
#include "common/db/Connection.h"
#include "console/ConsoleLog.h"
#include "console/MessageBoxes.h"
#include "console/Tables.h"
#include "console/schedules/ScheduleStore.h"

namespace console {

namespace {

constexpr std::int32_t kFilterCodes[3] = {127, 95, 79};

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

void TableSettings::CheckUnsavedSettings(std::int32_t tableId, SettingsControls& controls, db::Connection& connection) {
    DetectSettingsChanges(controls);
    if (!SettingsChanged)
        return;
    if (MsgBox("Settings are changed. Do you want to save?", Buttons::YesNo, Icon::Question, "") == Answer::Yes) {
        cmdSave_Click(tableId, controls, connection);
    } else {
        // The frame shows again what is kept, so the declined edit is not
        // offered a second time when the frame is next left.
        controls.CheckAutoSync = SavedReqd;
        controls.ComboScheduleText = SavedCsch;
        controls.OptionStatus = SetFilterOptions(m_tables[tableId].FilterFlag);
    }
    SettingsChanged = false;
}

void TableSettings::cmdSave_Click(std::int32_t tableId, const SettingsControls& controls, db::Connection& connection) {
    ScheduleStore store(connection);
    UpdateCurrRecordInTableList(tableId, controls, store);
    UpdateCurrRecordInDB(tableId, controls.CheckAutoSync, connection);
    SnapshotSettings(tableId);
}

void TableSettings::UpdateCurrRecordInTableList(std::int32_t tableId, const SettingsControls& controls,
                                                ScheduleStore& store) {
    TableRecord& record = m_tables[tableId];
    record.reqd = controls.CheckAutoSync;
    if (controls.ComboScheduleText != record.csch) {
        record.csch = controls.ComboScheduleText;
        record.Schedule = store.ReadSchedule(record.csch).value_or(ScheduleRecord{});
    }
    record.FilterFlag = ReadFilterOptions(controls.OptionStatus);
}

void TableSettings::UpdateCurrRecordInDB(std::int32_t tableId, bool autoSync, db::Connection& connection) {
    WriteToLog("Enter UpdateCurrRecordInDB...");
    const TableRecord& record = m_tables[tableId];
    const automation::Variant csch =
        automation::trimBlanks(record.csch).empty() ? automation::Variant::null() : automation::Variant(record.csch);
    const std::int64_t changed =
        connection.Execute("UPDATE tstables SET reqd = ?, csch = ?, FilterFlag = ? WHERE tableid = ?",
                           {automation::Variant(std::int16_t(autoSync ? 1 : 0)), csch,
                            automation::Variant(record.FilterFlag), automation::Variant(tableId)});
    if (changed == 0) {
        WriteToLog("CurrRecord Doesn't point to correct table name***");
        return;
    }
    WriteToLog("Exit UpdateCurrRecordInDB...");
}

}  // namespace console
