#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/qel/QelFixture.h"

namespace qeltest {
namespace {

using testsupport::TestEngine;

constexpr const char* kServiceAreas = "Zt7qQELtsmdmServiceAreas";

// The element a changed-only copy exports for one record of numbers, as the
// local row gives it back.
std::string exportedServiceArea(TestEngine engine) {
    QelFixture f(engine);
    if (!f.copyQel("serviceareas", 1).complete)
        return "full copy failed: " + f.logText("serviceareas");
    suitetest::nextSecond();
    f.qelInsert(kServiceAreas,
                {{"csar", "S1"}, {"trti", 0.1 + 0.2}, {"dist", 93.60000000000001}, {"ccha", 5e-324}, {"ccur", "EUR"}});
    f.qelInsert(kServiceAreas, {{"csar", "S2"}, {"trti", -0.0}, {"dist", 1e300}, {"ccha", 2.12500001}});
    suitetest::nextSecond();
    if (!f.copyQel("serviceareas", 2).complete)
        return "changed-only copy failed: " + f.logText("serviceareas");
    const std::string file = f.newExport();
    const std::size_t body = file.find("<serviceareas>");
    return body == std::string::npos ? file : file.substr(body);
}

// The same records give the same number texts from either engine: the
// ERP's double written in full, never a 15-digit reading of it.
TEST(QelNumberText, IsTheSameFromEitherEngineAndTheErpsNumber) {
    const std::string sqlite = exportedServiceArea(TestEngine::SQLite);
    EXPECT_NE(sqlite.find("<TRTI>0.30000000000000004</TRTI><DIST>93.60000000000001</DIST><CCHA>5e-324</CCHA>"),
              std::string::npos)
        << sqlite;
    EXPECT_NE(sqlite.find("<TRTI>0</TRTI><DIST>1e+300</DIST><CCHA>2.12500001</CCHA>"), std::string::npos) << sqlite;
    EXPECT_EQ(exportedServiceArea(TestEngine::PostgreSQL), sqlite);
}

// The service employees' own writer stores texts as the generic copies do:
// the same on both engines, each change named in the table's log.
TEST(QelStoredTexts, TheServiceEmployeeWriterFitsItsTextsOnEitherEngine) {
    const std::string fffd = "\xEF\xBF\xBD";
    for (TestEngine engine : {TestEngine::SQLite, TestEngine::PostgreSQL}) {
        SCOPED_TRACE(engine == TestEngine::SQLite ? "SQLite" : "PostgreSQL");
        QelFixture f(engine);
        ASSERT_TRUE(f.copyQel("serviceemployees", 1).complete) << f.logText("serviceemployees");
        suitetest::nextSecond();
        f.qelInsert("Zt7qQELtsmdmEmployees", {{"emno", "E1"},
                                               {"frmn", "FOREMAN-WITH-A-LONG-NAME"},
                                               {"user", std::string("lo\0gin", 6)},
                                               {"cwoc", "d\xFF"}});
        suitetest::nextSecond();
        const suitetest::Outcome changed = f.copyQel("serviceemployees", 2);
        ASSERT_TRUE(changed.complete) << f.logText("serviceemployees");
        EXPECT_EQ(f.rows("SELECT emno, frmn, \"user\", cwoc FROM serviceemployees"),
                  (std::vector<std::vector<std::string>>{{"E1", "FOREMA", "lo" + fffd + "gin", "d" + fffd}}));
        const std::string log = f.logText("serviceemployees");
        for (const char* line : {"Table serviceemployees, column FRMN, key EMNO = 'E1': value changed to be stored: "
                                 "cut to its column's 6 characters",
                                 "Table serviceemployees, column USER, key EMNO = 'E1': value changed to be stored: "
                                 "NUL characters replaced by U+FFFD",
                                 "Table serviceemployees, column CWOC, key EMNO = 'E1': value changed to be stored: "
                                 "bytes that are not UTF-8 replaced by U+FFFD"})
            EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}

// A date PostgreSQL holds but its ODBC driver reads back as another one
// (today's) is refused on either engine, as a number no column holds: the
// copy fails naming table, column and key, and nothing of it is written or
// exported. The last second of 9999 is stored and exported the same by both.
TEST(QelStoredValues, ADateAfterTheYear9999IsRefusedOnEitherEngine) {
    constexpr const char* kVersions = "Zt7qQELtscfgConfigurationVersions";
    std::vector<std::string> exported;
    for (TestEngine engine : {TestEngine::SQLite, TestEngine::PostgreSQL}) {
        SCOPED_TRACE(engine == TestEngine::SQLite ? "SQLite" : "PostgreSQL");
        QelFixture f(engine);
        ASSERT_TRUE(f.copyQel("configurationversions", 1).complete) << f.logText("configurationversions");
        suitetest::nextSecond();
        f.qelInsert(kVersions, {{"ccfg", "G1"},
                                {"cver", std::int32_t{1}},
                                {"trdt", automation::DateTime::fromParts(9999, 12, 31, 23, 59, 59)}});
        suitetest::nextSecond();
        ASSERT_TRUE(f.copyQel("configurationversions", 2).complete) << f.logText("configurationversions");
        EXPECT_EQ(f.value("SELECT trdt FROM configurationversions"), "9999-12-31 23:59:59");
        const std::string file = f.newExport();
        EXPECT_NE(file.find("<TRDT>9999-12-31 23:59:59</TRDT>"), std::string::npos) << file;
        exported.push_back(file.substr(file.find("<configurationversions")));

        suitetest::nextSecond();
        f.qelInsert(kVersions, {{"ccfg", "G1"},
                                {"cver", std::int32_t{2}},
                                {"trdt", automation::DateTime::fromParts(10000, 12, 14)}});
        suitetest::nextSecond();
        for (std::int16_t method : {2, 1}) {
            SCOPED_TRACE(method);
            const std::size_t logged = f.logText("configurationversions").size();
            EXPECT_TRUE(f.copyQel("configurationversions", method).failed);
            EXPECT_EQ(f.rows("SELECT cver, trdt FROM configurationversions"),
                      (std::vector<std::vector<std::string>>{{"1", "9999-12-31 23:59:59"}}));
            const std::string log = f.logText("configurationversions").substr(logged);
            EXPECT_NE(log.find("Table configurationversions, column TRDT, key CCFG = 'G1', CVER = '2': the date "
                               "10000-12-14 00:00:00 lies after the year 9999"),
                      std::string::npos)
                << log;
        }
        for (const std::string& name : f.exportFiles())
            EXPECT_FALSE(name.ends_with(".xml") && f.fileText(name).find("10000") != std::string::npos) << name;
    }
    ASSERT_EQ(exported.size(), 2u);
    EXPECT_EQ(exported[0], exported[1]);
}

}  // namespace
}  // namespace qeltest
