/*
 * Implements a scriptable java.util.Date as an instant in epoch milliseconds paired with its local
 * broken-down fields. A date built from an instant fills the fields at once with localtime_r. A
 * date built by fromLocal puts off finding its instant until settle runs mktime, so anything that
 * needs the instant or the offset calls settle first. Setters rewrite one local field and let
 * mktime normalize the fields and recompute the instant. invoke counts each call in the fault
 * hook, then dispatches it by name through a member table.
 */
#include "common/erp/JavaDate.h"

#include <chrono>

#include "common/erp/FaultHook.h"

namespace erp {

using automation::Args;
using automation::Variant;

namespace {

// Rounds toward negative infinity: floorDiv(-1500, 1000) is -2 where a / b gives -1, so an instant
// before 1970 maps to the second that contains it.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

JavaDate::JavaDate()
    : JavaDate(std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count()) {}

JavaDate::JavaDate(std::int64_t epochMillis) : m_epochMillis(epochMillis) {
    // Flooring rather than truncating puts -1 ms at 23:59:59 UTC on 31 December 1969 rather than
    // at the start of 1970.
    const std::time_t seconds = static_cast<std::time_t>(floorDiv(epochMillis, 1000));
    localtime_r(&seconds, &m_fields);
}

std::shared_ptr<JavaDate> JavaDate::fromLocal(const automation::DateTime& local) {
    auto date = std::make_shared<JavaDate>(0);
    // The instant stays 0 and unsettled, and the fields are kept as given, so a getter reads them
    // as they are until mktime normalizes them.
    date->m_fields = local.toTm();
    date->m_settled = false;
    return date;
}

void JavaDate::settle() const {
    if (m_settled)
        return;
    // -1 lets mktime decide whether daylight saving applies to these fields, instead of relying on
    // the tm_isdst that toTm set.
    m_fields.tm_isdst = -1;
    m_epochMillis = static_cast<std::int64_t>(std::mktime(&m_fields)) * 1000;
    m_settled = true;
}

std::int64_t JavaDate::epochMillis() const {
    settle();
    return m_epochMillis;
}

std::int64_t JavaDate::epochSeconds() const {
    return floorDiv(epochMillis(), 1000);
}

automation::DateTime JavaDate::dateTime() const {
    const std::tm& f = m_fields;
    return automation::DateTime::fromParts(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
}

// mktime normalizes every field the way java.util.Date's lenient calendar does:
// 31 in a 30-day month is the 1st of the next, month 12 January of the next year.
void JavaDate::setLocalField(int std::tm::*field, std::int32_t value) {
    settle();
    std::tm fields = m_fields;
    fields.*field = value;
    fields.tm_isdst = -1;
    // mktime works in whole seconds, so the part below the second is split off here and added
    // back; for example, 5234 ms keeps 234.
    const std::int64_t millis = m_epochMillis - floorDiv(m_epochMillis, 1000) * 1000;
    m_epochMillis = static_cast<std::int64_t>(std::mktime(&fields)) * 1000 + millis;
    m_fields = fields;
}

std::int32_t JavaDate::timezoneOffsetMinutes() const {
    settle();
    // tm_gmtoff counts seconds east of UTC while Java's offset counts minutes west, hence the sign
    // flip: UTC+2 gives -120.
    return static_cast<std::int32_t>(-m_fields.tm_gmtoff / 60);
}

Variant JavaDate::invoke(std::string_view member, automation::CallType type, Args& args) {
    using Self = JavaDate;
    FaultHook::instance().countCall(member, className());
    static const automation::MemberTable<Self> table{
        {"setDate", {[](Self& s, Args& a) { s.setLocalField(&std::tm::tm_mday, a[0].toInt32()); return Variant(); }, nullptr, 1, 1}},
        {"setMonth", {[](Self& s, Args& a) { s.setLocalField(&std::tm::tm_mon, a[0].toInt32()); return Variant(); }, nullptr, 1, 1}},
        {"setYear", {[](Self& s, Args& a) { s.setLocalField(&std::tm::tm_year, a[0].toInt32()); return Variant(); }, nullptr, 1, 1}},
        {"setHours", {[](Self& s, Args& a) { s.setLocalField(&std::tm::tm_hour, a[0].toInt32()); return Variant(); }, nullptr, 1, 1}},
        {"setMinutes", {[](Self& s, Args& a) { s.setLocalField(&std::tm::tm_min, a[0].toInt32()); return Variant(); }, nullptr, 1, 1}},
        {"setSeconds", {[](Self& s, Args& a) { s.setLocalField(&std::tm::tm_sec, a[0].toInt32()); return Variant(); }, nullptr, 1, 1}},
        {"getDate", {[](Self& s, Args&) { return Variant(std::int32_t(s.m_fields.tm_mday)); }, nullptr, 0, 0}},
        {"getMonth", {[](Self& s, Args&) { return Variant(std::int32_t(s.m_fields.tm_mon)); }, nullptr, 0, 0}},
        {"getYear", {[](Self& s, Args&) { return Variant(std::int32_t(s.m_fields.tm_year)); }, nullptr, 0, 0}},
        {"getHours", {[](Self& s, Args&) { return Variant(std::int32_t(s.m_fields.tm_hour)); }, nullptr, 0, 0}},
        {"getMinutes", {[](Self& s, Args&) { return Variant(std::int32_t(s.m_fields.tm_min)); }, nullptr, 0, 0}},
        {"getSeconds", {[](Self& s, Args&) { return Variant(std::int32_t(s.m_fields.tm_sec)); }, nullptr, 0, 0}},
        {"getDay", {[](Self& s, Args&) { return Variant(std::int32_t(s.m_fields.tm_wday)); }, nullptr, 0, 0}},
        {"getTimezoneOffset", {[](Self& s, Args&) { return Variant(s.timezoneOffsetMinutes()); }, nullptr, 0, 0}},
        {"getTime", {[](Self& s, Args&) { return Variant(static_cast<double>(s.epochMillis())); }, nullptr, 0, 0}},
        {"setTime", {[](Self& s, Args& a) { s = JavaDate(static_cast<std::int64_t>(a[0].toDouble())); return Variant(); }, nullptr, 1, 1}},
    };
    return table.invoke(*this, member, type, args);
}

}  // namespace erp
