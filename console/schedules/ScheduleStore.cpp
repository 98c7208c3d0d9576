/*
 * Reads and writes rows of tssyncschedule through the shared db::Connection with bound parameters,
 * and unlinks tstables rows from a schedule when it is deleted. Time-of-day columns are written
 * with today's date by storedTime and read back through timeOfDayOf, which keeps only the seconds
 * of the day. columnValues fixes one column order that both the UPDATE and the full INSERT rely
 * on. Writes that must not half-happen run inside a db::Transaction that is committed only at
 * their end.
 */
#include "console/schedules/ScheduleStore.h"

#include "common/automation/Variant.h"
#include "common/db/Connection.h"
#include "common/db/Recordset.h"

namespace console {

namespace {

using automation::Variant;

// A NULL description reads as an empty string and a NULL time as a default DateTime, so a sparse
// row still fills a record.
std::string textOr(const Variant& value) { return value.isNull() ? std::string() : value.toString(); }
automation::DateTime timeOr(const Variant& value) {
    return value.isNull() ? automation::DateTime() : timeOfDayOf(value.toDate());
}

// Time-of-day columns hold a full date-time; today's date keeps every engine's
// timestamp type content, and readers drop it again.
Variant storedTime(const automation::DateTime& timeOfDay) {
    return Variant(automation::DateTime::now().date().addSeconds(timeOfDay.secondsOfDay()));
}

}  // namespace

automation::DateTime timeOfDayOf(const automation::DateTime& value) {
    return automation::DateTime::fromSeconds(value.secondsOfDay());
}

std::vector<std::string> ScheduleStore::scheduleCodes() {
    db::Recordset rows(m_connection);
    rows.Open("SELECT csch FROM tssyncschedule order by csch");
    std::vector<std::string> codes;
    for (; !rows.isEOF(); rows.MoveNext())
        codes.push_back(rows.value("csch").toString());
    rows.Close();
    return codes;
}

std::optional<ScheduleRecord> ScheduleStore::ReadSchedule(const std::string& code) {
    if (automation::trimBlanks(code).empty())
        return std::nullopt;
    db::Recordset row(m_connection);
    row.Open("SELECT * FROM tssyncschedule WHERE csch = ?", {Variant(code)});
    if (row.isEOF()) {
        row.Close();
        return std::nullopt;
    }
    ScheduleRecord s;
    s.csch = row.value("csch").toString();
    s.dsca = textOr(row.value("dsca"));
    s.rtyp = row.value("rtyp").toInt16();
    s.sttm = timeOr(row.value("sttm"));
    s.entm = timeOr(row.value("entm"));
    s.smet = row.value("smet").toInt32() != 0;
    s.rmet = row.value("rmet").toInt32() != 0;
    s.emet = row.value("emet").toInt32() != 0;
    s.rint = row.value("rint").toInt32();
    s.rinu = row.value("rinu").toInt16();
    // Unit 2 means hours, so rint 2 with rinu 2 gives 120 minutes. Any other unit keeps rint as
    // minutes.
    s.IntervalMinutes = s.rinu == 2 ? s.rint * 60 : s.rint;
    row.Close();
    return s;
}

bool ScheduleStore::InsertSchedule(const std::string& code, const std::string& description,
                                   const automation::DateTime& timeOfDay) {
    if (ReadSchedule(code))
        return false;
    // The time is cut to its whole minute: 10:30:45 is 37,845 seconds, and /60*60 gives 37,800,
    // stored as 10:30:00 for both the start and the end.
    const Variant minute = storedTime(automation::DateTime::fromSeconds(timeOfDay.secondsOfDay() / 60 * 60));
    m_connection.Execute(
        "INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, rtyp) "
        "VALUES (?, ?, ?, 0, 0, 1, 0, ?, 0, 1)",
        {Variant(code), Variant(description), minute, minute});
    return true;
}

namespace {

// The values of a schedule's columns after its code, in the order of the statements below.
std::vector<Variant> columnValues(const ScheduleRecord& s) {
    // The description is trimmed before it is stored, and the three flags go in as 0 or 1.
    return {Variant(std::string(automation::trimBlanks(s.dsca))), storedTime(s.sttm), Variant(std::int16_t(s.smet ? 1 : 0)),
            Variant(s.rint), Variant(s.rinu), Variant(std::int16_t(s.rmet ? 1 : 0)), storedTime(s.entm),
            Variant(std::int16_t(s.emet ? 1 : 0)), Variant(s.rtyp)};
}

}  // namespace

bool ScheduleStore::UpdateSchedule(const ScheduleRecord& s) {
    std::vector<Variant> values = columnValues(s);
    // The code is bound last because it fills the WHERE placeholder after the nine SET values.
    values.push_back(Variant(s.csch));
    const std::int64_t changed = m_connection.Execute(
        "UPDATE tssyncschedule SET dsca = ?, sttm = ?, smet = ?, rint = ?, rinu = ?, rmet = ?, entm = ?, emet = ?, "
        "rtyp = ? WHERE csch = ?",
        values);
    return changed > 0;
}

bool ScheduleStore::SaveScheduleAsNew(const ScheduleRecord& s) {
    db::Transaction transaction(m_connection);
    // Only a new row: a schedule of this code made meanwhile by another
    // console is theirs, not ours to overwrite. One made between this look
    // and the insert is refused by the key and changes nothing either.
    if (ReadSchedule(s.csch))
        return false;
    // Here the code leads, matching csch as the first INSERT column, and the same nine values
    // follow it.
    std::vector<Variant> values{Variant(s.csch)};
    for (const Variant& value : columnValues(s))
        values.push_back(value);
    m_connection.Execute("INSERT INTO tssyncschedule (csch, dsca, sttm, smet, rint, rinu, rmet, entm, emet, rtyp) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         values);
    transaction.commit();
    return true;
}

void ScheduleStore::DeleteSchedule(const std::string& code) {
    db::Transaction transaction(m_connection);
    // Tables are unlinked before the row goes, so no tstables row keeps naming a deleted code.
    // Commit is reached only after both statements.
    m_connection.Execute("UPDATE tstables SET csch=NULL WHERE csch = ?", {Variant(code)});
    m_connection.Execute("DELETE FROM tssyncschedule WHERE csch = ?", {Variant(code)});
    transaction.commit();
}

}  // namespace console
