#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/automation/Object.h"
#include "copy_server/engine/CopyMember.h"

namespace fendrow {
class clsDataCopy;
}

namespace qel {

// How a changed-only copy lists an inserted or updated record once more, so
// that the row also gets the columns the audit record lacks.
enum class Relist {
    None,
    // The first element when the listing has one; the audit record otherwise
    // (also when the listing is Nothing or empty).
    ElementTest,
    // The audit record when the listing is Nothing; its first record otherwise
    // (an empty listing counts as Nothing, as it does for ElementTest).
    NothingTest,
};

// A listing whose result is a list object rather than an enumeration: the
// getter of its record set, the record set's count and its record by index.
struct ListObject {
    std::string recordSet;
    std::string size;
    std::string itemAt;
};

// The service center whose table element receives an audit record's element
// (members that group their export per service center).
using ServiceCenterOf =
    std::function<std::string(fendrow::clsDataCopy& engine, automation::Object& record, std::int16_t company)>;
// Work a member does before either copy begins, with the job's company.
using BeforeCopy = std::function<void(fendrow::clsDataCopy& engine, const std::string& table, std::int16_t company)>;

// Texts of the errors one member raises.
struct QelErrors {
    copyengine::ErrorTexts fullCopy;
    copyengine::ErrorTexts changedCopy;
    std::string exportFailureSource;  // the source of 2030 when the export cannot be opened
};

// Run by both copies right after the company number is known and before the
// member's manager exists: may set bounds that depend on the company (the
// currency rates' exchange-rate type) in the copy values it is handed.
using PreStep = std::function<void(fendrow::clsDataCopy& engine, const std::string& busComponent, std::int16_t company,
                                   copyengine::CopyMember& copy)>;

// Writes one record in place of the generic row write (the service
// employees): `listed` is false for the audit trail's own record. It counts
// the row as inserted or updated.
using RecordWriter = std::function<void(fendrow::clsDataCopy& engine, automation::Object& record,
                                        std::int16_t company, const std::string& table, bool listed)>;

// The values a member's writer writes for a listed record, in the order of
// its writerColumns.
using ListedValues = std::function<automation::Args(fendrow::clsDataCopy& engine, automation::Object& record,
                                                    std::int16_t company, const std::string& table)>;

// One member of the Qel copy family: the values the generic routine needs.
// `copy` carries what every copy member carries (dispatch name,
// ProgIDs, typed listing bounds, key columns, filler columns with their
// conversions, typed audit parameters and output fields); `COMP` and
// `UPD_FLAG` are not among its columns, the routine writes them.
struct QelMember {
    std::string word;  // CopyQEL<word>, FillQEL<word>Record
    copyengine::CopyMember copy;
    // Export keys in upper case and key order; the first names the record element.
    std::vector<std::string> exportKeys = {};
    // The getters whose values a deleted record's element carries, in export key order.
    std::vector<std::string> deleteGetters = {};
    Relist relist = Relist::None;
    QelErrors errors = {};
    // Set for members whose listing gives a list object.
    std::optional<ListObject> listObject = std::nullopt;
    // Set for members that group their export per service center.
    ServiceCenterOf serviceCenterOf = nullptr;
    // Asked of the re-listed record of a change when serviceCenterOf gave the
    // empty text (a member whose records carry their own service center).
    ServiceCenterOf listedServiceCenterOf = nullptr;
    // Set where serviceCenterOf is the local configuration's service center:
    // the getter of the record's configuration, so that a changed-only copy
    // can read those of many records at once.
    std::string serviceCenterConfiguration = {};
    // The full copy marks every row of the table, not only the company's.
    bool marksWholeTable = false;
    BeforeCopy beforeCopy = nullptr;
    // The export keys of a deleted record's element when they differ from
    // `exportKeys` (another first key names that element).
    std::vector<std::string> deleteExportKeys = {};
    // A deleted record's Java dates in the text form of JavaDateToText (2005/3/1 0:0:0).
    bool deleteDatesAsText = false;
    PreStep preStep = nullptr;
    // What the copies select by the company's own ERP record, from the copy
    // values the preStep set (the currency rates: the rate type). A
    // changed-only copy that finds another selection than the one the
    // company's rows were replaced under replaces them as a full copy would.
    std::function<std::string(const copyengine::CopyMember& copy)> companySelection = nullptr;
    RecordWriter writer = nullptr;
    // For a member with a writer: the columns the writer gives a listed
    // record, the key first, and their values, so that a full copy where rows
    // stream to the engine writes all records at once to the same end state.
    std::vector<std::string> writerColumns = {};
    ListedValues writerValues = nullptr;
};

// "Copy of <what> from Pellora ERP to Local DB failed", with its leading blank.
std::string failedText(const std::string& what);
// A member whose copies raise one source and text, and 2030 under that source too.
QelErrors same(const std::string& source, const std::string& what);
// The audit parameter of one text key of width n: from "" to MaxKey(n).
copyengine::AuditParameter textKey(const std::string& field, int width);
// The audit query's date range, as texts.
inline constexpr const char* kFirstDate = "1970-01-01 00:00:00";
inline constexpr const char* kLastDate = "2038-01-19 08:44:07";

// Every built member, joined from the groups' tables in catalogue order.
const std::vector<QelMember>& qelMembers();
// The member of a lower-case dispatch name, or nullptr.
const QelMember* findQelMember(std::string_view dispatchName);

// The groups' tables, one file each.
std::vector<QelMember> qelMembersI();
std::vector<QelMember> qelMembersII();
std::vector<QelMember> qelMembersIII();

}  // namespace qel
