#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/automation/Object.h"

namespace console {

class ConsoleSession;
class DataCopyJobs;
class RemoteRequests;

// The console's public class for other applications: they ask for copies of
// tables or calendars, get a request id, and poll it until it has finished.
// Refusals are results (0 or False with a text), never errors.
class clsExternRequests final : public automation::Object {
public:
    clsExternRequests(RemoteRequests& requests, DataCopyJobs& jobs, ConsoleSession& session);

    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;
    std::string className() const override { return "clsExternRequests"; }

    std::int32_t CopyTable(std::int32_t i_table_id, std::int32_t i_method, std::string& o_err_mess);
    std::int32_t CopySetOfTables(const std::vector<std::int32_t>& i_table_ids, const std::vector<std::int32_t>& i_methods,
                                 std::string& o_err_mess);
    std::int32_t CopyCalendarOfEmployee(const std::string& i_Employee, const std::string& i_calendar,
                                        std::int32_t i_method, std::string& o_err_mess);
    std::int32_t CopyCalendar(const std::string& i_calendar, std::int32_t i_method, std::string& o_err_mess);
    std::int32_t IsCopyTaskComplete(std::int32_t i_id) const;
    bool UpdateStatusByTable(std::int32_t i_id, std::int32_t i_table_id, std::int32_t i_status, std::string& o_err_mess);
    void CloseRemoteRequest(std::int32_t i_refid);
    bool CleanRRCollection(std::string& o_err_mess);

private:
    // Raises DatabaseBusy when a lock kept the table from being looked up.
    bool isTableValid(std::int32_t tableId);
    // The same for each table of a set, all in one database read.
    std::vector<bool> areTablesValid(const std::vector<std::int32_t>& tableIds);
    // Runs a request; a busy database is the caller's answer, not a wait.
    template <class Request>
    std::int32_t answeringBusy(std::string& o_err_mess, Request request);
    std::int32_t checkAndStartSet(const std::vector<std::int32_t>& i_table_ids,
                                  const std::vector<std::int32_t>& i_methods, std::string& o_err_mess);
    static bool consoleIsReady();
    // Sets the text of the first reason a one-subject request is refused.
    static bool refused(std::string& o_err_mess, bool subjectIsValid, const std::string& invalidSubject,
                        std::int32_t method);
    std::int32_t startRequest(const std::vector<std::int32_t>& tableIds, const std::vector<std::int32_t>& methods,
                              const std::string& copyParameter);

    RemoteRequests& m_requests;
    DataCopyJobs& m_jobs;
    ConsoleSession& m_session;
};

inline constexpr const char* kExternRequestsProgId = "Ostrela.clsExternRequests";

}  // namespace console
