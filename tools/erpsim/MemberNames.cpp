/*
 * Decides, ignoring letter case, whether a middleware object answers a member of the given name. A
 * fixed list covers the bridge members that no entity names. Otherwise each entity in the catalog
 * singleton is asked in turn: its field getters, listing members, getter aliases, sub-object
 * members, and record-set members built from its list-object and shown-record-set names. The first
 * match ends the search.
 */
#include "tools/erpsim/MemberNames.h"

#include <string>

#include "common/automation/Variant.h"
#include "common/erp/Entity.h"

namespace erpsim {
namespace {

// The members of the bridge's objects that no entity names: managers,
// audit readers and criteria, calendars, Java dates, the directory service.
constexpr std::string_view kFixedMembers[] = {
    "Close", "Initialize", "ListChangedCalendarCodes", "ListUTCActualCalendarForVUX", "Show", "addOutputField",
    "addParameter", "getActualCalendarAt", "getAttributeValue", "getCalendarCode", "getCallId", "getCurrentObject",
    "getDate", "getDay", "getDirectoryService", "getHours", "getMinutes", "getMonth", "getSeconds", "getSetComplete",
    "getTime", "getTimezoneOffset", "getTuple", "getUTCActualCalendarForVUXWrapper", "getYear", "hasMoreElements",
    "isDeleted", "isInserted", "isUpdated", "nextElement", "retrieveBusComponent", "setDate", "setFieldName",
    "setFrom", "setHours", "setMinutes", "setMonth", "setPeriod", "setSeconds", "setTime", "setTo", "setYear",
    "size", "sizeActualCalendar",
};

bool entityAnswers(const erp::EntityDescriptor& entity, std::string_view name) {
    const auto same = [name](std::string_view candidate) { return automation::equalsIgnoreCase(name, candidate); };
    for (const erp::FieldDescriptor& field : entity.fields)
        if (same(field.getter))
            return true;
    for (const erp::ListingDescriptor& listing : entity.listings)
        if (same(listing.member))
            return true;
    for (const erp::GetterAlias& alias : entity.aliases)
        if (same(alias.getter))
            return true;
    for (const erp::SubObjectDescriptor& subObject : entity.subObjects)
        if (same(subObject.member))
            return true;
    // An entity whose listObject is "Order" answers getRecordSetOrder, sizeOrder and getOrderAt.
    // An empty listObject adds no derived names, so the bare prefixes never match here.
    if (const std::string list(entity.listObject); !list.empty())
        if (same("getRecordSet" + list) || same("size" + list) || same("get" + list + "At"))
            return true;
    // A showRecordSet of "Line" yields getRecordSetLine and getLine. An empty one adds nothing.
    if (const std::string shown(entity.showRecordSet); !shown.empty())
        if (same("getRecordSet" + shown) || same("get" + shown))
            return true;
    return false;
}

}  // namespace

bool isMiddlewareMember(std::string_view name) {
    // The fixed list is scanned before the catalog, so these members are found without walking
    // every entity's descriptor.
    for (std::string_view member : kFixedMembers)
        if (automation::equalsIgnoreCase(name, member))
            return true;
    for (const erp::Entity& entity : erp::EntityCatalog::instance().entities())
        if (entityAnswers(entity.descriptor(), name))
            return true;
    return false;
}

}  // namespace erpsim
