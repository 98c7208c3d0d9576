#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <QProcess>
#include <QThread>
#include <functional>

#include "FendrowProcess.h"
#include "common/erp/Store.h"
#include "common/jobs/InUseGuards.h"
#include "JobFixture.h"
#include "StandInConsole.h"
#include "common/db/ParametersRow.h"
#include "tests/support/OfferedStatements.h"

namespace {

using automation::Variant;

const std::regex kDateLine(R"("Date-Time :\d{4}-\d{2}-\d{2} : \d{2}:\d{2}:\d{2}")");

// The tsparameters rows as values, every column.
std::vector<std::string> parametersRows(db::Connection& connection) {
    std::vector<std::string> rows;
    for (const db::ParametersRow& row : db::readParametersRows(connection))
        rows.push_back(db::sqlLiteral(row.comp) + ", " + db::sqlLiteral(row.ldbp) + ", " +
                       db::sqlLiteral(row.webdirectory) + ", " + db::sqlLiteral(row.masterdatadirectory) + ", " +
                       db::sqlLiteral(row.logdirectory));
    return rows;
}

class CopyJob : public JobFixture {
public:
    std::string signalFolder() const { return signalsDir(); }
    bool flagged(const std::string& table) { return inUse(table) == 1; }

protected:
    // A job without a session bus in its environment at all.
    int runUnattendedWithoutBus(int tableId, const std::string& erpStore = "") {
        QProcessEnvironment env = environment();
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        if (!erpStore.empty())
            env.insert("ERP_BRIDGE_STORE", QString::fromStdString(erpStore));
        return runFendrow(FENDROW_TEST_BUILD, commandLine({.tableId = tableId, .unattended = true}), env);
    }
    // An ERP store where the jobs' bus component reads `company`.
    std::string storeOfCompany(std::int32_t company) {
        const std::string path = (m_dir.path() / ("erp-" + std::to_string(company) + ".db")).string();
        if (!std::filesystem::exists(path))
            erp::Store::create(path)->addCompany("bc01", company);
        return path;
    }
    bool machineHasSyslog() const { return std::filesystem::exists("/dev/log"); }
    void expectTheUnsetFoldersRemedyWorks(const std::string& advice, const std::string& log);
};

struct UnattendedCase {
    const char* name;
    int tableId;
    int exitCode;
    std::vector<int> rows;
    std::string lutm;
    bool eventLogEntry;
};

// Eleven items: no console and no bus; the copy and its logs happen all the
// same, and a failed copy leaves the table and its lutm exactly as before.
TEST_P(CopyJob, UnattendedJobsCopyWithoutBusAndRollBackAFailure) {
    const UnattendedCase cases[] = {
        {"copy", kTestCopyId, 0, {1, 2, 3}, "2026-02-03 04:05:06", false},
        {"failure", kTestFailId, 2, {42}, "2025-01-01 00:00:00", true},
        {"table not found", kUnknownTableId, 2, {42}, "2025-01-01 00:00:00", true},
    };
    // A run of all Qel tables that cannot save its file is a failed copy, not a job that ended at start-up.
    resetState();
    EXPECT_EQ(runUnattendedWithoutBus(jobs::AllQELTablesID), 2);
    for (const UnattendedCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        database().Execute("UPDATE tstables SET lutm = ?", {Variant(automation::DateTime::fromParts(2025, 1, 1))});
        std::filesystem::remove(logPath("VUXevtLG.txt"));
        EXPECT_EQ(runUnattendedWithoutBus(c.tableId), c.exitCode);
        EXPECT_EQ(testRows(), c.rows);
        const std::string table =
            scalar("SELECT tablename FROM tstables WHERE tableid = ?", {Variant(c.tableId)})->toString();
        EXPECT_EQ(lutm(table), c.lutm);
        EXPECT_EQ(inUse(table), 0);
        if (!machineHasSyslog())
            EXPECT_EQ(std::filesystem::exists(logPath("VUXevtLG.txt")), c.eventLogEntry);
    }
}

TEST_P(CopyJob, PerTableLogHoldsTheCountsOrBothErrorRecords) {
    ASSERT_EQ(runUnattendedWithoutBus(kTestCopyId), 0);
    const std::vector<std::string> counts = logLines("testcopy.log");
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_TRUE(std::regex_match(counts[0], kDateLine)) << counts[0];
    EXPECT_EQ(counts[1], "\"Table : testcopy - 3 records Inserted\"");

    // Each failure is its own engine object, so each writes its date line.
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(runUnattendedWithoutBus(kTestFailId), 2);
    const std::vector<std::string> errors = logLines("testfail.log");
    ASSERT_EQ(errors.size(), 6u);
    for (std::size_t block : {0u, 3u}) {
        EXPECT_TRUE(std::regex_match(errors[block], kDateLine)) << errors[block];
        EXPECT_EQ(errors[block + 1], "\"ERP test bridge\",\"Invalid procedure call\"");
        EXPECT_EQ(errors[block + 2], "\"Copy Test Table\",\"Copy of table testfail Failed\"");
    }
}

TEST_P(CopyJob, FailedCopyWritesTheEventLogEntry) {
    if (machineHasSyslog())
        GTEST_SKIP() << "entries go to syslog on this machine";
    ASSERT_EQ(runUnattendedWithoutBus(kTestFailId), 2);
    std::ifstream in(logPath("VUXevtLG.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("Error"), std::string::npos);
    EXPECT_EQ(lines[1].rfind("Database    : ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "Table       : testfail");
    EXPECT_EQ(lines[3], "Description : DataCopy Failed, see logfile '" + logPath("testfail.log") + "' for details");
}

// A table id field that names no table (empty reads as 0) fails the copy
// with a text that names the field, on standard error of the unattended job.
TEST_P(CopyJob, ATableIdWithoutARowIsNamedWithItsField) {
    resetState();
    std::vector<std::string> items = jobs::splitCommandLine(commandLine({.tableId = kTestCopyId, .unattended = true}));
    items[2] = "";
    QProcessEnvironment env = environment();
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(FENDROW_TEST_BUILD, {QString::fromStdString(jobs::joinCommandLine(items))});
    ASSERT_TRUE(process.waitForFinished(90000));
    EXPECT_EQ(process.exitCode(), 2);
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_NE(err.find("Fendrow: the copy of table id 0 failed: Table not found: table id 0 (field 3, TableID) has "
                       "no row in tstables"),
              std::string::npos)
        << err;
    EXPECT_EQ(testRows(), std::vector<int>{42});
}

// A log folder that does not exist is made for the job's logs; it changes
// neither the copy nor the guard.
TEST_P(CopyJob, AMissingLogFolderIsMadeAndNeitherFailsACopyNorKeepsTheGuard) {
    const std::string missing = (m_dir.path() / "no" / "such").string();
    const struct {
        int tableId;
        const char* table;
        int exitCode;
        std::vector<int> rows;
    } cases[] = {{kTestCopyId, "testcopy", 0, {1, 2, 3}}, {kTestFailId, "testfail", 2, {42}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        resetState();
        QProcessEnvironment env = environment();
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        EXPECT_EQ(runFendrow(FENDROW_TEST_BUILD,
                             commandLine({.tableId = c.tableId, .unattended = true, .logDirectory = missing}), env),
                  c.exitCode);
        EXPECT_EQ(testRows(), c.rows);
        EXPECT_EQ(inUse(c.table), 0);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(missing) / (std::string(c.table) + ".log")));
    }
}

// The statements of the advice on unset export folders: unedited they fail
// naming the value to fill in and change nothing; with the two folders filled
// in, they leave one row of the job's company, its log folder `log` (an SQL
// literal) where they made the row.
void CopyJob::expectTheUnsetFoldersRemedyWorks(const std::string& advice, const std::string& log) {
    const std::vector<std::string> offered = testsupport::offeredStatements(advice, "and change nothing):", 2);
    ASSERT_EQ(offered.size(), 2u) << advice;
    EXPECT_EQ(advice.find("YOUR_COMPANY_NUMBER"), std::string::npos) << advice;
    EXPECT_EQ(advice.find("YOUR_LOG_FOLDER"), std::string::npos) << advice;
    const std::vector<std::string> before = parametersRows(database());
    for (const std::string& statement : offered) {
        try {
            database().Execute(statement);
            ADD_FAILURE() << "ran unedited: " << statement;
        } catch (...) {
            const std::string refusal = automation::toLower(automation::currentError().description());
            EXPECT_TRUE(refusal.find("no such column: your_web_directory") != std::string::npos ||
                        refusal.find("column \"your_web_directory\" does not exist") != std::string::npos)
                << refusal;
        }
    }
    EXPECT_EQ(parametersRows(database()), before);
    for (std::string statement : offered) {
        const std::pair<std::string, std::string> fills[] = {{"YOUR_WEB_DIRECTORY", "'/srv/it''s web'"},
                                                             {"YOUR_MASTER_DATA_DIRECTORY", "'/qel'"}};
        for (const auto& [mark, value] : fills)
            for (std::size_t at; (at = statement.find(mark)) != std::string::npos;)
                statement.replace(at, mark.size(), value);
        database().Execute(statement);
    }
    EXPECT_EQ(parametersRows(database()), std::vector<std::string>{"1, 1, '/srv/it''s web', '/qel', " + log});
}

struct ExportFolderCase {
    const char* name;
    bool row;
    const char* web;
    const char* master;
    std::optional<std::string> record;
};

// A Qel table whose export folders are not set logs it, and once how to set
// them, and copies all the same.
TEST_P(CopyJob, QelTableWithoutExportFoldersLogsItWithTheRemedyAndCopies) {
    database().Execute("UPDATE tstables SET appname = ' qel ' WHERE tableid = ?", {Variant(kTestCopyId)});
    const ExportFolderCase cases[] = {
        {"no tsparameters row", false, nullptr, nullptr, "\"Read QEL Properties\",\"No current record in tsparameters\""},
        {"no web folder", true, nullptr, "master", "\"Read QEL Properties\",\"Webdirectory not set\""},
        {"no master data folder", true, "web", nullptr, "\"Read QEL Properties\",\"Masterdirectory not set\""},
        {"both folders", true, "web", "master", std::nullopt},
    };
    for (const ExportFolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        std::filesystem::remove(logPath("testcopy.log"));
        database().Execute("DELETE FROM tsparameters");
        if (c.row)
            database().Execute(
                "INSERT INTO tsparameters (comp, ldbp, webdirectory, masterdatadirectory) VALUES (1, 1, ?, ?)",
                {c.web ? Variant(c.web) : Variant::null(), c.master ? Variant(c.master) : Variant::null()});
        EXPECT_EQ(runUnattendedWithoutBus(kTestCopyId, storeOfCompany(1)), 0);
        EXPECT_EQ(testRows(), (std::vector<int>{1, 2, 3}));
        const std::vector<std::string> lines = logLines("testcopy.log");
        if (c.record) {
            ASSERT_EQ(lines.size(), 5u);
            EXPECT_EQ(lines[1], *c.record);
            EXPECT_EQ(lines[2].rfind("\"Read QEL Properties\",\"The Qel export folder is not set", 0), 0u) << lines[2];
            EXPECT_NE(lines[2].find("login form with Web Directory and Master Data Directory filled on its Others tab"),
                      std::string::npos);
            expectTheUnsetFoldersRemedyWorks(lines[2], c.row ? "NULL" : db::sqlLiteral(Variant(m_logDir.string())));
        } else {
            EXPECT_EQ(lines.size(), 2u);
        }
    }
}

// The site's row and a stray one added later: which one a job read was the
// engine's choice. The job is refused before the guard or any table is
// touched, its log names both rows and offers the statements that keep the
// site's (the bus component's company, the job's log folder) with every
// column; run as printed, they let the next job copy.
TEST_P(CopyJob, ParametersWithTwoRowsRefuseTheJobUntilTheOfferedFixIsRun) {
    const struct {
        const char* name;
        const char* stray;
    } cases[] = {
        {"another company's row", "INSERT INTO tsparameters (comp, ldbp, webdirectory, masterdatadirectory) "
                                  "VALUES (2, 1, 'other', 'qel')"},
        {"a row of the company with other folders", "INSERT INTO tsparameters (comp, ldbp, webdirectory, "
                                                    "masterdatadirectory) VALUES (1, 1, 'stray', 'qel')"},
    };
        for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        std::filesystem::remove(logPath("testcopy.log"));
        database().Execute("DELETE FROM tsparameters");
        database().Execute("INSERT INTO tsparameters (comp, ldbp, webdirectory, masterdatadirectory, logdirectory) "
                           "VALUES (1, 1, 'web', 'it''s', ?)",
                           {Variant(m_logDir.string())});
        const std::vector<std::string> site = parametersRows(database());
        database().Execute(c.stray);
        EXPECT_EQ(runUnattendedWithoutBus(kTestCopyId, storeOfCompany(1)), 2);
        EXPECT_EQ(testRows(), (std::vector<int>{42}));
        EXPECT_EQ(inUse("testcopy"), 0);
        const std::vector<std::string> lines = logLines("testcopy.log");
        ASSERT_EQ(lines.size(), 2u);
        const std::string& refusal = lines[1];
        EXPECT_EQ(refusal.rfind("\"tsparameters\",\"tsparameters holds 2 rows where the system keeps one", 0), 0u)
            << refusal;
        EXPECT_NE(refusal.find("row 1: comp 1, ldbp 1, webdirectory 'web', masterdatadirectory 'it''s'"),
                  std::string::npos)
            << refusal;
        EXPECT_NE(refusal.find("row 1 is the site's"), std::string::npos) << refusal;

        const std::vector<std::string> fix =
            testsupport::offeredStatements(refusal, "keep it with SQL, these two statements in this order:", 2);
        ASSERT_EQ(fix.size(), 2u) << refusal;
        for (const std::string& statement : fix)
            database().Execute(statement);
        EXPECT_EQ(parametersRows(database()), site);
        EXPECT_EQ(runUnattendedWithoutBus(kTestCopyId, storeOfCompany(1)), 0);
        EXPECT_EQ(testRows(), (std::vector<int>{1, 2, 3}));
    }
}

// The database holds company 1 once its parameters say so: a job whose bus
// component reads company 2 is refused before the guard or any table is
// touched, naming both companies; the database's own company copies.
TEST_P(CopyJob, AJobForAnotherCompanyThanTheDatabasesIsRefused) {
    const struct {
        const char* name;
        std::int32_t storeCompany;
        bool parameters;
        int exitCode;
        std::vector<int> rows;
    } cases[] = {
        {"another company", 2, true, 2, {42}},
        {"the database's company", 1, true, 0, {1, 2, 3}},
        {"no company written yet", 2, false, 0, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        database().Execute("UPDATE tstables SET lutm = ?", {Variant(automation::DateTime::fromParts(2025, 1, 1))});
        std::filesystem::remove(logPath("testcopy.log"));
        database().Execute("DELETE FROM tsparameters");
        if (c.parameters)
            database().Execute("INSERT INTO tsparameters (comp, ldbp) VALUES (1, 1)");
        EXPECT_EQ(runUnattendedWithoutBus(kTestCopyId, storeOfCompany(c.storeCompany)), c.exitCode);
        EXPECT_EQ(testRows(), c.rows);
        EXPECT_EQ(inUse("testcopy"), 0);
        if (c.exitCode == 0)
            continue;
        EXPECT_EQ(lutm("testcopy"), "2025-01-01 00:00:00");
        const std::vector<std::string> lines = logLines("testcopy.log");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "\"Company of the job\",\"Error 2080: Data Synch Conflict: the bus component 'bc01' reads "
                            "data from ERP company 2, whereas the local database holds the data of company 1; "
                            "nothing is copied\"");
    }
}

// Several copy servers started at once for one table: exactly one copies,
// the others report the table in use and never start.
TEST_P(CopyJob, OfSeveralServersStartedAtOnceExactlyOneCopies) {
    StandInConsole console;
    const std::string line = commandLine({.tableId = kTestWaitId, .instance = console.number()});
    std::vector<std::unique_ptr<FendrowProcess>> servers;
    for (int i = 0; i < 4; ++i)
        servers.push_back(std::make_unique<FendrowProcess>(FENDROW_TEST_BUILD, line, environment()));
    auto finishedCount = [&] {
        int count = 0;
        for (const auto& server : servers)
            count += server->finished() ? 1 : 0;
        return count;
    };
    EXPECT_TRUE(serveUntil([&] { return finishedCount() == 3; }, 60000));
    std::ofstream(std::filesystem::path(signalsDir()) / "release") << "go\n";
    std::vector<FendrowProcess*> all;
    for (const auto& server : servers)
        all.push_back(server.get());
    ASSERT_TRUE(waitForAll(all));

    int started = 0, inProgress = 0;
    for (const std::string& call : console.calls()) {
        started += call == "writeToMessageBox|Test Node (testwait) : Started" ? 1 : 0;
        inProgress += call == "writeToMessageBox|Test Node (testwait) : Already in progress" ? 1 : 0;
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(inProgress, 3);
    EXPECT_EQ(inUse("testwait"), 0);
    EXPECT_EQ(testRows(), (std::vector<int>{1, 2, 3}));
}

struct KillCase {
    const char* name;
    // Kills the job at its moment; `other` may hold a running job of another table.
    std::function<void(CopyJob&, FendrowProcess& job)> killAtMoment;
    bool consoleStartsBetween;
};

// Waits until the job has written its start signal (inside its copy).
bool insideCopy(CopyJob& test, const FendrowProcess& job) {
    const std::filesystem::path started =
        std::filesystem::path(test.signalFolder()) / ("started." + std::to_string(job.pid()));
    return serveUntil([&] { return std::filesystem::exists(started); }, 30000);
}

// A copy server killed at any moment leaves the table and lutm as they were,
// and its guard never blocks the table: the next job copies, and a console
// start frees the flag of the job that is gone.
TEST_P(CopyJob, AKilledCopyNeverBlocksItsTable) {
    const KillCase cases[] = {
        {"inside its copy",
         [](CopyJob& t, FendrowProcess& job) {
             ASSERT_TRUE(insideCopy(t, job));
             job.kill();
         },
         false},
        {"inside its copy, console started after",
         [](CopyJob& t, FendrowProcess& job) {
             ASSERT_TRUE(insideCopy(t, job));
             job.kill();
         },
         true},
        {"while starting up", [](CopyJob&, FendrowProcess& job) { job.kill(); }, false},
        {"once it has flagged its table",
         [](CopyJob& t, FendrowProcess& job) {
             ASSERT_TRUE(serveUntil([&] { return t.flagged("testwait"); }, 30000));
             job.kill();
         },
         true},
    };
    for (const KillCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetState();
        std::filesystem::remove(std::filesystem::path(signalsDir()) / "release");
        {
            FendrowProcess job(FENDROW_TEST_BUILD, commandLine({.tableId = kTestWaitId, .unattended = true}),
                               environment());
            c.killAtMoment(*this, job);
            ASSERT_TRUE(serveUntil([&] { return job.finished(); }, 30000));
        }
        EXPECT_EQ(testRows(), std::vector<int>{42});
        EXPECT_EQ(lutm("testwait"), "NULL");
        if (c.consoleStartsBetween) {
            // PostgreSQL ends the session of a killed client a moment after
            // the kill; until then its guard is rightly still held.
            EXPECT_TRUE(serveUntil(
                [&] {
                    jobs::releaseStaleGuards(database());
                    return inUse("testwait") == 0;
                },
                60000));
        }
        std::ofstream(std::filesystem::path(signalsDir()) / "release") << "go\n";
        EXPECT_EQ(run({.tableId = kTestWaitId, .unattended = true}), 0);
        EXPECT_EQ(testRows(), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(lutm("testwait"), "2026-02-03 04:05:06");
        EXPECT_EQ(inUse("testwait"), 0);
    }
}

// A job killed while it waits for another job's writes (for the write lock on
// SQLite, for the rows on PostgreSQL) leaves its table to the next job.
TEST_P(CopyJob, AJobKilledWhileWaitingForAnotherCopyLeavesNoGuard) {
    FendrowProcess holder(FENDROW_TEST_BUILD, commandLine({.tableId = kTestWaitId, .unattended = true}), environment());
    ASSERT_TRUE(insideCopy(*this, holder));
    {
        FendrowProcess waiting(FENDROW_TEST_BUILD, commandLine({.tableId = kTestCopyId, .unattended = true}),
                               environment());
        // It cannot end while the other copy holds the database.
        serveUntil([&] { return waiting.finished(); }, 2000);
        EXPECT_FALSE(waiting.finished());
        waiting.kill();
        ASSERT_TRUE(serveUntil([&] { return waiting.finished(); }, 30000));
    }
    std::ofstream(std::filesystem::path(signalsDir()) / "release") << "go\n";
    ASSERT_TRUE(waitForAll({&holder}));
    EXPECT_EQ(holder.exitCode(), 0);
    EXPECT_EQ(run({.tableId = kTestCopyId, .unattended = true}), 0);
    EXPECT_EQ(inUse("testcopy"), 0);
    EXPECT_EQ(lutm("testcopy"), "2026-02-03 04:05:06");
}

// A console start while a job runs frees nothing of that job: a second job
// for the table finds it in use, logs it and ends with its own status.
TEST_P(CopyJob, AConsoleStartLeavesTheGuardOfARunningJob) {
    FendrowProcess running(FENDROW_TEST_BUILD, commandLine({.tableId = kTestWaitId, .unattended = true}),
                           environment());
    ASSERT_TRUE(insideCopy(*this, running));
    jobs::releaseStaleGuards(database());
    EXPECT_EQ(inUse("testwait"), 1);
    EXPECT_EQ(run({.tableId = kTestWaitId, .unattended = true}), 3);
    const std::vector<std::string> log = logLines("testwait.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "\"Table : testwait - Already in progress\"");
    std::ofstream(std::filesystem::path(signalsDir()) / "release") << "go\n";
    ASSERT_TRUE(waitForAll({&running}));
    EXPECT_EQ(running.exitCode(), 0);
    EXPECT_EQ(inUse("testwait"), 0);
}

// Jobs of one table that finish at once: each either copies holding the
// guard (the test routine fails without it) or finds the table in use.
TEST_P(CopyJob, OfJobsRacingForOneTableNoneCopiesWithoutTheGuard) {
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<FendrowProcess>> jobsOfTable;
        for (int i = 0; i < 5; ++i)
            jobsOfTable.push_back(std::make_unique<FendrowProcess>(
                FENDROW_TEST_BUILD, commandLine({.tableId = kTestCopyId, .unattended = true}), environment()));
        std::vector<FendrowProcess*> all;
        for (const auto& job : jobsOfTable)
            all.push_back(job.get());
        ASSERT_TRUE(waitForAll(all));
        for (const FendrowProcess* job : all)
            EXPECT_TRUE(job->exitCode() == 0 || job->exitCode() == 3) << "exit " << job->exitCode();
        EXPECT_EQ(inUse("testcopy"), 0);
    }
    for (const std::string& line : logLines("testcopy.log"))
        EXPECT_EQ(line.find("without its guard"), std::string::npos) << line;
}

// A commit that fails rolls the copy back and leaves no count record.
TEST_P(CopyJob, AFailedCommitLeavesNoCountRecord) {
    const std::string fk = GetParam() == testsupport::TestEngine::SQLite ? "FKSupport=1;" : "";
    EXPECT_EQ(run({.tableId = kCommitFailId, .unattended = true, .connectionOptions = fk}), 2);
    EXPECT_EQ(testRows(), std::vector<int>{42});
    EXPECT_EQ(inUse("testcommitfail"), 0);
    const std::vector<std::string> log = logLines("testcommitfail.log");
    ASSERT_FALSE(log.empty());
    for (const std::string& line : log)
        EXPECT_EQ(line.find("records Inserted"), std::string::npos) << line;
}

// A table name becomes a log file name only when it is a plain name; an
// empty log folder puts every log beside the program.
TEST_P(CopyJob, TableLogsStayInTheirFolder) {
    EXPECT_EQ(run({.tableId = kPathNameId, .unattended = true}), 1);
    EXPECT_FALSE(std::filesystem::exists(m_logDir / "../../x.log"));
    const std::vector<std::string> failure = logLines("Fendrow.log");
    ASSERT_FALSE(failure.empty());
    EXPECT_NE(failure.back().find("not usable as a log file name: ../../x"), std::string::npos) << failure.back();

    const std::filesystem::path besideProgram =
        std::filesystem::path(FENDROW_TEST_BUILD).parent_path() / "log" / "testcopy.log";
    // Both engines' cases write this one file, maybe at once: logs are only
    // appended to, so this run's lines show as growth, whatever the other does.
    const auto sizeBeside = [&] {
        std::error_code missing;
        const auto size = std::filesystem::file_size(besideProgram, missing);
        return missing ? std::uintmax_t{0} : size;
    };
    const std::uintmax_t before = sizeBeside();
    EXPECT_EQ(run({.tableId = kTestCopyId, .unattended = true, .logDirectory = " "}), 0);
    EXPECT_GT(sizeBeside(), before);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "testcopy.log"));
}

// Jobs of different tables at once all succeed: on SQLite each waits for the
// write lock of the one before it.
TEST_P(CopyJob, JobsOfDifferentTablesAtOnceAllSucceed) {
    FendrowProcess holder(FENDROW_TEST_BUILD, commandLine({.tableId = kTestWaitId, .unattended = true}), environment());
    ASSERT_TRUE(insideCopy(*this, holder));
    std::vector<std::unique_ptr<FendrowProcess>> others;
    for (int tableId : {kTestCopyId, kDecoratedNameId})
        others.push_back(std::make_unique<FendrowProcess>(
            FENDROW_TEST_BUILD, commandLine({.tableId = tableId, .unattended = true}), environment()));
    QThread::msleep(500);
    std::ofstream(std::filesystem::path(signalsDir()) / "release") << "go\n";
    std::vector<FendrowProcess*> all{&holder};
    for (const auto& job : others)
        all.push_back(job.get());
    ASSERT_TRUE(waitForAll(all));
    for (const FendrowProcess* job : all)
        EXPECT_EQ(job->exitCode(), 0);
    EXPECT_EQ(logLines("testcopy.log").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Engines, CopyJob,
                         testing::Values(testsupport::TestEngine::SQLite, testsupport::TestEngine::PostgreSQL),
                         engineCaseName);

}  // namespace
