#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/automation/Variant.h"
#include "common/db/TableSchema.h"

namespace db {

// A value made into one that its column holds as it is, the same on every
// engine and every write path, so that no engine rounds, cuts or refuses it
// in its own way:
// - exact numbers (NUMERIC(p,s)): the exact decimal at s places, rounded once
//   from the number's shortest text, a half away from zero (219.295 at two
//   places is 219.30); a number too small for the places is 0;
// - floating-point numbers: the double itself; -0 is 0 (SQLite keeps no sign
//   of a zero that PostgreSQL keeps);
// - whole numbers: a fraction rounded half to even;
// - texts: each NUL and each byte that is not UTF-8 becomes U+FFFD, and a text
//   longer than its column is cut to the column's characters.
// A number that the column cannot hold at all (beyond its digits or range, or
// not finite) is refused: `refusal` says why and the value is unchanged.
struct FittedValue {
    bool replaced = false;       // the value to store is `value`, not the one given
    automation::Variant value;   // only when replaced
    std::string change;   // what was changed that an operator must hear of; empty when nothing
    std::string refusal;  // why the column cannot hold the value; empty when it can
};

FittedValue fitToColumn(const automation::Variant& value, const ColumnType& type);

// A row's key for those lines: "EMNO = 'E1', SKLL = 'S1'" (Null unquoted).
std::string keyDescription(const std::vector<std::string>& names, const std::vector<automation::Variant>& values);
// "Table T, column C, key K: ", the start of every line about one value.
std::string valuePlace(std::string_view table, std::string_view column, std::string_view key);
// The line of a value changed to be stored.
std::string changedValueLine(std::string_view table, std::string_view column, std::string_view key,
                             std::string_view change);
// Raises Overflow (6) naming table, column and key.
[[noreturn]] void refuseValue(std::string_view table, std::string_view column, std::string_view key,
                              std::string_view refusal);

// A value as the ERP holds it, for a log line: a text in quotes with each
// NUL and each byte that is not UTF-8 written as \xHH, a number as its
// shortest text ("0.005", "1e-300").
std::string erpValueText(const automation::Variant& value);
// Whether a key stored as `stored` is the ERP's key `erp` itself: the same
// text, or the same number (a key rounded or cut to fit is another key,
// which other ERP keys can become too).
bool keyKeptAsItIs(const automation::Variant& erp, const automation::Variant& stored);
// The line of a record left out because its column cannot hold its ERP key
// as it is; `erpKey` names the key as the ERP holds it.
std::string refusedKeyLine(std::string_view table, std::string_view column, std::string_view erpKey,
                           const automation::Variant& erp, const automation::Variant& stored);

// The line naming two ERP keys (as the ERP holds them) that would have met in
// the one local key `localKey`.
std::string keysMeetLine(std::string_view table, std::string_view localKey, std::string_view erpKey,
                         std::string_view otherErpKey);

// The line naming two ERP keys that round to the one local key `localKey`,
// whose row holds the record the ERP lists last.
std::string roundedKeysMeetLine(std::string_view table, std::string_view localKey, std::string_view erpKey,
                                std::string_view laterErpKey);

class Connection;
// Fits `values`, one per name of `columns`, to those columns of `table` for a
// statement of the caller's own; each change goes to the connection's note
// sink, a refusal is raised. `key` names the row in both.
void fitToTable(Connection& connection, std::string_view table, const std::vector<std::string>& columns,
                automation::Args& values, std::string_view key);

}  // namespace db
