/*
 * Answers remote-request calls with fixed results so tests can see return values and by-reference
 * texts cross the process boundary. invoke logs every call, the refused ones included, and then
 * hands it by member name to one of the four handlers in a table built once per process. Each
 * handler reads its inputs from the argument list and may write a message back into a later slot.
 */
#include "ScriptedExternRequests.h"

using automation::Args;
using automation::CLng;
using automation::Variant;

namespace {

// Joins the array's items as longs separated by commas: items 1, 2 and 3 give "1,2,3", and an
// empty array gives "".
std::string joined(const Variant& array) {
    std::string text;
    for (const Variant& item : array.array())
        text += (text.empty() ? "" : ",") + std::to_string(CLng(item));
    return text;
}

// Table 5 with method 1 answers 50. Method 3 puts the refusal text into the third argument and
// answers 0.
Variant copyTable(ScriptedExternRequests&, Args& a) {
    const std::int32_t method = CLng(a[1]);
    if (method != 1 && method != 2) {
        a[2] = Variant("Invalid value for Synchronization Method ");
        return Variant(std::int32_t(0));
    }
    return Variant(CLng(a[0]) * 10);
}

// Ids [1, 2] with methods [1, 2] answer 3 and set the third argument to "ids=1,2 methods=1,2".
Variant copySetOfTables(ScriptedExternRequests&, Args& a) {
    std::int32_t sum = 0;
    for (const Variant& id : a[0].array())
        sum += CLng(id);
    a[2] = Variant("ids=" + joined(a[0]) + " methods=" + joined(a[1]));
    return Variant(sum);
}

Variant isCopyTaskComplete(ScriptedExternRequests&, Args& a) {
    // Only request 7 answers 4; any other request answers 999.
    return Variant(std::int32_t(CLng(a[0]) == 7 ? 4 : 999));
}

Variant updateStatusByTable(ScriptedExternRequests&, Args& a) {
    if (CLng(a[0]) != 0)
        return Variant(true);
    a[3] = Variant("Failed to update the status of table for task 0");
    return Variant(false);
}

}  // namespace

Variant ScriptedExternRequests::invoke(std::string_view member, automation::CallType type, Args& args) {
    // Logging comes before dispatch, so a call the table rejects still leaves a line that calls()
    // can read.
    m_log.record(member, args);
    static const automation::MemberTable<ScriptedExternRequests> table{
        {"CopyTable", {copyTable, nullptr, 3, 3}},
        {"CopySetOfTables", {copySetOfTables, nullptr, 3, 3}},
        {"IsCopyTaskComplete", {isCopyTaskComplete, nullptr, 1, 1}},
        {"UpdateStatusByTable", {updateStatusByTable, nullptr, 4, 4}},
    };
    return table.invoke(*this, member, type, args);
}
