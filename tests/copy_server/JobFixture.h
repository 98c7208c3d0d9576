#pragma once

#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/automation/Variant.h"
#include "common/db/Connection.h"
#include "common/jobs/DataCopyCommandLine.h"
#include "tests/support/TestDatabases.h"

// Table ids of the test database: the test copy routines' tables, a table no
// routine serves, and one whose name needs trimming and lower-casing.
inline constexpr int kTestCopyId = 70;
inline constexpr int kTestFailId = 71;
inline constexpr int kTestWaitId = 72;
inline constexpr int kUnknownTableId = 73;
inline constexpr int kDecoratedNameId = 74;
inline constexpr int kServiceTypesId = 1;
inline constexpr int kCommitFailId = 75;
inline constexpr int kPathNameId = 76;

struct JobOptions {
    int tableId = kTestCopyId;
    int requestId = -1;
    int instance = 0;
    bool unattended = false;
    bool passwordOnCommandLine = false;
    std::string copyParameter;
    std::string logDirectory;  // the fixture's log folder when empty
    std::string connectionOptions{};  // appended to the connection string
    std::string database{};           // item 2
    std::int16_t platform = 1;        // item 9
};

// A local database made by the creation script of the engine, with the test
// tables added, a log folder and the copy server's command line for a job.
class JobFixture : public testing::TestWithParam<testsupport::TestEngine> {
protected:
    void SetUp() override;

    std::string commandLine(const JobOptions& options) const;
    QProcessEnvironment environment() const;
    int run(const JobOptions& options);
    // Every table free and without lutm; testcopy holds the one row 42.
    void resetState();

    db::Connection& database() { return *m_database; }
    std::optional<automation::Variant> scalar(const std::string& sql, const automation::Args& params = {});
    int inUse(const std::string& table);
    std::string lutm(const std::string& table);
    std::vector<int> testRows();
    std::vector<std::string> logLines(const std::string& file) const;
    std::string logPath(const std::string& file) const { return (m_logDir / file).string(); }
    std::string signalsDir() const { return m_dir.path().string(); }

    testsupport::TempDir m_dir;
    std::filesystem::path m_logDir;
    std::string m_connectionString;
    std::unique_ptr<db::Connection> m_database;
};

std::string engineCaseName(const testing::TestParamInfo<testsupport::TestEngine>& info);
