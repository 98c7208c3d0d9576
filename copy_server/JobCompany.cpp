#include "copy_server/JobCompany.h"

#include <optional>

#include "common/automation/Error.h"
#include "common/automation/Object.h"
#include "common/db/Connection.h"
#include "common/db/ParametersRow.h"

namespace fendrow {

using automation::ObjectPtr;
using automation::Variant;

namespace {

// More than one tsparameters row refuses the job here, naming the rows.
std::optional<std::int64_t> databaseCompany(db::Connection& connection) {
    const std::optional<db::ParametersRow> row = db::readParametersRow(connection);
    if (!row || row->comp.isNull())
        return std::nullopt;
    return row->comp.toInt64();
}

}  // namespace

std::int64_t busComponentCompany(const std::string& busComponent) {
    const ObjectPtr provider = automation::GetObject(kDirectoryMoniker);
    const ObjectPtr service = automation::requireObject(provider->call("getDirectoryService"), "directory service");
    const ObjectPtr component =
        automation::requireObject(service->call("retrieveBusComponent", busComponent), "bus component");
    return automation::CLng(component->call("getAttributeValue", "companynumber"));
}

void refuseAnotherCompany(db::Connection& connection, const std::string& busComponent) {
    const std::optional<std::int64_t> held = databaseCompany(connection);
    if (!held)
        return;
    const std::int64_t asked = busComponentCompany(busComponent);
    if (asked == *held)
        return;
    automation::raise(kOtherCompany, "Company of the job",
                      "Error " + std::to_string(kOtherCompany) + ": Data Synch Conflict: the bus component '" +
                          busComponent + "' reads data from ERP company " + std::to_string(asked) +
                          ", whereas the local database holds the data of company " + std::to_string(*held) +
                          "; nothing is copied");
}

}  // namespace fendrow
