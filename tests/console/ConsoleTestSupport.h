#pragma once

#include <filesystem>
#include <string>

#include "common/config/ConfigData.h"
#include "console/MessageBoxes.h"
#include "tests/support/ScriptedBoxes.h"
#include "tests/support/TempDir.h"

namespace console {
class frmConsole;
}

namespace consoletest {

using ScriptedBoxes = testsupport::ScriptedBoxes;

// A local database made by the SQLite creation script, reached through the
// test DSN, and a simulated ERP store that knows two bus components.
class ConsoleWorld {
public:
    ConsoleWorld();

    static constexpr const char* kPlant1 = "cn=plant1, o=quarnet";  // company 100
    static constexpr const char* kPlant2 = "cn=plant2, o=quarnet";  // company 200

    const testsupport::TempDir& dir() const { return m_dir; }
    // The value an operator types into the DSN box for this database.
    std::string dsnText() const;
    std::string connectionString() const;
    std::filesystem::path logDirectory() const { return m_dir.file("logs"); }
    // A configuration that logs an operator of the first plant in at start.
    config::ConfigData autoLoginConfig() const;
    // Runs one statement on the local database.
    void execute(const std::string& sql) const;
    long long count(const std::string& sql) const;

private:
    testsupport::TempDir m_dir;
    std::filesystem::path m_database;
};

// Console-wide values back to a fresh start, folders in `dir`.
void resetConsole(const testsupport::TempDir& dir);
// A fresh console logged in to `world` as an operator of the first plant.
void logInToWorld(const ConsoleWorld& world);
// The main window of that console, loaded with a configuration file in the
// world's lib folder and shown; nullptr (and a test failure) when it does not load.
console::frmConsole* openMainWindow(const ConsoleWorld& world);
// Closes it without the closing questions.
void closeMainWindow(console::frmConsole* window);

std::string readFile(const std::filesystem::path& path);

}  // namespace consoletest
