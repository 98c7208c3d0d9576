/*
 * Converts ERP values into what the local tables hold: Java dates and date texts become local
 * dates or Null, and a getter path is followed through sub-objects. javaDateToLocal rebuilds the
 * date from the Java object's own getters. dateTextToLocal turns slashes into dashes before
 * parsing and raises a type mismatch when the text does not parse.
 */
#include "copy_server/engine/ErpValues.h"

#include "common/automation/DateTime.h"
#include "common/automation/Error.h"

namespace copyengine {

using automation::Args;
using automation::DateTime;
using automation::Object;
using automation::Variant;

Variant javaDateToLocal(const Variant& javaDate) {
    if (javaDate.isNull() || javaDate.isEmpty() || javaDate.isNothing())
        return Variant::null();
    if (javaDate.type() == automation::VarType::Date) {
        // The same rule as for the object's fields below, on the date itself.
        static const DateTime firstNonEmpty = DateTime::fromParts(1900, 2, 1);
        // For example, 31 January 1900 gives Null, while 1 February 1900 is kept as it is.
        return javaDate.toDate() < firstNonEmpty ? Variant::null() : javaDate;
    }
    const automation::ObjectPtr date = automation::requireObject(javaDate, "java.util.Date");
    // getYear counts from 1900 and getMonth from 0, so year 122 and month 1 become February 2022
    // below.
    const int year = date->call("getYear").toInt16();
    const int month = date->call("getMonth").toInt16();
    // January 1900 and everything before is the ERP's empty date.
    if ((year == 0 && month == 0) || year < 0)
        return Variant::null();
    return DateTime::fromParts(year + 1900, month + 1, date->call("getDate").toInt16(),
                               date->call("getHours").toInt16(), date->call("getMinutes").toInt16(),
                               date->call("getSeconds").toInt16());
}

Variant getterValue(Object& record, std::string_view path) {
    Object* object = &record;
    // Keeps the current sub-object alive while `object` points into it.
    automation::ObjectPtr holder;
    // Each dot ends one getter: for "getObject.getCode" the loop calls getObject on the record,
    // requires an object, then calls getCode on that object and returns its value.
    for (;;) {
        const std::size_t dot = path.find('.');
        Args none;
        Variant value = object->invoke(path.substr(0, dot), automation::CallType::Method, none);
        if (dot == std::string_view::npos)
            return value;
        holder = automation::requireObject(value, std::string(path.substr(0, dot)));
        object = holder.get();
        path.remove_prefix(dot + 1);
    }
}

Variant dateTextToLocal(const Variant& value) {
    if (value.isNull() || value.isEmpty() || value.type() == automation::VarType::Date)
        return value.isEmpty() ? Variant::null() : value;
    std::string text = value.toString();
    if (automation::trimBlanks(text).empty())
        return Variant::null();
    // For example, "2022/2/1 4:32:22" becomes "2022-2-1 4:32:22" before parsing.
    for (char& c : text)
        if (c == '/')
            c = '-';
    const auto parsed = DateTime::parse(text);
    if (!parsed)
        automation::raise(automation::ErrorNumber::TypeMismatch, "Calendar", "Type mismatch: " + value.toString());
    return *parsed;
}

}  // namespace copyengine
