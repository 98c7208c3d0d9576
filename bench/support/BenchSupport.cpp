/*
 * Helpers shared by the copy benchmarks: they time work, build the local database, and run one
 * copy job either in-process through the copy server's engine or as a separate Fendrow process.
 * `seconds` is the timer that both job runners use. `fail` ends the whole benchmark on any error.
 * `createLocal` runs the creation script and fills the engine's global table names, so it has to
 * run before `copyJob` reads them. `RawOdbc` and `makePgDatabase` supply the baseline connection
 * and a throwaway PostgreSQL database.
 */
#include "bench/support/BenchSupport.h"

#include <errno.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>

#include <libpq-fe.h>

#include "common/automation/Variant.h"
#include "common/db/Connection.h"
#include "common/db/SqlScript.h"
#include "common/db/Statement.h"
#include "common/erp/StoreLocation.h"
#include "common/jobs/DataCopyCommandLine.h"
#include "copy_server/IDataCopyEvents.h"
#include "copy_server/clsDataCopy.h"
#include "copy_server/modDeclarations.h"

namespace benchsupport {

using automation::Variant;

namespace {

// Records the engine's callbacks for one job. `complete` is set only by DataCopyComplete.
// `message` keeps the last error text, or "in progress" when a copy was already running.
class Outcome : public fendrow::IDataCopyEvents {
public:
    bool complete = false;
    std::string message;
    void DataCopyStarted(const Variant&, const Variant&) override {}
    void DataCopyError(const Variant&, const Variant&, const Variant&, const Variant& m) override { message = m.toString(); }
    void DataCopyComplete(const Variant&, const Variant&, const Variant&, const Variant&, const Variant&) override {
        complete = true;
    }
    void DataCopyAlreadyInProgress(const Variant&, const Variant&) override { message = "in progress"; }
    void DataCopydone() override {}
};

}  // namespace

// Uses the steady clock, so changes to the wall clock during the work do not skew the result.
double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Exits with status 1 after printing the program's short name and the reason to stderr; it never
// returns.
void fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(1);
}

int argument(int argc, char** argv, const std::string& name, int fallback) {
    // The loop bound `i + 1 < argc` skips a name that is the last argument, since it has no value
    // after it. The first match wins, and atoi turns a non-numeric value into 0.
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name)
            return std::atoi(argv[i + 1]);
    return fallback;
}

void createLocal(const std::string& connectionString, const std::string& script) {
    db::Connection connection;
    connection.Open(connectionString);
    db::runSqlScript(connection, script);
    // Clears the engine's declarations before reloading them. Each tableid from tstables is used
    // directly as an index into g_Tables.
    fendrow::resetDeclarations();
    db::Statement tables(connection, "SELECT tableid, tablename FROM tstables");
    tables.execute();
    while (tables.fetch())
        fendrow::g_Tables[static_cast<std::size_t>(tables.value(0).toInt32())].TableName = tables.value(1).toString();
}

double copyJob(const fendrow::CopyEntryTables& entries, const std::string& connectionString, std::int16_t tableId,
               std::int16_t syncMethod, const std::filesystem::path& logs, const std::string& busComponent) {
    Outcome outcome;
    // The engine is built and destroyed inside the timed lambda, so its setup and teardown count
    // toward the job's time. `outcome` outlives the engine, which holds a pointer to it as
    // listener.
    const double elapsed = seconds([&] {
        fendrow::clsDataCopy engine(entries);
        engine.setListener(&outcome);
        engine.StartDataCopy(connectionString, "", tableId, syncMethod, logs.string(), busComponent,
                             Variant(std::int16_t{1}));
    });
    // Success is judged only by the DataCopyComplete callback, not by StartDataCopy returning.
    if (!outcome.complete)
        fail("copy failed: " + outcome.message);
    return elapsed;
}

