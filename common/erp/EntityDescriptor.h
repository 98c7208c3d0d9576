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
    DateTimeText,  // a date and time as the text "yyyy-mm-dd hh:mm:ss", handed out as stored (even blank)
};

struct FieldDescriptor {
    std::string_view code;    // the ERP column code, as audit parameters and output fields name it
    std::string_view getter;  // the record member that returns it
    FieldType type = FieldType::Text;
    int width = 0;            // characters of a text field; 0 otherwise
    // The record member that returns the sub-object whose getter this is;
    // empty for a getter of the record itself.
    std::string_view subObject = {};
};

// A second getter name under which a record hands out one of its fields.
struct GetterAlias {
    std::string_view getter;
    std::string_view code;
};

// A record member that returns a sub-object; its getters are the fields
// whose `subObject` names the member. Audit output fields may name it by code.
struct SubObjectDescriptor {
    std::string_view code;
    std::string_view member;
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
    std::vector<GetterAlias> aliases = {};
    std::vector<SubObjectDescriptor> subObjects = {};
    // The audit trail's current object answers only the keys and the
    // criteria's output fields; every other getter gives the field's default
    // (the Qel business objects, whose copies list a record again for the rest).
    bool auditOutputOnly = false;
    // Set when a listing answers a list object instead of an enumeration: for
    // "Objects" the list object's getRecordSetObjects gives a record set with
    // sizeObjects and getObjectsAt(index from 0).
    std::string_view listObject = {};
    // Set for a manager that shows the company's one record: for
    // "CompanyParameters" Show(company) gives an object whose
    // getRecordSetCompanyParameters gives one whose getCompanyParameters gives
    // the record, or Nothing.
    std::string_view showRecordSet = {};
};

}  // namespace erp
