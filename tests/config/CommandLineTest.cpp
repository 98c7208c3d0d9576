/*
 * Table-driven check of parseConsoleCommandLine. Each row feeds an argument vector and expects a
 * configuration path, a trace level and whether any error was reported. Together the rows pin down
 * the option syntax: slash-letter options in either case, values glued to the letter or given in
 * the next arguments, blanks trimmed, the later option winning and unknown letters skipped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/config/CommandLine.h"

namespace config {
namespace {

// One parse: the arguments as the shell passes them, the path and level expected, and whether
// errors must be non-empty. hasError defaults to false, so most rows leave it out.
struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string configPath;
    std::int16_t traceLevel;
    bool hasError = false;
};

// Loose words after /F are joined with one blank, so "/home/op/my" and "plant.vux" give
// "/home/op/my plant.vux". An option without a value leaves its field at "" or 0. Halves round to
// even, so 100.5 gives 100 and 99.5 gives 100. 40000 exceeds the int16_t maximum of 32767, so the
// level stays 0 and an error is reported.
const Case kCases[] = {
    {"nothing", {}, "", 0},
    {"path and trace level as separate arguments", {"/F", "/home/op/lib/plant.vux", "/T", "100"},
     "/home/op/lib/plant.vux", 100},
    {"trace level first", {"/T", "100", "/F", "plant"}, "plant", 100},
    {"letter glued to its value", {"/Fplant"}, "plant", 0},
    {"glued full path", {"/F/home/op/plant.vux", "/T100"}, "/home/op/plant.vux", 100},
    {"lower-case letters", {"/f", "plant", "/t", "100"}, "plant", 100},
    {"path with blanks in one argument", {"/F", "/home/op/my plant.vux"}, "/home/op/my plant.vux", 0},
    {"path with blanks split by the shell", {"/F", "/home/op/my", "plant.vux", "/T", "100"},
     "/home/op/my plant.vux", 100},
    {"blanks around the value", {"/F  plant  "}, "plant", 0},
    {"blank between slash and letter", {"/ F plant"}, "plant", 0},
    {"T alone", {"/T"}, "", 0},
    {"T alone before F", {"/T", "/F", "plant"}, "plant", 0},
    {"F alone", {"/F"}, "", 0},
    {"F followed by a bare option", {"/F", "/T", "100"}, "", 100},
    {"unknown letters are ignored", {"/X", "something", "/Qfoo", "/F", "plant"}, "plant", 0},
    {"words before the first option are ignored", {"stray", "/Fplant"}, "plant", 0},
    {"the later option wins", {"/Fone", "/Ftwo", "/T5", "/T100"}, "two", 100},
    {"only the last trace level is converted", {"/T99999", "/T100"}, "", 100},
    {"trace level that is no number", {"/Tabc"}, "", 0},
    {"leading digits of the trace level", {"/T100abc"}, "", 100},
    {"trace level rounds half to even", {"/T 100.5"}, "", 100},
    {"trace level rounds half to even upwards", {"/T 99.5"}, "", 100},
    {"negative trace level", {"/T-3"}, "", -3},
    {"trace level beyond 16 bits", {"/T 40000", "/F plant"}, "plant", 0, true},
};

TEST(CommandLine, OptionsGiveConfigurationFileAndTraceLevel) {
    for (const Case& c : kCases) {
        // Every row runs inside one test, so the trace names the failing row.
        SCOPED_TRACE(c.name);
        const ConsoleArguments parsed = parseConsoleCommandLine(c.arguments);
        EXPECT_EQ(parsed.configPath, c.configPath);
        EXPECT_EQ(parsed.traceLevel, c.traceLevel);
        EXPECT_EQ(!parsed.errors.empty(), c.hasError);
    }
}

}  // namespace
}  // namespace config
