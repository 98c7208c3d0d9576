/*
 * Lists actual calendar periods page by page, and lists the calendar codes changed within a
 * window. m_cursors keeps the keys of the last period handed out under each call id, so the next
 * call with that id continues after it. This member table does not fall back to the base one, so
 * only these four members, plus the listings handled by invoke, are served here.
 */
#include "common/erp/CalendarManager.h"

#include "common/erp/CalendarPage.h"
#include "common/erp/ChangedCalendarEnumeration.h"
#include "common/erp/ErpErrors.h"
#include "common/erp/FieldCodec.h"

namespace erp {

using automation::Args;
using automation::Variant;

// args 0 to 7 are the bounds, 8 is the page size, 9 is the call id (read and written back) and 10
// receives the complete flag.
Variant CalendarManager::listActualCalendar(Args& args) {
    requireInitialized();
    const Listing* periods = entity().listing("List");  // ranges: code, availability type, start date, start time
    const Args bounds(args.begin(), args.begin() + 8);
    const std::int32_t pageSize = args[8].toInt32();
    if (pageSize <= 0)
        raiseErp(ErpError::BadArguments, className(), "The page size must be above 0");
    std::int32_t callId = args[9].toInt32();
    const Values* after = nullptr;
    if (callId != 0) {
        const auto cursor = m_cursors.find(callId);
        if (cursor == m_cursors.end())
            raiseErp(ErpError::UnknownCallId, className(), "Unknown call id " + std::to_string(callId));
        after = &cursor->second;
    }
    // One period more than asked tells whether another page follows.
    std::vector<Values> rows = store().listPage(entity(), company(), *periods, bounds, after, pageSize + 1);
    // With pageSize 50, 51 rows mean more periods follow; the extra row is dropped and only 50 are
    // returned.
    const bool complete = rows.size() <= static_cast<size_t>(pageSize);
    if (!complete)
        rows.resize(static_cast<size_t>(pageSize));
    // A continued call erases its cursor and, unless the listing ends, stores it again with new
    // keys, so one call id follows a listing across all its pages. An empty first page returns
    // Nothing with "Y" and gets no call id.
    if (callId != 0)
        m_cursors.erase(callId);
    else if (rows.empty()) {
        args[10] = Variant("Y");
        return Variant::nothing();
    } else
        callId = m_nextCallId++;
    // A cursor stays only while pages remain, so reusing an id after its last page raises
    // UnknownCallId.
    if (!complete)
        m_cursors[callId] = Store::keysOf(entity(), rows.back());
    const std::string setComplete = complete ? "Y" : "N";
    args[9] = Variant(callId);
    args[10] = Variant(setComplete);
    return Variant(std::make_shared<CalendarPage>(entity(), std::move(rows), callId, setComplete));
}

Variant CalendarManager::listChangedCalendarCodes(const Args& args) {
    requireInitialized();
    // The first two arguments pass through unchanged; the window's ends are turned into UTC
    // seconds. An empty result gives Nothing and not an empty enumeration.
    std::vector<std::string> codes = store().changedCalendarCodes(
        company(), args[0], args[1], FieldCodec::toUtcSeconds(args[2]), FieldCodec::toUtcSeconds(args[3]));
    if (codes.empty())
        return Variant::nothing();
    return Variant(std::make_shared<ChangedCalendarEnumeration>(std::move(codes)));
}

Variant CalendarManager::invokeMember(std::string_view member, automation::CallType type, Args& args) {
    using Self = CalendarManager;
    static const automation::MemberTable<Self> table{
        {"ListUTCActualCalendarForVUX", {[](Self& s, Args& a) { return s.listActualCalendar(a); }, nullptr, 11, 11}},
        {"ListChangedCalendarCodes", {[](Self& s, Args& a) { return s.listChangedCalendarCodes(a); }, nullptr, 4, 4}},
        {"Initialize", {[](Self& s, Args& a) { s.initialize(a[0].toString()); return Variant(); }, nullptr, 1, 1}},
        {"Close", {[](Self& s, Args&) { s.close(); return Variant(); }, nullptr, 0, 0}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
