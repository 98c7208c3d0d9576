#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace dbcreate {

// The command-line mode: runs the command line's request without a window.
// Exit status 0 when done, 1 when anything failed.
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The program's start: the dialog when the first command-line field is
// empty, else the command-line mode.
int Main(int argc, char* argv[]);

}  // namespace dbcreate
