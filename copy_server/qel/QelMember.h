#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/automation/Object.h"
#include "copy_server/suite/CopyMember.h"

namespace qel {

// How a changed-only copy lists an inserted or updated record once more, so
// that the row also gets the columns the audit record lacks.
enum class Relist {
    None,
    // The first element when the listing has one; the audit record otherwise
    // (also when the listing is Nothing or empty).
    ElementTest,
    // The audit record when the listing is Nothing, else its first record.
    // A listing without records counts as Nothing too, so that a record the
    // ERP no longer lists is still written from its audit record.
    NothingTest,
};

// How a changed-only copy picks the table element of each record's export:
// one element per service center, the element of each table carrying the
// attribute SERVICECENTER.
enum class Grouping {
    None,
    // The record's own service center (getServiceCenter); when the audit
    // record has none, the re-listed record's.
    OwnServiceCenter,
    // The service center of the record's configuration in the local table
    // "configurations" (getObjServiceCenter).
    ConfigurationServiceCenter,
};

// Texts of the errors one member raises.
struct QelErrors {
    suite::ErrorTexts fullCopy;
    suite::ErrorTexts changedCopy;
    std::string exportFailureSource;  // the source of 2030 when the export cannot be opened
};

// One member of the Qel copy family: the values the generic routine needs.
// `copy` carries what the service suite's members carry too (dispatch name,
// ProgIDs, typed listing bounds, key columns, filler columns with their
// conversions, typed audit parameters and output fields); `COMP` and
// `UPD_FLAG` are not among its columns, the routine writes them.
struct QelMember {
    std::string word;  // CopyQEL<word>, FillQEL<word>Record
    suite::CopyMember copy;
    // Export keys in upper case and key order; the first names the record element.
    std::vector<std::string> exportKeys = {};
    // The getters whose values a deleted record's element carries, in export key order.
    std::vector<std::string> deleteGetters = {};
    Relist relist = Relist::None;
    QelErrors errors = {};
    // The re-listing's arguments: each getter's value of the audit record
    // twice (the lower and upper bound of its range), in the component's
    // argument order. Empty: the key getter of copy.relisting.
    std::vector<std::string> relistGetters = {};
    // Set when the listings answer a list object instead of an enumeration:
    // "Objects" reads getRecordSetObjects, sizeObjects and getObjectsAt.
    std::string listObject = {};
    Grouping grouping = Grouping::None;
    // The full copy marks every row of the table, whatever its company, so
    // that only the rows listed for the job's company remain.
    bool markWholeTable = false;
};

// "Copy of <what> from Pellora ERP to Local DB failed", with its leading blank.
std::string failedText(const std::string& what);

// Every built member, joined from the groups' tables in catalogue order.
const std::vector<QelMember>& qelMembers();
// The member of a lower-case dispatch name, or nullptr.
const QelMember* findQelMember(std::string_view dispatchName);

// The groups' tables, one file each.
std::vector<QelMember> qelMembersI();
std::vector<QelMember> qelMembersIII();

}  // namespace qel
