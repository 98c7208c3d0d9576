#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace config {

// The console's command line: "/F" names the configuration file, "/T" gives the
// trace level (100 switches tracing on). Letters count in either case; other
// letters are ignored; a later option wins over an earlier one of its letter.
//
// "/" starts an option only at the start of an argument, so a full path can be
// a value. The value is the rest of the option's own argument, and following
// arguments that do not start with "/" are joined to it with one blank (a path
// with blanks given without quotes). After a bare "/F" the next argument is the
// path even when it starts with "/", unless it is itself a bare option ("/T").
//   Ostrel /F /home/op/lib/plant.vux /T 100     Ostrel "/Fplant"     Ostrel /f my plant
// Arguments before the first option are ignored.
struct ConsoleArguments {
    std::string configPath;  // as given, trimmed of blanks; "" without an F option
    std::int16_t traceLevel = 0;
    std::vector<std::string> errors;  // a start-up that has any ends with "Exiting Application"
};

// `arguments` are the arguments after the program name (argv[1] on).
ConsoleArguments parseConsoleCommandLine(const std::vector<std::string>& arguments);

// The trace level of a T value: its leading numeric part rounded half to even,
// 0 when there is none. A level beyond 16 bits is an error.
bool traceLevelOf(const std::string& value, std::int16_t& level, std::string& error);

}  // namespace config
