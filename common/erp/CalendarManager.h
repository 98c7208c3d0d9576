#pragma once

#include <map>

#include "common/erp/BusinessObjectManager.h"

namespace erp {

// The calendar manager: the paged listing of actual calendar periods and the
// listing of calendar codes changed within a time window.
class CalendarManager : public BusinessObjectManager {
public:
    using BusinessObjectManager::BusinessObjectManager;

    // Arguments: first and last code, first and last availability type, start-
    // and end-date texts, first and last time (hhmm), page size, and by
    // reference the call id (0 for a first page) and "N"/"Y" complete flag.
    // A page object, or Nothing when a first page finds no period.
    automation::Variant listActualCalendar(automation::Args& args);
    automation::Variant listChangedCalendarCodes(const automation::Args& args);

protected:
    automation::Variant invokeMember(std::string_view member, automation::CallType type,
                                     automation::Args& args) override;

private:
    std::map<std::int32_t, Values> m_cursors;  // call id -> keys of the last period handed out
    std::int32_t m_nextCallId = 1;
};

}  // namespace erp
