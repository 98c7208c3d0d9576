#include "console/schedules/ConsoleJobs.h"

#include "common/registry/InstanceRegistry.h"
#include "console/ConsoleGlobals.h"
#include "console/ConsoleSession.h"
#include "console/remote/clsExternRequests.h"

namespace console {

// The schedule engine starts its jobs with request id -1 and no copy parameter. clsExternRequests
// shares the same requests and jobs, and the declaration order builds m_requests before anything
// uses it.
ConsoleJobs::ConsoleJobs(ConsoleSession& session)
    : m_jobs(session, m_requests),
      m_engine(session.tables(),
               [this](std::int32_t tableId, std::int16_t method) { m_jobs.TriggerDataCopyJob(tableId, method, -1, ""); }),
      m_externRequests(std::make_shared<clsExternRequests>(m_requests, m_jobs, session)) {}

ConsoleJobs::~ConsoleJobs() = default;

void ConsoleJobs::publishExternRequests() { registry::exportExternRequests(globals().InstanceNo, m_externRequests); }

}  // namespace console
