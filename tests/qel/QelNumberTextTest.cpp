#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace qeltest
