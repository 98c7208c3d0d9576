// The Qel copy routine against a raw loop over the same rows, measured in one
// run, the cost of the export, the copy server's memory for it, and the run
// of all Qel tables (job 128) on both engines.
//   qel_bench [--rows N] [--changes N] [--job-rows N] [--job-only 1]
// Full copy of N problems (ERP reading included) into SQLite against a raw
// sqlite3 loop reaching the same end state: in one transaction, delete the
// company's rows and insert every row with one prepared statement, the rows
// made in memory. Changed-only copy of `changes` updates with export: the
// share the export adds to the copy, and Fendrow's peak memory above a copy
// without changes, against the size of the export file. Job 128 over a demo
// store of about `job-rows` records per entity, full and changed-only after
// about 60 changes per table, as Fendrow processes timed from start to exit
// on SQLite and (under scripts/test-env.sh) PostgreSQL.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "common/automation/Variant.h"
#include "common/db/BulkInsert.h"
#include "common/db/Connection.h"
#include "common/db/Statement.h"
#include "common/erp/DemoData.h"
#include "common/erp/Entity.h"
#include "common/erp/Middleware.h"
#include "common/erp/Store.h"
#include "common/erp/StoreLocation.h"
#include "copy_server/AuditMargin.h"
#include "copy_server/qel/QelCopyEntries.h"
#include "copy_server/qel/QelExport.h"
#include "common/jobs/JobCodes.h"

namespace {

using automation::Variant;
using benchsupport::argument;
using benchsupport::env;
using benchsupport::fail;
using benchsupport::makePgDatabase;
using benchsupport::newestExportSize;
using benchsupport::nextSecond;
using benchsupport::seconds;
namespace fs = std::filesystem;

constexpr std::int32_t kCompany = 100;
constexpr const char* kBus = "bench_bus";
constexpr std::int16_t kProblemsTableId = 20;
constexpr const char* kProblems = "Zt7qQELtsclmProblems";

struct Problem {
    std::string cprl, dsca;
    std::int32_t cltp, rpyn, epyn, esyn;
};

Problem problemOf(int i, const std::string& text = "Problem") {
    char key[16];
    std::snprintf(key, sizeof key, "P%08d", i);
    return {key, text + " " + std::to_string(i), i % 9, 1 + i % 2, 2 - i % 2, 1};
}

std::string makeStore(const fs::path& dir, int rows) {
    const fs::path path = dir / "erp.db";
    const auto store = erp::Store::create(path.string());
    store->addCompany(kBus, kCompany);
    const erp::Entity& entity = erp::EntityCatalog::instance().require(kProblems);
    erp::Store::BulkLoad bulk(*store);
    erp::Store::Transaction transaction(*store);
    for (int i = 0; i < rows; ++i) {
        const Problem p = problemOf(i);
        store->insertWithoutAudit(entity, kCompany,
                                  erp::Store::makeRecord(entity, {{"cprl", p.cprl}, {"desc", p.dsca}, {"cltp", p.cltp},
                                                                  {"rpyn", p.rpyn}, {"epyn", p.epyn}, {"esyn", p.esyn}}));
    }
    transaction.commit();
    return path.string();
}

void changeStore(const std::string& path, int changes, int rows, const std::string& text) {
    const auto store = erp::Store::open(path);
    const erp::Entity& entity = erp::EntityCatalog::instance().require(kProblems);
    erp::Store::Transaction transaction(*store);
    for (int i = 0; i < changes; ++i) {
        const Problem p = problemOf(static_cast<int>(static_cast<long>(i) * rows / changes), text);
        store->update(entity, kCompany,
                      erp::Store::makeRecord(entity, {{"cprl", p.cprl}, {"desc", p.dsca}, {"cltp", p.cltp},
                                                      {"rpyn", p.rpyn}, {"epyn", p.epyn}, {"esyn", p.esyn}}));
    }
    transaction.commit();
}

// The local database with the export directories set.
void createLocal(const std::string& connectionString, const fs::path& web,
                 const char* script = "/sql/create_sqlite.sql") {
    benchsupport::createLocal(connectionString, std::string(SYNC_SOURCE_DIR) + script);
    db::Connection connection;
    connection.Open(connectionString);
    connection.Execute("INSERT INTO tsparameters (comp, webdirectory, masterdatadirectory) VALUES (?, ?, ?)",
                       {kCompany, web.string(), "/qel"});
}

double copyJob(const std::string& connectionString, std::int16_t syncMethod, const fs::path& logs) {
    return benchsupport::copyJob({qel::qelCopyEntries()}, connectionString, kProblemsTableId, syncMethod, logs, kBus);
}

void sqliteExec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(std::string(sql) + ": " + sqlite3_errmsg(db));
}

