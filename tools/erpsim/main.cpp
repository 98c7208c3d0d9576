#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/erpsim/ErpsimTool.h"

int main(int argc, char** argv) {
    // A store is generated entity by entity, a hundred megabytes each: keep
    // freed memory for the next entity instead of faulting it in again.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return erpsim::ErpsimTool(std::cout, std::cerr).run(arguments);
}
