/*
 * Turns the console's arguments into ConsoleArguments in one pass. An argument starting with "/"
 * closes the current option, which keep stores by letter so a later one overwrites an earlier one,
 * and opens a new one. Other arguments join the current option's value with one blank, or are
 * dropped before the first option. Only the last T value is converted, by traceLevelOf, at the
 * end.
 */
#include "common/config/CommandLine.h"

#include <cctype>
#include <optional>
#include <string_view>

#include "common/automation/Error.h"
#include "common/automation/Variant.h"

namespace config {

namespace {

using automation::trimBlanks;

struct Option {
    char letter = 0;
    std::string value;
    bool takesNextArgument = false;  // a bare "/F": the next argument is the path
};

bool startsOption(std::string_view argument) { return argument.starts_with('/'); }

// "/T" alone: an option even where a path could stand.
bool isBareOption(std::string_view argument) {
    // The letter is taken after trimming blanks, so "/ T " also counts as bare.
    const std::string_view letter = trimBlanks(argument.substr(1));
    return startsOption(argument) && letter.size() == 1 && std::isalpha(static_cast<unsigned char>(letter[0]));
}

Option optionOf(std::string_view argument) {
    Option option;
    const std::string_view content = trimBlanks(argument.substr(1));
    if (content.empty())
        return option;
    // Upper-cased so "/f" and "/F" match; any other letter is still collected but dropped by keep.
    option.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(content.front())));
    option.value = std::string(trimBlanks(content.substr(1)));
    // Only an empty F waits for its path, so "/F /home/op/plant.vux" takes the path, while
    // "/Fplant" already has one.
    option.takesNextArgument = option.letter == 'F' && option.value.empty();
    return option;
}

void appendValue(Option& option, std::string_view argument) {
    if (!option.value.empty())
        option.value += ' ';
    option.value += argument;
}

// Only the last value of each letter counts, so only that one is converted.
struct Values {
    std::optional<std::string> configPath;
    std::optional<std::string> traceLevel;
};

void keep(const Option& option, Values& values) {
    std::string value(trimBlanks(option.value));
    if (option.letter == 'F')
        values.configPath = std::move(value);
    else if (option.letter == 'T')
        values.traceLevel = std::move(value);
}

}  // namespace

bool traceLevelOf(const std::string& value, std::int16_t& level, std::string& error) {
    try {
        // A conversion that throws automation::Error leaves level at 0 and reports the value as
        // out of range.
        level = automation::CInt(automation::Variant(automation::Val(value)));
        return true;
    } catch (const automation::Error&) {
        level = 0;
        error = "Trace level " + value + " is out of range";
        return false;
    }
}

ConsoleArguments parseConsoleCommandLine(const std::vector<std::string>& arguments) {
    Values values;
    std::optional<Option> current;
    for (const std::string& argument : arguments) {
        // A pending bare F takes the next argument even when it starts with "/"; "/F /T" instead
        // leaves F empty and starts T.
        if (current && current->takesNextArgument && !isBareOption(argument)) {
            appendValue(*current, trimBlanks(argument));
            // Cleared so that a later "/" argument opens a new option.
            current->takesNextArgument = false;
        } else if (startsOption(argument)) {
            if (current)
                keep(*current, values);
            current = optionOf(argument);
        } else if (current) {
            appendValue(*current, trimBlanks(argument));
        }
    }
    if (current)
        keep(*current, values);

    ConsoleArguments result;
    result.configPath = values.configPath.value_or("");
    if (values.traceLevel) {
        std::string error;
        if (!traceLevelOf(*values.traceLevel, result.traceLevel, error))
            result.errors.push_back(error);
    }
    return result;
}

}  // namespace config
