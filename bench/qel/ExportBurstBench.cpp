// Back-to-back changed-only copies of one Qel table that each export a few
// changes, against the same copies without changes, on SQLite and (under
// scripts/test-env.sh) PostgreSQL: what the export's lock, TIME and file
// cost a copy when the copies come faster than one a second. Beside the
// exporting copies, service-suite copies (service orders, full) run one
// after another for as long as they do, timed against the same copy alone:
// no copy may wait for an exporting one.
//   export_burst_bench [--copies N] [--changes N]
// Every copy is a Fendrow process timed from start to exit; the changes are
// made between the copies and are not timed.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "bench/support/BenchSupport.h"
#include "common/automation/DateTime.h"
#include "common/db/Connection.h"
#include "common/erp/Entity.h"
#include "common/erp/Middleware.h"
#include "common/erp/Store.h"
#include "copy_server/AuditMargin.h"

namespace {

using automation::Variant;
using benchsupport::argument;
using benchsupport::fail;
namespace fs = std::filesystem;

constexpr std::int32_t kCompany = 100;
constexpr const char* kBus = "bench_bus";
constexpr std::int16_t kProblemsTableId = 20;
constexpr std::int16_t kOrdersTableId = 11;
constexpr const char* kProblems = "Zt7qQELtsclmProblems";
constexpr int kRows = 200;

erp::Values problem(const erp::Entity& entity, int i, const std::string& text) {
    return erp::Store::makeRecord(entity, {{"cprl", "P" + std::to_string(i)}, {"desc", text}, {"cltp", 1},
                                           {"rpyn", 1}, {"epyn", 2}, {"esyn", 1}});
}

std::string makeStore(const fs::path& dir) {
    const std::string path = (dir / "erp.db").string();
    const auto store = erp::Store::create(path);
    store->addCompany(kBus, kCompany);
    const erp::Entity& entity = erp::EntityCatalog::instance().require(kProblems);
    erp::Store::Transaction transaction(*store);
    for (int i = 0; i < kRows; ++i)
        store->insertWithoutAudit(entity, kCompany, problem(entity, i, "first"));
    transaction.commit();
    return path;
}

// `count` problems updated, a different few each round.
void changeProblems(const std::string& storePath, int round, int count) {
    const auto store = erp::Store::open(storePath);
    const erp::Entity& entity = erp::EntityCatalog::instance().require(kProblems);
    erp::Store::Transaction transaction(*store);
    for (int i = 0; i < count; ++i)
        store->update(entity, kCompany, problem(entity, (round * count + i) % kRows, "round " + std::to_string(round)));
    transaction.commit();
}

std::size_t exportFiles(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().extension() == ".xml";
    return count;
}

// The latest TIME of the folder's files, in seconds ahead of the clock now.
long timeAheadOfClock(const fs::path& folder) {
    std::string latest;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".xml")
            continue;
        std::ifstream in(entry.path());
        std::string head(200, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        const std::size_t at = head.find("TIME=\"");
        if (at != std::string::npos)
            latest = std::max(latest, head.substr(at + 6, 14));
    }
    if (latest.size() != 14)
        return 0;
    const auto part = [&](std::size_t at, std::size_t length) { return std::stoi(latest.substr(at, length)); };
    const automation::DateTime time =
        automation::DateTime::fromParts(part(0, 4), part(4, 2), part(6, 2), part(8, 2), part(10, 2), part(12, 2));
    return static_cast<long>(time.seconds() - automation::DateTime::now().seconds());
}

void measure(const char* engine, const fs::path& dir, const std::string& connectionString, const char* script,
             int copies, int changes) {
    const fs::path logs = dir / (std::string(engine) + "-log");
    const fs::path web = dir / (std::string(engine) + "-web");
    const fs::path folder = web / "qel" / std::to_string(kCompany);
    fs::create_directories(logs);
    fs::create_directories(folder);
    benchsupport::createLocal(connectionString, std::string(SYNC_SOURCE_DIR) + script);
    {
        db::Connection connection;
        connection.Open(connectionString);
        connection.Execute("INSERT INTO tsparameters (comp, webdirectory, masterdatadirectory) VALUES (?, ?, ?)",
                           {kCompany, web.string(), "/qel"});
    }
    const std::string store = makeStore(dir / (std::string(engine) + "-store"));
    const auto run = [&](std::int16_t tableId, std::int16_t method) {
        return benchsupport::runFendrow(FENDROW_PATH, store, connectionString, logs, tableId, method, kBus).seconds;
    };
    run(kProblemsTableId, 1);
    run(kOrdersTableId, 1);
    benchsupport::nextSecond();

    double quiet = 0;
    for (int i = 0; i < copies; ++i)
        quiet += run(kProblemsTableId, 2);
    double suiteAlone = 1e9;
    for (int i = 0; i < 3; ++i)
        suiteAlone = std::min(suiteAlone, run(kOrdersTableId, 1));

    const std::size_t filesBefore = exportFiles(folder);
    double exporting = 0;
    std::atomic<bool> burst{true};
    struct Beside {
        int copies = 0;
        double worst = 0;
    };
    std::future<Beside> suiteBeside = std::async(std::launch::async, [&] {
        Beside beside;
        while (burst) {
            beside.worst = std::max(beside.worst, run(kOrdersTableId, 1));
            ++beside.copies;
        }
        return beside;
    });
    for (int i = 0; i < copies; ++i) {
        changeProblems(store, i, changes);
        exporting += run(kProblemsTableId, 2);
    }
    burst = false;
    const Beside beside = suiteBeside.get();
    const std::size_t files = exportFiles(folder) - filesBefore;
    if (files != static_cast<std::size_t>(copies))
        fail(std::string(engine) + ": " + std::to_string(files) + " export files for " + std::to_string(copies) +
             " exporting copies; see " + logs.string());
    const double ratio = exporting / quiet;
    std::printf("%s: %d changed-only copies of problems, each exporting %d changes: %.2f s; without changes %.2f s; "
                "ratio %.2f (target <= 1.50) %s\n",
                engine, copies, changes, exporting, quiet, ratio, ratio <= 1.5 ? "ok" : "MISSED");
    std::printf("%s: service-suite copy (service orders, full) alone %.2f s; %d of them beside the exporting copies, "
                "the slowest %.2f s; the last TIME %ld s ahead of the clock after the copies\n",
                engine, suiteAlone, beside.copies, beside.worst, timeAheadOfClock(folder));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int copies = argument(argc, argv, "--copies", 51);
    const int changes = argument(argc, argv, "--changes", 3);
    // The changes are committed before each copy starts: read at once, not an audit margin later.
    ::setenv(fendrow::kAuditMarginVariable, "0", 1);
    erp::registerMiddleware();
    const fs::path dir = fs::temp_directory_path() / ("export_burst_bench_" + std::to_string(getpid()));
    fs::create_directories(dir / "SQLite-store");
    measure("SQLite", dir, "Driver=SQLite3;Database=" + (dir / "local.db").string() + ";", "/sql/create_sqlite.sql",
            copies, changes);
    const std::string pg = benchsupport::makePgDatabase("export_burst_bench").odbc;
    if (pg.empty()) {
        std::printf("PostgreSQL: skipped (no SYNC_TEST_PG_DSN; run under scripts/test-env.sh)\n");
    } else {
        fs::create_directories(dir / "PostgreSQL-store");
        measure("PostgreSQL", dir, pg, "/sql/create_postgresql.sql", copies, changes);
    }
    if (!std::getenv("QEL_BENCH_KEEP"))
        fs::remove_all(dir);
    return 0;
}