FendrowRun runFendrow(const char* fendrow, const std::string& storePath, const std::string& connectionString,
                      const std::filesystem::path& logs, std::int16_t tableId, std::int16_t syncMethod,
                      const std::string& busComponent) {
    jobs::DataCopyCommandLine job;
    job.ConnString = connectionString;
    job.TableID = tableId;
    job.SyncMethod = syncMethod;
    job.LogDirectory = logs.string();
    job.BusComponent = busComponent;
    job.Unattended = true;
    // The whole job is encoded into one string, which the child receives as its single argument.
    const std::string commandLine = job.build();
    FendrowRun run;
    int status = 0;
    rusage usage{};
    // The timing runs from the fork until wait4 reaps the child, so it includes process start-up
    // and exit.
    run.seconds = seconds([&] {
        const pid_t child = fork();
        if (child == 0) {
            ::setenv(erp::StoreLocation::EnvironmentVariable, storePath.c_str(), 1);
            execl(fendrow, fendrow, commandLine.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit skips the parent's atexit handlers and stdio
            // flushing in the copied process; 127 then shows up as a failure below.
            _exit(127);
        }
        // wait4 fills `usage` for this child alone, which is where the peak resident set comes
        // from.
        wait4(child, &status, 0, &usage);
    });
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("Fendrow failed (table " + std::to_string(tableId) + ", method " + std::to_string(syncMethod) +
             "); see " + logs.string());
    // On Linux, ru_maxrss is reported in kilobytes.
    run.peakKiB = usage.ru_maxrss;
    return run;
}

long fendrowPeakKiB(const char* fendrow, const std::string& storePath, const std::string& connectionString,
                    const std::filesystem::path& logs, std::int16_t tableId, std::int16_t syncMethod,
                    const std::string& busComponent) {
    // Runs the full process and discards its time, keeping only the memory peak.
    return runFendrow(fendrow, storePath, connectionString, logs, tableId, syncMethod, busComponent).peakKiB;
}

RawOdbc::RawOdbc(const std::string& connectionString) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_henv);
    // The ODBC version has to be set on the environment before a connection handle can be
    // allocated from it.
    SQLSetEnvAttr(m_henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, m_henv, &m_hdbc);
    // Copied because SQLDriverConnect takes a non-const character pointer. SQL_NTS tells it that
    // the string is NUL-terminated.
    std::string text = connectionString;
    if (!SQL_SUCCEEDED(SQLDriverConnect(m_hdbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT)))
        fail("raw connect");
}

RawOdbc::~RawOdbc() {
    // Tears down in reverse order of creation: disconnect, then the connection handle, then the
    // environment.
    SQLDisconnect(m_hdbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_hdbc);
    SQLFreeHandle(SQL_HANDLE_ENV, m_henv);
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

PgDatabase makePgDatabase(const std::string& name) {
    // Without SYNC_TEST_PG_DSN, both strings are returned empty, which tells the caller there is
    // no test server.
    if (env("SYNC_TEST_PG_DSN").empty())
        return {};
    // The process id suffix keeps the databases of concurrent benchmark runs apart. For example,
    // name "bench" in pid 4321 gives "bench_4321".
    const std::string database = name + "_" + std::to_string(getpid());
    const std::string server = "host=127.0.0.1 port=" + env("SYNC_TEST_PG_PORT") + " user=" +
                               env("SYNC_TEST_PG_USER") + " password=" + env("SYNC_TEST_PG_PASSWORD");
    // CREATE DATABASE is issued over a connection to the `postgres` maintenance database. The
    // result is cleared without being checked.
    PGconn* admin = PQconnectdb((server + " dbname=postgres").c_str());
    PQclear(PQexec(admin, ("CREATE DATABASE " + database).c_str()));
    PQfinish(admin);
    // Returns two routes to the same new database: ODBC through the configured DSN, and a libpq
    // conninfo.
    return {"DSN=" + env("SYNC_TEST_PG_DSN") + ";Database=" + database + ";UID=" + env("SYNC_TEST_PG_USER") +
                ";PWD=" + env("SYNC_TEST_PG_PASSWORD") + ";",
            server + " dbname=" + database};
}

std::uintmax_t newestExportSize(const std::filesystem::path& folder) {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type newest = std::filesystem::file_time_type::min();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".xml" && entry.last_write_time() >= newest) {
            newest = entry.last_write_time();
            size = entry.file_size();
        }
    return size;
}

void nextSecond() {
    // Adding 1 ms before ceil ensures the target is strictly after now. For example, 10:00:05.000
    // becomes 10:00:06, and the extra 20 ms then wakes at 10:00:06.020, safely past the boundary.
    const auto next = std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now() +
                                                              std::chrono::milliseconds(1));
    std::this_thread::sleep_until(next + std::chrono::milliseconds(20));
}

}  // namespace benchsupport
