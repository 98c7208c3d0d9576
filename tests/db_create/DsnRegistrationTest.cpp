#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db_create/SystemDsnWriter.h"
#include "db_create/clsDbCreate.h"
#include "tests/db_create/DbCreateTestSupport.h"
#include "tests/support/EngineTest.h"

namespace {

using dbcreate::clsDbCreate;
using dbcreatetest::EngineWorld;
using dbcreatetest::ScriptedMessages;
using testsupport::TestEngine;

// The DSN step alone (no database step), so each case is quick.
class DsnRegistration : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override {
        SYNC_REQUIRE_ENGINE(GetParam());
        dbcreatetest::resetOdbcIni();
        world = std::make_unique<EngineWorld>(GetParam());
    }
    dbcreate::DbCreateRequest dsnOnly(const std::string& database, const std::string& dsn) const {
        auto request = world->request(database, "", dsn);
        request.createDb = false;
        return request;
    }
    std::string odbcIni() const { return dbcreatetest::readFile(dbcreatetest::odbcIniPath()); }

    std::unique_ptr<EngineWorld> world;
};

TEST_P(DsnRegistration, DsnLandsInTheSystemOdbcIniAndReplacesOneOfTheSameName) {
    EXPECT_EQ(dbcreate::SystemDsnWriter::systemDataSourceFile(), dbcreatetest::odbcIniPath().string());
    // The second run replaces the DSN and says so.
    const struct {
        const char* database;
        const char* summary;
    } runs[] = {{"first", "'ordune_dsn' added to the System DSN list"},
                {"second", "'ordune_dsn' replaced in the System DSN list"}};
    for (const auto& r : runs) {
        ScriptedMessages messages;
        ASSERT_TRUE(clsDbCreate(messages).OrduneAndDSN(dsnOnly(r.database, "ordune_dsn")))
            << ::testing::PrintToString(messages.texts());
        EXPECT_EQ(messages.texts(), std::vector<std::string>{r.summary});
    }
    const std::string ini = odbcIni();
    EXPECT_EQ(ini.find("[ordune_dsn]"), ini.rfind("[ordune_dsn]"));
    EXPECT_EQ(ini.find("first"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[untouched]"), std::string::npos) << ini;
    const auto request = dsnOnly("second", "ordune_dsn");
    const std::string expected =
        GetParam() == TestEngine::SQLite
            ? "[ordune_dsn]\nDriver=SQLite3\nDescription=..to connect to VUX Database\nDatabase=" +
                  world->dir().file("second.db").string() + "\n"
            : "[ordune_dsn]\nDriver=PostgreSQL Unicode\nDescription=..to connect to VUX Database\nServername=127.0.0.1\n"
              "Port=" + request.serverName.substr(request.serverName.find(':') + 1) + "\nDatabase=second\n";
    EXPECT_NE(ini.find(expected), std::string::npos) << ini;
}

TEST_P(DsnRegistration, MissingOdbcIniIsBegunAndAnUnwritableOneIsReported) {
    std::filesystem::remove(dbcreatetest::odbcIniPath());
    ScriptedMessages created;
    EXPECT_TRUE(clsDbCreate(created).OrduneAndDSN(dsnOnly("plant", "ordune_fresh")));
    EXPECT_NE(odbcIni().find("[ordune_fresh]"), std::string::npos);

    // Even root cannot write a file where a folder stands.
    std::filesystem::remove(dbcreatetest::odbcIniPath());
    std::filesystem::create_directory(dbcreatetest::odbcIniPath());
    ScriptedMessages refused;
    EXPECT_FALSE(clsDbCreate(refused).OrduneAndDSN(dsnOnly("plant", "ordune_refused")));
    EXPECT_EQ(refused.texts(), std::vector<std::string>{"System DSN Creation Failed. Error creating System DSN"});
    dbcreatetest::resetOdbcIni();
}

// Every refusal happens before the first write: odbc.ini stays byte for byte.
TEST_P(DsnRegistration, EmptyNamesAndInjectionAttemptsLeaveOdbcIniAsItWas) {
    struct Case {
        const char* name;
        std::string database;
        std::string dsn;
        std::string server;  // empty: the world's
        std::string message;
    };
    const std::string nul("x\0y", 3);
    const std::vector<Case> cases = {
        {"empty DSN name", "plant", "   ", "", ""},
        {"section in the DSN name", "plant", "evil]\n[ODBC", "", "System DSN Creation Failed. 'evil]\n[ODBC' is not a valid DSN name"},
        {"key in the DSN name", "plant", "a=b", "", "System DSN Creation Failed. 'a=b' is not a valid DSN name"},
        {"line break in the database", "plant\nDriver=/tmp/evil.so", "ordune_evil", "",
         "System DSN Creation Failed. The value of 'Database' holds a line break or a NUL character"},
        {"carriage return in the server", "plant", "ordune_evil", "/tmp\r\n[evil]", "System DSN Creation Failed. The value of '"},
        {"NUL in the database", nul, "ordune_evil", "", "System DSN Creation Failed. The value of 'Database' holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = odbcIni();
        auto request = dsnOnly(c.database, c.dsn);
        if (!c.server.empty())
            request.serverName = c.server;
        ScriptedMessages messages;
        EXPECT_EQ(clsDbCreate(messages).OrduneAndDSN(request), c.message.empty());
        if (c.message.empty()) {
            EXPECT_TRUE(messages.shown.empty());
        } else {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text.substr(0, c.message.size()), c.message) << messages.shown[0].text;
        }
        EXPECT_EQ(odbcIni(), before);
    }
}

SYNC_INSTANTIATE_ENGINES(DsnRegistration);

}  // namespace
