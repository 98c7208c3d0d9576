/*
 * Gives each engine-parametrized test its database: the engine check skips or fails first, and
 * only then is a fresh database made and opened.
 */
#include "tests/support/EngineTest.h"

namespace testsupport {

void EngineTest::SetUp() {
    SYNC_REQUIRE_ENGINE(engine());
    m_connectionString = freshDatabase(engine(), m_dir, "dbtest");
    m_connection.Open(m_connectionString);
}

std::string engineTestName(const ::testing::TestParamInfo<TestEngine>& info) { return engineName(info.param); }

}  // namespace testsupport
