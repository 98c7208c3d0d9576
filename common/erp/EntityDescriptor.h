#pragma once

#include <string_view>
#include <vector>

namespace erp {

// How the middleware hands a field out and how the store keeps it.
enum class FieldType {
    Text,      // a string; keys compare by byte order
    Int16,
    Int32,
    Double,
    YesNo,     // the ERP's yes/no enumeration: 1 yes, 2 no (a 32-bit integer)
    JavaDate,  // a java.util.Date object; the store keeps the local wall-clock time
    DateText,  // a date as the text "yyyy/mm/dd" (calendar periods)
};

struct FieldDescriptor {
    std::string_view code;    // the ERP column code, as audit parameters and output fields name it
    std::string_view getter;  // the record member that returns it
    FieldType type = FieldType::Text;
    int width = 0;            // characters of a text field; 0 otherwise
};

// A listing member of a manager: one bound pair per range field, in argument order.
struct ListingDescriptor {
    std::string_view member;
    std::vector<std::string_view> rangeFields;
};

// One business object of the ERP as its middleware presents it.
struct EntityDescriptor {
    std::string_view name;  // the ProgID root, and the entity's name in erpsim and the store
    std::string_view managerProgId;
    std::string_view recordProgId;
    std::vector<std::string_view> keys;  // field codes in key order
    std::vector<FieldDescriptor> fields;
    std::vector<ListingDescriptor> listings;
    // The audit trail's current object answers only the keys and the
    // criteria's output fields; every other getter gives the field's default
    // (the Qel business objects, whose copies list a record again for the rest).
    bool auditOutputOnly = false;
};

}  // namespace erp
