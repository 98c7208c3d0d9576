#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace programtest {

struct ProgramRun {
    int status = -1;  // -1: killed by a signal
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` in `folder`, with the environment of the
// test less the variables named in `removed` and plus `added`; waits for its end.
ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& folder, const std::vector<std::string>& removed = {},
                      const std::map<std::string, std::string>& added = {});

// A program of the build placed in `folder` (a hard link where the file
// system allows one, else a copy), so that what it makes beside itself shows.
std::filesystem::path placeProgram(const std::filesystem::path& program, const std::filesystem::path& folder);

std::string readFile(const std::filesystem::path& path);

}  // namespace programtest
