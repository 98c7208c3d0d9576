#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/automation/Variant.h"

namespace copyengine {

// How one ERP value becomes the value of a local column.
enum class Conv {
    None,         // the getter's value as it comes
    Date,         // a Java date; January 1900 or earlier is Null
    DateText,     // a date as the text "yyyy/mm/dd", stored as a date
    YesNo,        // the ERP's yes (1) is 1, anything else 0, stored as a byte
    Round2,       // rounded to 2 places, halves to the even neighbour
    Trim,         // surrounding blanks dropped (codes that identify rows)
    OracleBlank,  // "" becomes one blank on Oracle, where "" is Null
    BlankIsNull,     // a text empty or of blanks only is Null, any other as it comes
    OneBlankIsNull,  // a text of exactly one blank (the ERP's "no date") is Null, any other as it comes
};

// One local column and where its value comes from.
struct Column {
    std::string name;
    std::string getter;  // or a path of getters through sub-objects: "getObject.getCode"
    Conv conv = Conv::None;
    // Written only from a complete record (a full copy or a re-listed record);
    // a changed-only copy filling from the audit record leaves it alone.
    bool completeOnly = false;
    // A key column whose empty value (Null) finds the rows where it is Null,
    // as an empty date key does.
    bool nullMatchesNull = false;
};

// (field, from, to) of one audit-trail key parameter; the bounds keep their
// type (text, number or date) as the ERP compares them.
struct AuditParameter {
    std::string field;
    automation::Variant from;
    automation::Variant to;
};

struct ErrorTexts {
    std::string source;
    std::string description;
};

// A second listing of one changed record, for members whose audit record lacks
// columns: the record's key value as both bounds, then these further bounds.
struct Relisting {
    std::string keyGetter;
    automation::Args trailingBounds;
};

// One member of a copy family (a service-suite table, or the copy part of a
// Qel member): everything the generic full and changed-only copies need to
// know about it.
struct CopyMember {
    std::string name;          // "ServiceTypes": CopyServiceTypes, FillServiceTypesRecord, ...
    std::string dispatchName;  // tstables.tablename and the local table
    std::string managerProgId;
    std::string recordProgId;
    std::string listMethod = "List";
    automation::Args listBounds = {};
    std::vector<std::string> keys = {};  // names of key columns; their values are the converted column values
    std::vector<Column> columns = {};    // in fill order; upd_flag = 0 is added by the copy
    std::vector<AuditParameter> auditParameters = {};
    std::vector<std::string> auditOutputFields = {};
    std::vector<Relisting> relisting = {};  // empty or one
    ErrorTexts fullCopyError = {};
    ErrorTexts changedCopyError = {};
    bool hasUpdFlag = true;
    // Set for members whose keys go into an export: the text it writes for a
    // text key. A key it writes as another text is left out as a key its
    // column cannot hold is, so that no two records share one spelling.
    std::function<std::string(std::string_view)> exportedKeyText = nullptr;
};

// n characters of code 127: the upper bound of a text key of width n.
std::string maxKey(int width);

// Whether a key column of the member is rounded by its fill (Conv::Round2).
bool roundsKey(const CopyMember& member);

}  // namespace copyengine
