/*
 * Converts a copy job between its fields and one command line whose items are joined by
 * kArgumentSeparator: ten positional items plus an optional eleventh that marks the job
 * unattended. parse splits the line and checks the item count and then items 4, 7 and 9 in a fixed
 * order, raising on the first failure, before it reads the remaining fields. build refuses text
 * fields that contain the separator, so that splitting its line gives back the same items. Two
 * helpers drop or add a password attribute in a connection string, using a splitter that honours
 * braced values.
 */
#include "common/jobs/DataCopyCommandLine.h"

#include <cmath>

#include "common/automation/Error.h"
#include "common/automation/Variant.h"
#include "common/db/ConnectionString.h"

namespace jobs {
namespace {

using automation::raise;

constexpr std::size_t kItemsOfUnattendedJob = 11;
// Seven items pass the count check in parse, but reading item 9 or 10 then raises; for example, 8
// items fail with "field 9 (DatabasePlatform) is missing; the job has 8 fields".
constexpr std::size_t kFewestItems = 7;
// Any text marks a job unattended; only the item's presence counts.
constexpr std::string_view kUnattendedMarker = "U";

// The items' names, as the usage and the error texts give them.
constexpr std::string_view kItemNames[] = {"ConnString", "DBName",   "TableID",         "SyncMethod",
                                           "LogDirectory", "BusComponent", "RequestID", "CopyParameter",
                                           "DatabasePlatform", "InstanceNo"};

// Positions are 1-based. Only positions 1 to 10 have a name to add to the error text, so a missing
// position 11 is reported by its number alone.
const std::string& item(const std::vector<std::string>& items, std::size_t position) {
    if (position < 1 || position > items.size()) {
        const std::string name =
            position >= 1 && position <= std::size(kItemNames) ? " (" + std::string(kItemNames[position - 1]) + ")" : "";
        raise(automation::ErrorNumber::SubscriptOutOfRange, "Fendrow",
              "Subscript out of range: field " + std::to_string(position) + name + " is missing; the job has " +
                  std::to_string(items.size()) + " fields, 10 are needed (11 unattended)");
    }
    return items[position - 1];
}

std::string trimmed(std::string_view text) { return std::string(automation::trimBlanks(text)); }

// "Read from the item's leading characters, rounded to a 16-bit integer".
std::int16_t leadingInt16(std::string_view text) {
    return automation::CInt(automation::Variant(automation::Val(text)));
}

// Val reads only the leading characters, so the IsNumeric check is what rejects text that merely
// begins with a number. The value is compared as a double.
bool isOneOrTwo(std::string_view text) {
    if (!automation::IsNumeric(std::string_view(text)))
        return false;
    const double value = automation::Val(text);
    return value == 1 || value == 2;
}

void checkItemFour(const std::vector<std::string>& items) {
    const std::string& text = item(items, 4);
    if (!isOneOrTwo(text))
        raise(2021003, std::string(kStartSource),
              "Invalid value " + text + "for argument four" + "\r\n" + " Application cannot Start");
}

void readRequestId(const std::vector<std::string>& items, DataCopyCommandLine& job) {
    const std::string& text = item(items, 7);
    if (!automation::IsNumeric(std::string_view(text)))
        raise(2021004, std::string(kStartSource),
              "Invalid value " + text + "for argument seven" + "\r\n" + "Application cannot start");
    // Read only after IsNumeric has passed, so CLng receives the value of the whole item.
    job.RequestID = automation::CLng(automation::Variant(automation::Val(text)));
}

void checkItemNine(const std::vector<std::string>& items) {
    const std::string& text = item(items, 9);
    if (!isOneOrTwo(text))
        raise(2021005, std::string(kStartSource),
              "Invalid value " + text + "for argument DatabasePlatform" + "\r\n" + " Application cannot Start");
}

struct Attribute {
    std::string text;  // the attribute as written, without its ';'
    std::string key;
};

// Splits on ';' except inside a value that starts with '{', which runs to its closing '}', where
// "}}" is an escaped brace. For example, "Driver={A;B};PWD=x" gives "Driver={A;B}" with key DRIVER
// and "PWD=x" with key PWD. The key is the text before the first '=', trimmed and uppercased, or
// the whole text when there is no '='.
std::vector<Attribute> attributesOf(std::string_view connectionString) {
    std::vector<Attribute> attributes;
    std::size_t pos = 0;
    while (pos < connectionString.size()) {
        const std::size_t start = pos;
        const std::size_t equals = connectionString.find('=', pos);
        std::size_t end = connectionString.find(';', pos);
        // A brace is looked for only when '=' comes before the next ';', so a segment without '='
        // simply ends at its ';'.
        if (equals != std::string_view::npos && (end == std::string_view::npos || equals < end)) {
            std::size_t valueStart = equals + 1;
            while (valueStart < connectionString.size() && connectionString[valueStart] == ' ')
                ++valueStart;
            if (valueStart < connectionString.size() && connectionString[valueStart] == '{') {
                std::size_t close = valueStart + 1;
                while (close < connectionString.size()) {
                    if (connectionString[close] == '}') {
                        // An unclosed brace runs close to the end of the string, so find returns
                        // npos and the attribute takes the rest of the string.
                        if (close + 1 < connectionString.size() && connectionString[close + 1] == '}') {
                            close += 2;
                            continue;
                        }
                        break;
                    }
                    ++close;
                }
                end = connectionString.find(';', close);
            }
        }
        if (end == std::string_view::npos)
            end = connectionString.size();
        Attribute attribute;
        attribute.text = std::string(connectionString.substr(start, end - start));
        const std::size_t keyEnd = attribute.text.find('=');
        attribute.key = automation::toUpper(automation::trimBlanks(std::string_view(attribute.text).substr(0, keyEnd)));
        attributes.push_back(std::move(attribute));
        // A trailing ';' leaves pos equal to the size, which ends the loop without adding an empty
        // attribute, while ";;" in the middle adds one with an empty key.
        pos = end + 1;
    }
    return attributes;
}

bool isPasswordKey(std::string_view key) { return key == "PWD" || key == "PASSWORD"; }

}  // namespace

// Always returns at least one item: an empty line gives one empty item, and a trailing separator
// gives a trailing empty item.
std::vector<std::string> splitCommandLine(std::string_view commandLine) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = commandLine.find(kArgumentSeparator, start);
        if (at == std::string_view::npos) {
            items.emplace_back(commandLine.substr(start));
            return items;
        }
        items.emplace_back(commandLine.substr(start, at - start));
        start = at + kArgumentSeparator.size();
    }
}

