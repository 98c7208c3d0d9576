#pragma once

#include <cstdint>
#include <string>

namespace db {
class Connection;
}

namespace console {

class ScheduleStore;
class Tables;
struct TableRecord;

// What the detail frame's controls hold: Auto Sync, the schedule list's
// text and the selected order-status option (-1 none, 0 to 2).
struct SettingsControls {
    bool CheckAutoSync = false;
    std::string ComboScheduleText;
    int OptionStatus = -1;
};

// The per-table settings of the detail frame, without its widgets: what was
// shown or last saved, whether the operator changed it, and the save into the
// catalogue and tstables.
class TableSettings {
public:
    explicit TableSettings(Tables& tables) : m_tables(tables) {}

    // Filter code of an option and back: 127, 95, 79; anything else selects none (-1) / gives 0.
    static int SetFilterOptions(std::int32_t flag);
    static std::int32_t ReadFilterOptions(int option);
    // The two order tables get the "Filters" tab.
    static bool isOrderTable(const std::string& tableName);

    // The controls of a freshly shown table, and the saved copy taken from it.
    SettingsControls show(std::int32_t tableId);
    void SnapshotSettings(std::int32_t tableId);
    void DetectSettingsChanges(const SettingsControls& controls);
    // Asks to save changed settings; Yes saves, No puts the controls back to
    // what is kept.
    void CheckUnsavedSettings(std::int32_t tableId, SettingsControls& controls, db::Connection& connection);
    void cmdSave_Click(std::int32_t tableId, const SettingsControls& controls, db::Connection& connection);

    void UpdateCurrRecordInTableList(std::int32_t tableId, const SettingsControls& controls, ScheduleStore& store);
    void UpdateCurrRecordInDB(std::int32_t tableId, bool autoSync, db::Connection& connection);

    bool SettingsChanged = false;
    bool DetailsShown = false;  // the frame shows a table: its check box and schedule are compared
    bool SavedReqd = false;
    std::string SavedCsch;
    std::int32_t SavedFilterFlag = 0;

private:
    Tables& m_tables;
};

}  // namespace console
