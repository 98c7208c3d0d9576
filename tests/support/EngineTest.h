#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/db/Connection.h"
#include "tests/support/TestDatabases.h"

namespace testsupport {

// A test run once per engine, each on a fresh empty database with an open
// connection. PostgreSQL runs skip locally without a server and fail under CI.
class EngineTest : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override;
    TestEngine engine() const { return GetParam(); }
    // Another connection to the same database.
    void openSecond(db::Connection& other) const { other.Open(m_connectionString); }

    TempDir m_dir;
    std::string m_connectionString;
    db::Connection m_connection;
};

inline const auto kAllEngines = ::testing::Values(TestEngine::SQLite, TestEngine::PostgreSQL);
std::string engineTestName(const ::testing::TestParamInfo<TestEngine>& info);

}  // namespace testsupport

#define SYNC_INSTANTIATE_ENGINES(Fixture) \
    INSTANTIATE_TEST_SUITE_P(Engines, Fixture, ::testsupport::kAllEngines, ::testsupport::engineTestName)
