/*
 * Serves other applications' copy requests by name: the member table maps each member to a lambda
 * that converts its arguments and writes the error text back into the by-reference argument. Copy
 * members check their subject, the synchronization method, the console's readiness and whether the
 * settings fit one job, and only then does startRequest register a request id with RemoteRequests
 * and trigger one data copy job per table. A busy database met while tables are checked becomes a
 * refusal through answeringBusy instead of an error. Status, close and clean members pass straight
 * through to RemoteRequests.
 */
#include "console/remote/clsExternRequests.h"

#include <map>

#include "common/automation/Error.h"
#include "common/db/Connection.h"
#include "common/jobs/DataCopyCommandLine.h"
#include "common/jobs/JobCodes.h"
#include "console/ConsoleGlobals.h"
#include "console/ConsoleSession.h"
#include "console/DatabaseWork.h"
#include "console/Tables.h"
#include "console/TextConstants.h"
#include "console/remote/RemoteRequests.h"
#include "console/schedules/DataCopyJobs.h"

namespace console {

namespace {

using automation::Args;
using automation::Variant;

const std::string kInvalidTable =
    std::string("The request couldnot be carried out.") + kNewLine + " Operation requested for invalid table ";
const std::string kInvalidMethod = "Invalid value for Synchronization Method ";
const std::string kNotReady =
    std::string("The request couldnot be carried out.") + kNewLine + " Welm Server Application is found to be not running";

const std::string kDatabaseBusy =
    std::string("The request couldnot be carried out.") + kNewLine + " The database is busy: ";
const std::string kUnusableSettings = std::string("The request couldnot be carried out.") + kNewLine +
                                      " A setting of the console holds the characters {}";

// Methods 1 and 2 are the only accepted values; any other number, 0 included, refuses the request
// with kInvalidMethod.
bool isValidMethod(std::int32_t method) { return method == 1 || method == 2; }

// A code holding the job's separator would become further job fields.
bool isUsableCode(const std::string& code) { return !code.empty() && jobs::fitsOneItem(code); }

// Checks each global that jobArguments places on a copy server's command line, except the
// password, so that no setting splits into extra job fields; a false answer refuses the request
// with kUnusableSettings.
bool settingsFitOneJob() {
    const ConsoleGlobals& g = globals();
    // The password never goes on the command line, so it may hold anything.
    const std::string connection = jobs::connectionStringWithoutPassword(g.ConnString);
    for (const std::string* value : {&connection, &g.DBName, &g.LogDirectory, &g.BusComponent})
        if (!jobs::fitsOneItem(*value))
            return false;
    return true;
}

// Converts each array element with toInt32, keeping its order, so the table ids and the methods of
// CopySetOfTables stay paired by index.
std::vector<std::int32_t> numbersOf(const Variant& array) {
    std::vector<std::int32_t> numbers;
    for (const Variant& item : array.array())
        numbers.push_back(item.toInt32());
    return numbers;
}

// Calls a member whose last argument is the by-reference error text.
template <class Call>
Variant withErrorText(Args& a, std::size_t textIndex, Call call) {
    // An empty argument starts the text empty instead of being converted; after the call the
    // argument is overwritten with the text, and that is how the caller receives the message.
    std::string text = a[textIndex].isEmpty() ? std::string() : a[textIndex].toString();
    const Variant result = call(text);
    a[textIndex] = Variant(text);
    return result;
}

// The index given to withErrorText is always the member's last argument: 2 for CopyTable, 3 for
// CopyCalendarOfEmployee, 0 for CleanRRCollection, whose only argument is the text.
const automation::MemberTable<clsExternRequests>& members() {
    using C = clsExternRequests;
    using M = automation::MemberTable<C>::Member;
    // Built once, on the first call, and shared by every instance.
    static const automation::MemberTable<C> table{
        {"CopyTable", M{[](C& c, Args& a) {
             return withErrorText(a, 2, [&](std::string& e) { return Variant(c.CopyTable(a[0].toInt32(), a[1].toInt32(), e)); });
         }, nullptr, 3, 3}},
        {"CopySetOfTables", M{[](C& c, Args& a) {
             return withErrorText(a, 2, [&](std::string& e) {
                 return Variant(c.CopySetOfTables(numbersOf(a[0]), numbersOf(a[1]), e));
             });
         }, nullptr, 3, 3}},
        {"CopyCalendarOfEmployee", M{[](C& c, Args& a) {
             return withErrorText(a, 3, [&](std::string& e) {
                 return Variant(c.CopyCalendarOfEmployee(a[0].toString(), a[1].toString(), a[2].toInt32(), e));
             });
         }, nullptr, 4, 4}},
        {"CopyCalendar", M{[](C& c, Args& a) {
             return withErrorText(a, 2, [&](std::string& e) { return Variant(c.CopyCalendar(a[0].toString(), a[1].toInt32(), e)); });
         }, nullptr, 3, 3}},
        {"IsCopyTaskComplete", M{[](C& c, Args& a) { return Variant(c.IsCopyTaskComplete(a[0].toInt32())); }, nullptr, 1, 1}},
        {"UpdateStatusByTable", M{[](C& c, Args& a) {
             return withErrorText(a, 3, [&](std::string& e) {
                 return Variant(c.UpdateStatusByTable(a[0].toInt32(), a[1].toInt32(), a[2].toInt32(), e));
             });
         }, nullptr, 4, 4}},
        {"CloseRemoteRequest", M{[](C& c, Args& a) { c.CloseRemoteRequest(a[0].toInt32()); return Variant(); }, nullptr, 1, 1}},
        {"CleanRRCollection", M{[](C& c, Args& a) {
             return withErrorText(a, 0, [&](std::string& e) { return Variant(c.CleanRRCollection(e)); });
         }, nullptr, 1, 1}},
    };
    return table;
}

}  // namespace

// Keeps references only, so the requests, jobs and session must outlive this object.
clsExternRequests::clsExternRequests(RemoteRequests& requests, DataCopyJobs& jobs, ConsoleSession& session)
    : m_requests(requests), m_jobs(jobs), m_session(session) {}

Variant clsExternRequests::invoke(std::string_view member, automation::CallType type, Args& args) {
    return members().invoke(*this, member, type, args);
}

// Asks for a one-element set, so front() always exists.
bool clsExternRequests::isTableValid(std::int32_t tableId) { return areTablesValid({tableId}).front(); }

std::vector<bool> clsExternRequests::areTablesValid(const std::vector<std::int32_t>& tableIds) {
    // Without a usable connection the table cannot be checked: before a login
    // the readiness check refuses, after a lost connection the job start says so.
    db::Connection* connection = m_session.VuxConn();
    if (!connection || !m_session.ConnectionActive())
        return std::vector<bool>(tableIds.size(), true);
    // The caller waits for the answer: a table locked by a copy (PostgreSQL)
    // is answered as busy rather than waited for with the window. A set of
    // many tables opens one connection, and asks once for each table.
    return runDatabaseRead<std::vector<bool>>(
        Waiter::Background, connection->engine(), [tableIds](db::Connection& own) {
            std::map<std::int32_t, bool> known;
            std::vector<bool> valid;
            valid.reserve(tableIds.size());
            for (const std::int32_t tableId : tableIds) {
                // Duplicate ids are looked up only once: for {5, 7, 5}, IsTableValid runs for 5
                // and 7, and the third answer is copied from the first.
                const auto [entry, isNew] = known.try_emplace(tableId, false);
                if (isNew)
                    entry->second = Tables::IsTableValid(own, tableId);
                valid.push_back(entry->second);
            }
            return valid;
        });
}

// Only DatabaseBusy is caught. It is logged, its description is appended to kDatabaseBusy, and 0
// is returned as a refusal; any other exception reaches the caller.
template <class Request>
std::int32_t clsExternRequests::answeringBusy(std::string& o_err_mess, Request request) {
    try {
        return request();
    } catch (const DatabaseBusy& busy) {
        m_session.errorLog().WriteErrorToLogfile(busy);
        o_err_mess = kDatabaseBusy + busy.description();
        return 0;
    }
}

// Both the application directory and the connection string must be non-blank after trimming.
bool clsExternRequests::consoleIsReady() {
    return !automation::trimBlanks(globals().AppDir).empty() && !automation::trimBlanks(globals().ConnString).empty();
}

// The request is registered with all of its tables before any job starts. methods must hold at
// least as many entries as tableIds, because they are indexed together.
std::int32_t clsExternRequests::startRequest(const std::vector<std::int32_t>& tableIds,
                                             const std::vector<std::int32_t>& methods, const std::string& copyParameter) {
    const std::int32_t id = m_requests.NewRequestId();
    m_requests.AddRemoteRequest(id, tableIds);
    for (std::size_t k = 0; k < tableIds.size(); ++k) {
        try {
            m_jobs.TriggerDataCopyJob(tableIds[k], static_cast<std::int16_t>(methods[k]), id, copyParameter);
        } catch (...) {
            // The tables after the failing one will never start either.
            for (std::size_t rest = k; rest < tableIds.size(); ++rest)
                m_requests.markUnfinishedFailed(id, tableIds[rest]);
            // Rethrown after the marking, so the caller still sees the failure.
            throw;
        }
    }
    return id;
}

bool clsExternRequests::refused(std::string& o_err_mess, bool subjectIsValid, const std::string& invalidSubject,
                                std::int32_t method) {
    // Only the first failing check sets the text: a valid subject with method 3 yields
    // kInvalidMethod even when the console is also not ready.
    if (!subjectIsValid)
        o_err_mess = invalidSubject;
    else if (!isValidMethod(method))
        o_err_mess = kInvalidMethod;
    else if (!consoleIsReady())
        o_err_mess = kNotReady;
    else if (!settingsFitOneJob())
        o_err_mess = kUnusableSettings;
    else
        return false;
    return true;
}

std::int32_t clsExternRequests::CopyTable(std::int32_t i_table_id, std::int32_t i_method, std::string& o_err_mess) {
    // The table check runs inside answeringBusy, so a table locked by a copy answers 0 with the
    // busy text.
    return answeringBusy(o_err_mess, [&] {
        if (refused(o_err_mess, isTableValid(i_table_id), kInvalidTable, i_method))
            return 0;
        return startRequest({i_table_id}, {i_method}, "");
    });
}

std::int32_t clsExternRequests::CopySetOfTables(const std::vector<std::int32_t>& i_table_ids,
                                                const std::vector<std::int32_t>& i_methods, std::string& o_err_mess) {
    // An empty set is refused before any database read.
    if (i_table_ids.empty()) {
        o_err_mess = "No Tables to copy";
        return 0;
    }
    return answeringBusy(o_err_mess, [&] { return checkAndStartSet(i_table_ids, i_methods, o_err_mess); });
}

// All tables are read in one database call and then checked in order, and the first invalid table
// or method stops with 0. A methods list shorter than the tables raises SubscriptOutOfRange only
// once the table at that position has proved valid, while extra methods are ignored.
std::int32_t clsExternRequests::checkAndStartSet(const std::vector<std::int32_t>& i_table_ids,
                                                 const std::vector<std::int32_t>& i_methods, std::string& o_err_mess) {
    const std::vector<bool> valid = areTablesValid(i_table_ids);
    for (std::size_t k = 0; k < i_table_ids.size(); ++k) {
        if (!valid[k]) {
            o_err_mess = kInvalidTable;
            return 0;
        }
        if (k >= i_methods.size())
            automation::raise(automation::ErrorNumber::SubscriptOutOfRange, "CopySetOfTables", "Subscript out of range");
        if (!isValidMethod(i_methods[k])) {
            o_err_mess = kInvalidMethod;
            return 0;
        }
    }
    if (!consoleIsReady()) {
        o_err_mess = kNotReady;
        return 0;
    }
    if (!settingsFitOneJob()) {
        o_err_mess = kUnusableSettings;
        return 0;
    }
    return startRequest(i_table_ids, i_methods, "");
}

// Only the employee code must be non-blank; the calendar must merely fit one item. With a
// calendar, the calendar table is copied with the calendar as parameter, and the employee is
// checked but not sent. Without one, the employee calendar table is copied with the employee code.
std::int32_t clsExternRequests::CopyCalendarOfEmployee(const std::string& i_Employee, const std::string& i_calendar,
                                                       std::int32_t i_method, std::string& o_err_mess) {
    const std::string employee(automation::trimBlanks(i_Employee));
    const std::string calendar(automation::trimBlanks(i_calendar));
    if (refused(o_err_mess, isUsableCode(employee), "Invalid value for Employee", i_method))
        return 0;
    if (!jobs::fitsOneItem(calendar)) {
        o_err_mess = "Invalid value for Calendar";
        return 0;
    }
    if (!calendar.empty())
        return startRequest({jobs::CalendarTableID}, {i_method}, calendar);
    return startRequest({jobs::EmployeeCalendarTableID}, {i_method}, employee);
}

std::int32_t clsExternRequests::CopyCalendar(const std::string& i_calendar, std::int32_t i_method,
                                             std::string& o_err_mess) {
    const std::string calendar(automation::trimBlanks(i_calendar));
    // Here the calendar must be non-blank as well as fit one item.
    if (refused(o_err_mess, isUsableCode(calendar), "Invalid value for Calendar", i_method))
        return 0;
    return startRequest({jobs::CalendarTableID}, {i_method}, calendar);
}

// Returns whatever status RemoteRequests holds for the id.
std::int32_t clsExternRequests::IsCopyTaskComplete(std::int32_t i_id) const { return m_requests.GetRequestStatus(i_id); }

// Any exception becomes false, with a text naming the request: id 12 gives "...for task 12".
bool clsExternRequests::UpdateStatusByTable(std::int32_t i_id, std::int32_t i_table_id, std::int32_t i_status,
                                            std::string& o_err_mess) {
    try {
        m_requests.UpdateStatusByTable(i_id, i_table_id, i_status);
        return true;
    } catch (...) {
        o_err_mess = "Failed to update the status of table for task " + std::to_string(i_id);
        return false;
    }
}

void clsExternRequests::CloseRemoteRequest(std::int32_t i_refid) { m_requests.CloseRemoteRequest(i_refid); }

// Any failure of the clean becomes false with a fixed text rather than an error for the caller.
bool clsExternRequests::CleanRRCollection(std::string& o_err_mess) {
    try {
        m_requests.CleanRRCollection();
        return true;
    } catch (...) {
        o_err_mess = "Error while clearing the Remote Requests Collection";
        return false;
    }
}

}  // namespace console
