/*
 * Builds the world each console test runs against: a temporary folder with a SQLite database made
 * by the project's creation script, and an ERP store file holding two companies whose path is
 * published through the ERP_BRIDGE_STORE environment variable. The remaining helpers put the
 * console's global state back to a fresh start inside that folder, log it in, and open or close
 * the main window. Each database helper opens its own connection and closes it before returning,
 * so no connection is held between calls. openMainWindow saves the console configuration to disk
 * before Form_Load, so the window loads from a real file.
 */
#include "tests/console/ConsoleTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/db/Connection.h"
#include "common/db/Recordset.h"
#include "common/db/SqlScript.h"
#include "common/erp/Store.h"
#include <QApplication>

#include "common/config/ConfigFile.h"
#include "console/ConsoleGlobals.h"
#include "console/frmConsole.h"
#include "console/modStart.h"
#include "tests/support/TestDatabases.h"

namespace consoletest {

// m_database can be built from m_dir here only because m_dir is declared first in the class and so
// is constructed first.
ConsoleWorld::ConsoleWorld() : m_database(m_dir.file("local.db")) {
    db::Connection connection;
    connection.Open(connectionString());
    // The schema is created on a short-lived connection that is closed at once; every later helper
    // opens its own.
    db::runSqlScript(connection, std::string(SYNC_SOURCE_DIR) + "/sql/create_sqlite.sql");
    connection.Close();

    const std::string store = m_dir.file("erp.store").string();
    auto erpStore = erp::Store::create(store);
    // The company numbers pair with the bus component names: kPlant1 is company 100, which
    // logInToWorld later sets as the ERP company.
    erpStore->addCompany(kPlant1, 100);
    erpStore->addCompany(kPlant2, 200);
    ::setenv("ERP_BRIDGE_STORE", store.c_str(), 1);
    // The log directory must exist before a configuration from autoLoginConfig or logInToWorld
    // points the console at it.
    std::filesystem::create_directories(logDirectory());
}

std::string ConsoleWorld::dsnText() const {
    const char* dsn = std::getenv("SYNC_TEST_SQLITE_DSN");
    // An unset SYNC_TEST_SQLITE_DSN leaves only ";Database=<path>", so the text still names this
    // world's database file.
    return std::string(dsn ? dsn : "") + ";Database=" + m_database.string();
}

std::string ConsoleWorld::connectionString() const { return testsupport::sqliteConnectionString(m_database); }

void ConsoleWorld::execute(const std::string& sql) const {
    db::Connection connection;
    connection.Open(connectionString());
    connection.Execute(sql);
    connection.Close();
}

long long ConsoleWorld::count(const std::string& sql) const {
    db::Connection connection;
    connection.Open(connectionString());
    db::Recordset rows(connection);
    rows.Open(sql);
    // A query that yields no row gives -1, which keeps it apart from a real count of 0; otherwise
    // the first column is read as a 64-bit integer.
    const long long result = rows.isEOF() ? -1 : rows.Fields(std::size_t{0}).Value().toInt64();
    rows.Close();
    connection.Close();
    return result;
}

config::ConfigData ConsoleWorld::autoLoginConfig() const {
    config::ConfigData data;
    // Defaults are filled first, so every key not set below keeps its default value.
    data.SetDefaultConfig();
    data.dsn = dsnText();
    data.user = "operator";
    data.savepass = "1";
    data.autologin = "1";
    data.huxbuscomponent = kPlant1;
    data.logdirectory = logDirectory().string();
    return data;
}

void resetConsole(const testsupport::TempDir& dir) {
    // Assigning a default-constructed value wipes whatever an earlier test left in the globals
    // before the folders are set.
    console::globals() = console::ConsoleGlobals{};
    console::ConsoleGlobals& g = console::globals();
    g.LogFolder = dir.file("log").string();
    g.LibFolder = dir.file("lib").string();
    std::filesystem::create_directories(g.LogFolder);
    std::filesystem::create_directories(g.LibFolder);
    g.TraceLogFile = g.LogFolder + "/Ostrela.log";
    g.Config.SetDefaultConfig();
}

void logInToWorld(const ConsoleWorld& world) {
    resetConsole(world.dir());
    // The world's DSN text, the operator user, plant 1 and the world's log directory; the ERP
    // company is then set to 100 to match plant 1 in the store.
    console::BuildConnectionString(1, world.dsnText(), "operator", "", "", ConsoleWorld::kPlant1,
                                   world.logDirectory().string());
    console::globals().ErpCompanyNumber = 100;
}

console::frmConsole* openMainWindow(const ConsoleWorld& world) {
    console::globals().ConfigPath = world.dir().file("lib/plant.vux").string();
    // EXPECT rather than ASSERT because this function returns a value; a failed save is recorded
    // and the load is still attempted.
    EXPECT_TRUE(config::SaveConfiguration(console::globals().ConfigPath, console::globals().Config,
                                          config::SaveTarget::NewOrReplace));
    auto* window = new console::frmConsole;
    std::string failure;
    // On a failed load the window is deleted and nullptr returned, so callers must check the
    // result before using it.
    if (!window->Form_Load(failure)) {
        ADD_FAILURE() << failure;
        delete window;
        return nullptr;
    }
    window->show();
    return window;
}

void closeMainWindow(console::frmConsole* window) {
    if (window) {
        // With BypassQueryUnload set, close skips the closing questions; processing events
        // afterwards lets the close take effect before the next test step.
        window->session().BypassQueryUnload = true;
        window->close();
    }
    QApplication::processEvents();
}

std::string readFile(const std::filesystem::path& path) {
    // Binary mode returns the bytes unchanged; a file that cannot be opened gives an empty string.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace consoletest
