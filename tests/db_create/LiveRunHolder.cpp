// Stands in for a live run of Ordune that builds its database: makes the
// hidden file as a run makes it, says "held", and keeps it (and its lock)
// until its standard input closes.
#include <cstdio>
#include <unistd.h>

#include "db_create/RunWorkFile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: live_run_holder FILE\n", stderr);
        return 2;
    }
    const std::optional<dbcreate::RunWorkFile> file = dbcreate::RunWorkFile::create(argv[1]);
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
