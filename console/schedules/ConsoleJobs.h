#pragma once

#include "common/automation/Object.h"
#include "console/remote/RemoteRequests.h"
#include "console/schedules/DataCopyJobs.h"
#include "console/schedules/ScheduleEngine.h"

namespace console {

class ConsoleSession;

// The console's copy-job machinery, without widgets: the remote requests and
// the class that serves them on the bus, the job start with its serial queue,
// and the schedule engine. The main window owns one and drives its timers.
class ConsoleJobs {
public:
    explicit ConsoleJobs(ConsoleSession& session);
    ~ConsoleJobs();

    // Serves clsExternRequests under the console's instance; needs the
    // instance number, so it follows the registration with the registry.
    void publishExternRequests();

    RemoteRequests& requests() { return m_requests; }
    DataCopyJobs& copyJobs() { return m_jobs; }
    ScheduleEngine& engine() { return m_engine; }
    const automation::ObjectPtr& externRequests() const { return m_externRequests; }

private:
    RemoteRequests m_requests;
    DataCopyJobs m_jobs;
    ScheduleEngine m_engine;
    automation::ObjectPtr m_externRequests;
};

}  // namespace console
