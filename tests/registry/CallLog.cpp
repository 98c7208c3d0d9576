/*
 * Renders a call as one text line, the member name followed by each argument's type name and
 * value, nested arrays included, and appends it to the log file.
 */
#include "CallLog.h"

#include <fstream>

using automation::Variant;
using automation::VarType;

std::string describe(const Variant& value) {
    if (value.isEmpty() || value.isNull() || value.isObject())
        return value.typeName();
    if (value.type() != VarType::Array)
        return value.typeName() + " " + value.toString();
    std::string text = "Array [";
    // No separator goes right after the opening bracket, so the array 1, 2 reads "Array [Long 1,
    // Long 2]".
    for (const Variant& item : value.array())
        text += (text.back() == '[' ? "" : ", ") + describe(item);
    return text + "]";
}

void CallLog::record(std::string_view member, const automation::Args& args) const {
    std::string line(member);
    line += "(";
    for (std::size_t k = 0; k < args.size(); ++k)
        line += (k ? ", " : "") + describe(args[k]);
    std::ofstream(m_path, std::ios::app) << line << ")\n";
}
