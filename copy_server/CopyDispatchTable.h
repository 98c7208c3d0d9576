#pragma once

#include <span>
#include <string_view>

namespace fendrow {

// A table the copy server knows how to copy: its name in tstables (lower
// case) and the copy routine that serves it.
struct DispatchName {
    std::string_view tableName;
    std::string_view entryName;
};

// Every known table, in the order the dispatcher compares them.
std::span<const DispatchName> dispatchNames();
// The row of a lower-cased table name, or nullptr for a table not known.
const DispatchName* findDispatchName(std::string_view lowerCaseTableName);

}  // namespace fendrow
