#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dbcreate {

// A data source as it goes into odbc.ini: its name, its driver and its keys
// in order.
struct DsnEntry {
    std::string name;
    std::string driver;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// Writes system DSNs through the unixODBC installer in system mode, into the
// odbc.ini of the ODBC system folder (ODBCSYSINI when set). Everything is
// checked before the first write, so a refused entry leaves the file as it was.
class SystemDsnWriter {
public:
    // The odbc.ini that system DSNs go to.
    static std::string systemDataSourceFile();
    // Replaces any DSN of that name. Raises an error whose description says
    // what was refused or that the installer failed.
    static void write(const DsnEntry& entry);
    // What write refuses, raised the same way: a name or value that would
    // break odbc.ini, a reserved name, a driver that is not installed.
    static void check(const DsnEntry& entry);
    // A system DSN of that name (letter case aside) holds keys already.
    static bool exists(const std::string& name);
    // The driver has a section in odbcinst.ini.
    static bool driverInstalled(const std::string& driver);

private:
    static void ensureFileExists(const std::string& path);
};

}  // namespace dbcreate
