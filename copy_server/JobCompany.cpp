#include "copy_server/JobCompany.h"

#include <optional>
#include <vector>

#include "common/automation/Error.h"
#include "common/automation/Object.h"
#include "common/db/Connection.h"
#include "common/db/ParametersRow.h"

namespace fendrow {

using automation::ObjectPtr;
using automation::Variant;

namespace {

// The company the bus component reads, none when the directory service
// cannot tell it: the refusal of several rows then lets the operator choose.
std::optional<std::int64_t> companyIfKnown(const std::string& busComponent) {
    try {
        return busComponentCompany(busComponent);
    } catch (...) {
        return std::nullopt;
    }
}

// More than one tsparameters row refuses the job here, naming the rows and
// the statements that keep the one of the job's company and log folder.
std::optional<std::int64_t> databaseCompany(db::Connection& connection, const std::string& busComponent,
                                            const std::string& logFolder) {
    const std::vector<db::ParametersRow> rows = db::readParametersRows(connection);
    if (rows.size() > 1) {
        db::SiteFacts site;
        site.company = companyIfKnown(busComponent);
        site.logdirectory = logFolder;
        automation::raise(db::kParametersRowsNumber, "tsparameters", db::moreThanOneRowText(rows, site));
    }
    if (rows.empty() || rows.front().comp.isNull())
        return std::nullopt;
    return rows.front().comp.toInt64();
}

}  // namespace

std::int64_t busComponentCompany(const std::string& busComponent) {
    const ObjectPtr provider = automation::GetObject(kDirectoryMoniker);
    const ObjectPtr service = automation::requireObject(provider->call("getDirectoryService"), "directory service");
    const ObjectPtr component =
        automation::requireObject(service->call("retrieveBusComponent", busComponent), "bus component");
    return automation::CLng(component->call("getAttributeValue", "companynumber"));
}

void refuseAnotherCompany(db::Connection& connection, const std::string& busComponent, const std::string& logFolder) {
    const std::optional<std::int64_t> held = databaseCompany(connection, busComponent, logFolder);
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
