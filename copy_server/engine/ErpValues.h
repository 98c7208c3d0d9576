#pragma once

#include <string_view>

#include "common/automation/Object.h"
#include "common/automation/Variant.h"

// ERP values as the local tables hold them.
namespace copyengine {

// The value of a getter, or of a path of getters ("getObject.getCode"), of a record.
automation::Variant getterValue(automation::Object& record, std::string_view path);

// A Java date as a local date; Null for an empty date (January 1900 or before).
automation::Variant javaDateToLocal(const automation::Variant& javaDate);

// A date the ERP gives as text ("2022/2/1 4:32:22") as a local date; Null
// for an empty text. The engines compare a date column with a date.
automation::Variant dateTextToLocal(const automation::Variant& value);

}  // namespace copyengine