constexpr const char* kRawLoopText =
    "raw loop: sqlite3 API, rows made in memory; one transaction: DELETE FROM problems WHERE comp = 100, one "
    "prepared INSERT per row";

// The raw loop: the same end state as the full copy by the shortest way the
// sqlite3 API has; the ERP's rows come from memory.
double rawSqliteLoop(const std::string& localPath, int rows) {
    sqlite3* local = nullptr;
    if (sqlite3_open(localPath.c_str(), &local) != SQLITE_OK)
        fail("open the local database");
    sqlite3_busy_timeout(local, 30000);
    sqlite3_stmt* insert = nullptr;
    const char* sql = "INSERT INTO problems (comp, cprl, dsca, cltp, rpyn, epyn, esyn, upd_flag) "
                      "VALUES (100, ?, ?, ?, ?, ?, ?, 0)";
    if (sqlite3_prepare_v2(local, sql, -1, &insert, nullptr) != SQLITE_OK)
        fail(std::string("raw prepare: ") + sqlite3_errmsg(local));
    const double elapsed = seconds([&] {
        sqliteExec(local, "BEGIN IMMEDIATE");
        sqliteExec(local, "DELETE FROM problems WHERE comp = 100");
        for (int i = 0; i < rows; ++i) {
            const Problem p = problemOf(i);
            sqlite3_bind_text(insert, 1, p.cprl.data(), static_cast<int>(p.cprl.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, p.dsca.data(), static_cast<int>(p.dsca.size()), SQLITE_STATIC);
            const std::int32_t numbers[] = {p.cltp, p.rpyn, p.epyn, p.esyn};
            for (int c = 0; c < 4; ++c)
                sqlite3_bind_int(insert, c + 3, numbers[c]);
            if (sqlite3_step(insert) != SQLITE_DONE)
                fail(std::string("raw loop: ") + sqlite3_errmsg(local));
            sqlite3_reset(insert);
        }
        sqliteExec(local, "COMMIT");
    });
    sqlite3_finalize(insert);
    sqlite3_close(local);
    return elapsed;
}

// The export's own work for the changed rows: each row's element text, its
// record element, the saved file.
double exportWork(const std::string& connectionString, const fs::path& web, const std::string& text) {
    db::Connection connection;
    connection.Open(connectionString);
    db::Statement rows(connection, "SELECT * FROM problems WHERE dsca LIKE ?");
    return seconds([&] {
        qel::QelExport xml(web.string(), "/qel", false, nullptr, connection);
        xml.XMLTableNode = xml.QELInitializeXMLDocument("problems", kCompany);
        rows.execute({Variant(text + " %")});
        while (rows.fetch()) {
            std::vector<std::pair<std::string, Variant>> row;
            for (std::size_t i = 0; i < rows.columnCount(); ++i)
                row.emplace_back(rows.columnName(i), rows.value(i));
            xml.addRecordNodetoXML(xml.XMLTableNode, qel::RecordsettoXMLString({"CPRL"}, row, "M", nullptr));
        }
        rows.closeCursor();
        xml.SaveAndCloseXMLDocument(false);
        // The file is written right before the copy commits; rolled back here, it goes again.
        db::Transaction transaction(connection);
        xml.beforeCommit();
        xml.finish(false);
    });
}

// Fendrow as its own process for one job of the table; its peak resident set in KiB.
long fendrowPeakKiB(const std::string& storePath, const std::string& connectionString, const fs::path& logs,
                    std::int16_t syncMethod) {
    return benchsupport::fendrowPeakKiB(FENDROW_PATH, storePath, connectionString, logs, kProblemsTableId, syncMethod,
                                        kBus);
}

struct Job128Times {
    double full = 0, changed = 0;
};

// About 60 changes (20 inserts, 30 updates, 10 deletes) per entity of the
// store, stamped now; the same ones each time. Returns their number.
int changeEveryEntity(const std::string& storePath) {
    const auto store = erp::Store::open(storePath);
    erp::DemoData data(29);
    int changes = 0;
    for (const erp::Entity& entity : erp::EntityCatalog::instance().entities()) {
        const erp::ChangeCounts counts = data.change(*store, entity, kCompany, 20, 30, 10);
        changes += counts.inserted + counts.updated + counts.deleted;
    }
    return changes;
}

// Job 128 on one engine, each run a Fendrow process timed from start to
// exit, twice: a full run over a fresh copy of the demo store, then the same
// changes in it and a changed-only run. The best of each.
Job128Times timeJob128(const fs::path& dir, const std::string& connectionString, const char* script,
                       const std::string& demoStore, int& changes) {
    const fs::path logs = dir / "log128";
    const fs::path web = dir / "web128";
    fs::create_directories(logs);
    fs::create_directories(web / "qel" / std::to_string(kCompany));
    createLocal(connectionString, web, script);
    const std::string store = (dir / "erp128_work.db").string();
    const auto run = [&](std::int16_t method) {
        return benchsupport::runFendrow(FENDROW_PATH, store, connectionString, logs, jobs::AllQELTablesID, method, kBus)
            .seconds;
    };
    Job128Times times{1e9, 1e9};
    for (int i = 0; i < 2; ++i) {
        fs::copy_file(demoStore, store, fs::copy_options::overwrite_existing);
        times.full = std::min(times.full, run(1));
        nextSecond();
        changes = changeEveryEntity(store);
        nextSecond();
        times.changed = std::min(times.changed, run(2));
    }
    return times;
}

// The run of all Qel tables on both engines over the same demo store.
void measureJob128(const fs::path& dir, int rowsPerEntity) {
    const std::string pg = makePgDatabase("qel_bench_job128").odbc;
    if (pg.empty()) {
        std::printf("Job 128 on PostgreSQL: skipped (no SYNC_TEST_PG_DSN; run under scripts/test-env.sh)\n");
        return;
    }
    std::printf("Making a demo store of about %d records per entity...\n", rowsPerEntity);
    std::fflush(stdout);
    const std::string store = (dir / "erp128.db").string();
    {
        const auto made = erp::Store::create(store);
        made->addCompany(kBus, kCompany);
        erp::DemoData(23).populate(*made, kCompany, rowsPerEntity);
    }
    int changes = 0;
    const std::string sqlite = "Driver=SQLite3;Database=" + (dir / "local128.db").string() + ";";
    const Job128Times onSqlite = timeJob128(dir, sqlite, "/sql/create_sqlite.sql", store, changes);
    const Job128Times onPg = timeJob128(dir, pg, "/sql/create_postgresql.sql", store, changes);
    const auto line = [](const char* method, double sqliteTime, double pgTime) {
        const double ratio = pgTime / sqliteTime;
        std::printf("Job 128 %s, Fendrow from start to exit: SQLite %.2f s, PostgreSQL %.2f s, PostgreSQL/SQLite %.2f "
                    "(target <= 1.50) %s\n",
                    method, sqliteTime, pgTime, ratio, ratio <= 1.5 ? "ok" : "MISSED");
    };
    std::printf("Job 128 over about %d records per entity; %d changes in the ERP store (every entity)\n",
                rowsPerEntity, changes);
    line("full", onSqlite.full, onPg.full);
    line("changed-only", onSqlite.changed, onPg.changed);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argument(argc, argv, "--rows", 100000);
    const int changes = std::min(rows, argument(argc, argv, "--changes", 10000));
    // The changes are made by this process and committed before each copy:
    // the copies read them at once instead of an audit margin later.
    ::setenv(fendrow::kAuditMarginVariable, "0", 1);
    erp::registerMiddleware();
    const fs::path dir = fs::temp_directory_path() / ("qel_bench_" + std::to_string(getpid()));
    const fs::path logs = dir / "log";
    const fs::path web = dir / "web";
    fs::create_directories(logs);
    fs::create_directories(web / "qel" / std::to_string(kCompany));
    if (argument(argc, argv, "--job-only", 0) != 0) {
        measureJob128(dir, argument(argc, argv, "--job-rows", 5000));
        if (!std::getenv("QEL_BENCH_KEEP"))
            fs::remove_all(dir);
        return 0;
    }

    std::printf("Making an ERP store of %d problems...\n", rows);
    const std::string store = makeStore(dir, rows);
    ::setenv(erp::StoreLocation::EnvironmentVariable, store.c_str(), 1);
    const std::string localPath = (dir / "local.db").string();
    const std::string sqlite = "Driver=SQLite3;Database=" + localPath + ";";
    createLocal(sqlite, web);

    // Full copy: best of three alternating runs, the table full from the first.
    copyJob(sqlite, 1, logs);
    double ours = 1e9, raw = 1e9;
    std::string path;
    for (int i = 0; i < 3; ++i) {
        raw = std::min(raw, rawSqliteLoop(localPath, rows));
        const db::BulkRowsByPath before = db::bulkRowsByPath();
        ours = std::min(ours, copyJob(sqlite, 1, logs));
        path = db::describeBulkPaths(before, db::bulkRowsByPath());
    }
    std::printf("Qel full copy into SQLite, %d rows: copy %.2f s (%.0f rows/s), raw loop %.2f s (%.0f rows/s), "
                "ratio %.2f (target >= 0.60) %s\n  copy's write path: %s\n  %s\n",
                rows, ours, rows / ours, raw, rows / raw, raw / ours, raw / ours >= 0.6 ? "ok" : "MISSED",
                path.c_str(), kRawLoopText);
    std::fflush(stdout);

    // Changed-only copy with export.
    nextSecond();
    copyJob(sqlite, 2, logs);  // the window starts after the full copy
    nextSecond();
    changeStore(store, changes, rows, "Changed");
    nextSecond();
    const double changed = copyJob(sqlite, 2, logs);
    const double exportOnly = exportWork(sqlite, web, "Changed");
    std::printf("Qel changed-only copy of %d changes with export: %.2f s; the export's own work %.2f s, "
                "adding %.0f%% to the copy without it (target <= 25%%)\n",
                changes, changed, exportOnly, 100.0 * exportOnly / std::max(1e-9, changed - exportOnly));

    // Fendrow's memory: its base is a job over the same rows that exports
    // nothing (the full copy, which also fills the databases' page caches).
    const long base = fendrowPeakKiB(store, sqlite, logs, 1);
    nextSecond();
    const long quiet = fendrowPeakKiB(store, sqlite, logs, 2);
    nextSecond();
    changeStore(store, changes, rows, "Again");
    nextSecond();
    const long peak = fendrowPeakKiB(store, sqlite, logs, 2);
    const std::uintmax_t file = newestExportSize(web / "qel" / std::to_string(kCompany));
    std::printf("Fendrow changed-only copy of %d changes: peak RSS %.1f MiB; full copy (base) %.1f MiB, changed-only "
                "copy without changes %.1f MiB; export file %.2f MiB; growth above the base %.2f x the file "
                "(target <= 2)\n",
                changes, peak / 1024.0, base / 1024.0, quiet / 1024.0, static_cast<double>(file) / (1024.0 * 1024.0),
                static_cast<double>(peak - base) * 1024.0 / static_cast<double>(std::max<std::uintmax_t>(file, 1)));
    std::fflush(stdout);

    measureJob128(dir, argument(argc, argv, "--job-rows", 5000));
    if (!std::getenv("QEL_BENCH_KEEP"))
        fs::remove_all(dir);
    return 0;
}
