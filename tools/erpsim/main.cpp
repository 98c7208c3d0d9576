#include <iostream>
#include <string>
#include <vector>

#include "tools/erpsim/ErpsimTool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return erpsim::ErpsimTool(std::cout, std::cerr).run(arguments);
}
