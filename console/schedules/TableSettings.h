#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/db/Dialect.h"

namespace console {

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
    // what is kept. A save refused raises as cmdSave_Click does. False when
    // the operator cancelled the question (Esc, close button): the edit stays
    // and what he was doing must not happen.
    bool CheckUnsavedSettings(std::int32_t tableId, SettingsControls& controls, db::Engine engine);
    // Writes the controls into the table's row and then into the shown
    // record. The row is written while the caller's event loop goes on, and
    // another writer's lock that outlasts the wait raises DatabaseBusy; a
    // refused row leaves the record and the saved copy as they were.
    void cmdSave_Click(std::int32_t tableId, const SettingsControls& controls, db::Engine engine);

    // Fills `record` from the controls (the schedule's fields read anew when its code changed).
    static void UpdateCurrRecordInTableList(TableRecord& record, const SettingsControls& controls, db::Engine engine);
    void UpdateCurrRecordInDB(std::int32_t tableId, const TableRecord& record, bool autoSync, db::Engine engine);

    // Told true when a save starts to wait for the database and false when
    // it is done, so that a window can show it is busy meanwhile.
    std::function<void(bool waiting)> onWaitingForDatabase;

    bool SettingsChanged = false;
    bool DetailsShown = false;  // the frame shows a table: its check box and schedule are compared
    bool SavedReqd = false;
    std::string SavedCsch;
    std::int32_t SavedFilterFlag = 0;

private:
    Tables& m_tables;
};

}  // namespace console
