#include "db_create/SystemDsnWriter.h"

#include <odbcinst.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "common/automation/Error.h"
#include "common/automation/Variant.h"

// Exported by libodbcinst (and used by `odbcinst -j`) but declared only in
// its private header: the folder of the system files, ODBCSYSINI honoured.
// It may answer with its own cached text instead of filling the buffer.
extern "C" {
char* odbcinst_system_file_path(char* buffer);
}

namespace dbcreate {

namespace {

constexpr const char* kSource = "Create Database";
constexpr std::int32_t kDsnError = 9999;
// The section of odbc.ini that lists the data sources; a DSN of that name
// would replace it.
constexpr std::string_view kDataSourceList = "ODBC Data Sources";

[[noreturn]] void refuse(const std::string& description) { automation::raise(kDsnError, kSource, description); }

// A line break would start a new key or section in odbc.ini; a NUL would cut
// the value short.
bool breaksIniLine(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Switches the installer to system DSNs for the writes and back afterwards.
class SystemModeScope {
public:
    SystemModeScope() { SQLSetConfigMode(ODBC_SYSTEM_DSN); }
    ~SystemModeScope() { SQLSetConfigMode(ODBC_BOTH_DSN); }
    SystemModeScope(const SystemModeScope&) = delete;
    SystemModeScope& operator=(const SystemModeScope&) = delete;
};

}  // namespace

std::string SystemDsnWriter::systemDataSourceFile() {
    std::array<char, 4096> buffer{};
    const char* folder = odbcinst_system_file_path(buffer.data());
    return (std::filesystem::path(folder ? folder : buffer.data()) / "odbc.ini").string();
}

void SystemDsnWriter::write(const DsnEntry& entry) {
    check(entry);
    ensureFileExists(systemDataSourceFile());
    SystemModeScope systemMode;
    bool written = SQLWriteDSNToIni(entry.name.c_str(), entry.driver.c_str());
    for (const auto& [key, value] : entry.attributes) {
        if (!written)
            break;
        written = SQLWritePrivateProfileString(entry.name.c_str(), key.c_str(), value.c_str(), "odbc.ini");
    }
    if (!written)
        refuse("Error creating System DSN");
}

void SystemDsnWriter::check(const DsnEntry& entry) {
    if (breaksIniLine(entry.name) || !SQLValidDSN(entry.name.c_str()))
        refuse("'" + entry.name + "' is not a valid DSN name");
    if (automation::equalsIgnoreCase(automation::trimBlanks(entry.name), kDataSourceList))
        refuse("'" + entry.name + "' is reserved and cannot name a DSN");
    for (const auto& [key, value] : entry.attributes) {
        if (breaksIniLine(value))
            refuse("The value of '" + key + "' holds a line break or a NUL character");
    }
    if (!driverInstalled(entry.driver))
        refuse("The ODBC driver '" + entry.driver + "' is not installed");
}

bool SystemDsnWriter::exists(const std::string& name) {
    SystemModeScope systemMode;
    // With no key named, the section's keys, each ended by a NUL.
    std::array<char, 4096> keys{};
    return SQLGetPrivateProfileString(name.c_str(), nullptr, "", keys.data(), static_cast<int>(keys.size()),
                                      "odbc.ini") > 0;
}

bool SystemDsnWriter::driverInstalled(const std::string& driver) {
    // The driver sections of odbcinst.ini, each ended by a NUL, the list by a
    // second one; the zeroed buffer keeps a cut list ended too.
    std::array<char, 16384> names{};
    WORD length = 0;
    if (!SQLGetInstalledDrivers(names.data(), static_cast<WORD>(names.size() - 2), &length))
        return false;
    for (const char* item = names.data(); *item != '\0'; item += std::string_view(item).size() + 1) {
        if (driver == item)
            return true;
    }
    return false;
}

// The installer adds entries only to a file that is there; a missing odbc.ini
// in an existing folder is begun empty, as the installer would have it.
void SystemDsnWriter::ensureFileExists(const std::string& path) {
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (std::filesystem::exists(path, ignored) || !std::filesystem::is_directory(folder, ignored))
        return;
    if (std::FILE* file = std::fopen(path.c_str(), "a"))
        std::fclose(file);
}

}  // namespace dbcreate