// The exact inverse of splitCommandLine as long as no item contains the separator, which build
// checks before calling it.
std::string joinCommandLine(const std::vector<std::string>& items) {
    std::string line;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            line += kArgumentSeparator;
        line += items[i];
    }
    return line;
}

bool fitsOneItem(std::string_view text) { return text.find(kArgumentSeparator) == std::string_view::npos; }

std::string DataCopyCommandLine::build() const {
    const struct {
        const char* name;
        const std::string& value;
    } texts[] = {{"connection string", ConnString}, {"database", DBName},           {"log directory", LogDirectory},
                 {"bus component", BusComponent},   {"copy parameter", CopyParameter}};
    // Only the five text fields are checked, because the numeric fields are written with
    // std::to_string.
    for (const auto& text : texts)
        if (!fitsOneItem(text.value))
            automation::raise(automation::ErrorNumber::InvalidProcedureCall, "DataCopyCommandLine",
                              std::string("The ") + text.name + " of a copy job cannot hold \"{}\"");
    std::vector<std::string> items{ConnString,
                                   DBName,
                                   std::to_string(TableID),
                                   std::to_string(SyncMethod),
                                   LogDirectory,
                                   BusComponent,
                                   std::to_string(RequestID),
                                   CopyParameter,
                                   std::to_string(DatabasePlatform),
                                   std::to_string(InstanceNo)};
    // The marker makes the line exactly 11 items long, which is the count parse takes as
    // unattended.
    if (Unattended)
        items.emplace_back(kUnattendedMarker);
    return joinCommandLine(items);
}

DataCopyCommandLine DataCopyCommandLine::parse(std::string_view commandLine) {
    return parse(splitCommandLine(commandLine));
}

// The checks run in the copy server's order, each raising at once, so the
// first fault of a line decides its error.
DataCopyCommandLine DataCopyCommandLine::parse(const std::vector<std::string>& items) {
    // The count is checked first, then items 4, 7, 9 and 10, and only after that are the other
    // fields read.
    if (items.size() < kFewestItems)
        raise(9999, std::string(kStartSource),
              std::string("Invalid Number of Arguments, Expected 7 or More. ") + "\r\n" + " Application cannot Start");
    DataCopyCommandLine job;
    checkItemFour(items);
    readRequestId(items, job);
    checkItemNine(items);
    // A non-numeric item 10 is ignored, and InstanceNo keeps its value from the
    // default-constructed job.
    if (automation::IsNumeric(std::string_view(item(items, 10))))
        job.InstanceNo = leadingInt16(item(items, 10));
    // Only exactly 11 items mark a job unattended; a line of 12 items parses as attended.
    job.Unattended = items.size() == kItemsOfUnattendedJob;

    job.ConnString = trimmed(item(items, 1));
    job.DBName = trimmed(item(items, 2));
    job.TableID = leadingInt16(item(items, 3));
    job.SyncMethod = leadingInt16(item(items, 4));
    job.LogDirectory = trimmed(item(items, 5));
    job.BusComponent = trimmed(item(items, 6));
    // Unlike the other text items, the copy parameter is kept untrimmed.
    job.CopyParameter = item(items, 8);
    job.DatabasePlatform = leadingInt16(item(items, 9));
    return job;
}

// Empty for any other table, so callers can test the result for emptiness.
std::string DataCopyCommandLine::CalendarCode() const { return TableID == CalendarTableID ? CopyParameter : ""; }

std::string DataCopyCommandLine::EmployeeCode() const {
    return TableID == EmployeeCalendarTableID ? CopyParameter : "";
}

// Rebuilds the string from its attributes, each followed by ';', so "DSN=a;PWD=b" becomes
// "DSN=a;". Keys are matched after trimming and uppercasing, so " pwd =b" is dropped too.
std::string connectionStringWithoutPassword(std::string_view connectionString) {
    std::string result;
    for (const Attribute& attribute : attributesOf(connectionString)) {
        if (isPasswordKey(attribute.key))
            continue;
        result += attribute.text;
        result += ';';
    }
    return result;
}

// The string is returned unchanged when the password is empty or when a PWD or PASSWORD attribute
// is already present. Otherwise a ';' is added if needed, then PWD= with the quoted password and a
// closing ';'.
std::string connectionStringWithPassword(std::string_view connectionString, std::string_view password) {
    std::string result(connectionString);
    if (password.empty())
        return result;
    for (const Attribute& attribute : attributesOf(connectionString))
        if (isPasswordKey(attribute.key))
            return result;
    if (!result.empty() && result.back() != ';')
        result += ';';
    return result + "PWD=" + db::ConnectionString::quotedValue(password) + ";";
}

}  // namespace jobs
