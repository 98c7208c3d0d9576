// Stands in for the console in the selector's tests: writes its working
// directory and each argument, one a line, into the file that
// STANDIN_RECORD names, and ends.
#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    const char* record = std::getenv("STANDIN_RECORD");
    if (!record)
        return 2;
    const std::string temporary = std::string(record) + ".part";
    {
        std::ofstream out(temporary);
        out << std::filesystem::current_path().string() << '\n';
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
    }
    // Appears whole or not at all to the test that waits for it.
    std::filesystem::rename(temporary, record);
    return 0;
}
