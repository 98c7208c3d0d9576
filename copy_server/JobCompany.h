#pragma once

#include <cstdint>
#include <string>

namespace db {
class Connection;
}

namespace fendrow {

inline constexpr const char* kDirectoryMoniker = "java:com.quarnet.services.directory.DirectoryServiceProvider";
inline constexpr int kOtherCompany = 2080;

// The ERP company whose data the bus component reads, as the directory
// service gives it.
std::int64_t busComponentCompany(const std::string& busComponent);

// A local database holds the data of one ERP company, the one its
// tsparameters row names once the console's login wrote it: a copy for a bus
// component of another company would mix the two under one last update time
// per table and export into the other company's folder. Raises kOtherCompany
// naming both companies; a database without that row takes any company.
// Several rows are refused, offering to keep the one of the bus component's
// company and the job's log folder (`logFolder`).
void refuseAnotherCompany(db::Connection& connection, const std::string& busComponent, const std::string& logFolder);

}  // namespace fendrow
