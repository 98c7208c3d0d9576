#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/automation/Object.h"
#include "copy_server/engine/CopyHost.h"
#include "copy_server/engine/MirrorTable.h"

namespace suite {

using copyengine::CopyHost;
using copyengine::CopyMember;
using copyengine::MirrorTable;

// The length of a period from its start and end times (hhmm) as the text
// "8 Hours 45 Minutes"; Null when either time is missing.
automation::Variant periodLength(const automation::Variant& startTime, const automation::Variant& endTime);

// The calendars (tcccp030): the periods of every calendar code that employees
// and service centers use, fetched page by page from the calendar manager.
// A calendar code is its text without surrounding blanks, and letter case
// counts: the copies match, delete and list codes by that rule on every engine.
class CalendarCopy {
public:
    explicit CalendarCopy(CopyHost& host);

    void entry(const std::string& table, const std::string& busComponent, std::int16_t syncMethod);
    void fullCopy(const std::string& table, const std::string& busComponent);
    void onlyChanged(const std::string& table, const std::string& busComponent);
    // Jobs 99 and 98: the calendar of one employee, or of one code.
    void copyEmployeeCalendar(const std::string& employee, const std::string& busComponent);
    void copyCalendarByCode(const std::string& code, const std::string& busComponent);

    // The periods every listing asks for: the texts sent to the ERP and the
    // local dates they cover.
    struct Window {
        std::string startText;  // "yyyy-mm-dd", today minus the days of history
        std::string endText;    // the same day and month of 2038
        automation::DateTime first;
        automation::DateTime last;
    };
    static Window windowOf(const automation::DateTime& today, int historyDays);

private:
    Window calendarWindow();
    // Lists every page of one code; false when the manager answers Nothing at
    // once (nothing to replace). `beforeFirst` runs once the first page is in.
    bool fetch(automation::Object& manager, const std::string& code, const Window& window,
               const std::function<void()>& beforeFirst, const std::function<void(automation::Object&)>& handle);
    void deleteCalendar(const std::string& code);
    // The table holds the calendars of the codes in use only, as a fresh
    // full copy leaves it: the periods of every other code go, so that a
    // code used again is listed whole rather than kept as it was when its
    // changes were passed over. Returns the codes in use that have no
    // period left, which the copy lists whole.
    std::vector<std::string> keepCodesInUse(const std::vector<std::string>& codes);
    void insertPeriod(MirrorTable& local, automation::Object& period);

    CopyHost& m_host;
    const CopyMember& m_member;
};

}  // namespace suite
