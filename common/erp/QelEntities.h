#pragma once

#include <vector>

#include "common/erp/EntityDescriptor.h"

namespace erp {

// The business objects of the Qel application, as the middleware presents
// them. Each is named by its ProgID root, so that the Qel objects never clash
// with the service suite's objects of the same subject. Every company keeps
// its own records: one company's key may exist in another.
const std::vector<EntityDescriptor>& qelEntities();

// Short names of the field types, for the groups' descriptor tables.
namespace qelfields {
inline constexpr FieldType T = FieldType::Text;
inline constexpr FieldType I16 = FieldType::Int16;
inline constexpr FieldType I32 = FieldType::Int32;
inline constexpr FieldType D = FieldType::Double;
inline constexpr FieldType YN = FieldType::YesNo;
inline constexpr FieldType JD = FieldType::JavaDate;
inline constexpr FieldType DTT = FieldType::DateTimeText;
}  // namespace qelfields

// The groups the list above is joined from, one file each.
std::vector<EntityDescriptor> qelEntitiesI();
std::vector<EntityDescriptor> qelEntitiesII();
std::vector<EntityDescriptor> qelEntitiesIII();

// Whether a text field of a Qel object holds a date as text ("yyyy/mm/dd",
// or one blank for no date).
bool holdsDateText(std::string_view entity, std::string_view code);

}  // namespace erp
