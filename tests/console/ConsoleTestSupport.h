#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/config/ConfigData.h"
#include "console/MessageBoxes.h"
#include "tests/support/TempDir.h"

namespace console {
class frmConsole;
}

namespace consoletest {

// Answers the console's boxes from a script and records every box shown.
class ScriptedBoxes final : public console::MessageBoxes {
public:
    struct Shown {
        std::string text;
        console::Buttons buttons;
        console::Icon icon;
        std::string title;
    };

    ScriptedBoxes();
    ~ScriptedBoxes() override;

    console::Answer show(const std::string& text, console::Buttons buttons, console::Icon icon,
                         const std::string& title) override;
    std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                     const std::string& defaultText) override;

    // Answers for Yes/No boxes in order; without one a question is answered No.
    std::deque<console::Answer> answers;
    std::deque<std::optional<std::string>> inputs;
    std::vector<Shown> shown;

    std::vector<std::string> texts() const;
    bool showed(const std::string& text) const;
};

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
