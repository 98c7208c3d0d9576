#pragma once

#include <sql.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "copy_server/CopyEntry.h"

// What the copy benchmarks share: timing, the local database, jobs through the
// copy server's engine or as Fendrow processes, and a raw ODBC connection.
namespace benchsupport {

double seconds(const std::function<void()>& work);
[[noreturn]] void fail(const std::string& what);
// The number after `name` on the command line, or `fallback`.
int argument(int argc, char** argv, const std::string& name, int fallback);

// Runs the creation script and loads the engine's table list from it.
void createLocal(const std::string& connectionString, const std::string& script);

// One job of a table through the copy server's engine, as Fendrow runs it;
// its time in seconds (the benchmark fails when the copy does).
double copyJob(const fendrow::CopyEntryTables& entries, const std::string& connectionString, std::int16_t tableId,
               std::int16_t syncMethod, const std::filesystem::path& logs, const std::string& busComponent);

// Fendrow as its own process for one unattended job, as a user runs it.
struct FendrowRun {
    double seconds = 0;  // from the fork to the exit
    long peakKiB = 0;    // peak resident set
};
FendrowRun runFendrow(const char* fendrow, const std::string& storePath, const std::string& connectionString,
                      const std::filesystem::path& logs, std::int16_t tableId, std::int16_t syncMethod,
                      const std::string& busComponent);
// Fendrow as its own process for one unattended job; its peak resident set in KiB.
long fendrowPeakKiB(const char* fendrow, const std::string& storePath, const std::string& connectionString,
                    const std::filesystem::path& logs, std::int16_t tableId, std::int16_t syncMethod,
                    const std::string& busComponent);

// The environment variable `name`, or "".
std::string env(const char* name);

// A fresh database of the test server (scripts/test-env.sh): its ODBC
// connection string and its libpq conninfo; both empty without that server.
struct PgDatabase {
    std::string odbc, conninfo;
};
PgDatabase makePgDatabase(const std::string& name);

// The size of the newest export file in `folder`.
std::uintmax_t newestExportSize(const std::filesystem::path& folder);
// Sleeps into the next second, so that a job's export gets a name of its own.
void nextSecond();

// A raw unixODBC connection with autocommit on, for the baselines.
class RawOdbc {
public:
    explicit RawOdbc(const std::string& connectionString);
    ~RawOdbc();
    RawOdbc(const RawOdbc&) = delete;
    RawOdbc& operator=(const RawOdbc&) = delete;
    SQLHDBC handle() const { return m_hdbc; }

private:
    SQLHENV m_henv = SQL_NULL_HENV;
    SQLHDBC m_hdbc = SQL_NULL_HDBC;
};

}  // namespace benchsupport
