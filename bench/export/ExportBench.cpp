// The Qel export's memory against the number of its table elements: a
// changed-only copy of configurations that updates every configuration of N
// service centers (three each) exports one table element per service center.
// Fendrow's peak resident set for it, above its peak for the same job without
// changes and above its full copy of the same rows, against the file's size;
// then the same for the run of all Qel tables.
// Then the cost of an exporting copy's durable commit on SQLite: small
// commits through the layer as the driver leaves them (WAL, synchronous
// NORMAL) against the same once made durable, and exporting changed-only
// copies of three updates each as Fendrow processes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "common/db/Connection.h"
#include "common/erp/Entity.h"
#include "common/erp/Middleware.h"
#include "common/erp/Store.h"
#include "common/erp/StoreLocation.h"
#include "copy_server/AuditMargin.h"

namespace {

namespace fs = std::filesystem;
using automation::Variant;
using benchsupport::newestExportSize;
using benchsupport::nextSecond;

constexpr std::int32_t kCompany = 100;
constexpr const char* kBus = "bench_bus";
constexpr std::int16_t kConfigurationsTableId = 48;
constexpr std::int16_t kAllQelTables = 128;
constexpr const char* kConfigurations = "Zt7qQELtscfgConfigurations";
constexpr int kPerCenter = 3;

erp::Values configuration(const erp::Entity& entity, int center, int n, const std::string& text) {
    char key[16], code[16];
    std::snprintf(key, sizeof key, "C%06d", center * kPerCenter + n);
    std::snprintf(code, sizeof code, "W%05d", center);
    return erp::Store::makeRecord(entity, {{"ccfg", key},
                                           {"desc", text + " " + key},
                                           {"cwoc", code},
                                           {"bpds", "Business partner of " + std::string(key)},
                                           {"dcwc", "Service center " + std::string(code)},
                                           {"ccur", "EUR"}});
}

void fillStore(const std::string& path, int centers, const std::string& text, bool audited) {
    const auto store = audited ? erp::Store::open(path) : erp::Store::create(path);
    if (!audited)
        store->addCompany(kBus, kCompany);
    const erp::Entity& entity = erp::EntityCatalog::instance().require(kConfigurations);
    erp::Store::Transaction transaction(*store);
    for (int center = 0; center < centers; ++center)
        for (int n = 0; n < kPerCenter; ++n) {
            if (audited)
                store->update(entity, kCompany, configuration(entity, center, n, text));
            else
                store->insertWithoutAudit(entity, kCompany, configuration(entity, center, n, text));
        }
    transaction.commit();
}

// A local database, an ERP store of `centers` service centers and an export
// folder, in a folder of their own.
struct Site {
    fs::path dir, logs, folder;
    std::string store, local;
};

Site makeSite(int centers) {
    Site site;
    site.dir = fs::temp_directory_path() / ("export_bench_" + std::to_string(getpid()));
    fs::remove_all(site.dir);
    site.logs = site.dir / "log";
    site.folder = site.dir / "web" / "qel" / std::to_string(kCompany);
    fs::create_directories(site.logs);
    fs::create_directories(site.folder);
    site.store = (site.dir / "erp.db").string();
    fillStore(site.store, centers, "First", false);
    ::setenv(erp::StoreLocation::EnvironmentVariable, site.store.c_str(), 1);
    site.local = "Driver=SQLite3;Database=" + (site.dir / "local.db").string() + ";";
    benchsupport::createLocal(site.local, std::string(SYNC_SOURCE_DIR) + "/sql/create_sqlite.sql");
    db::Connection connection;
    connection.Open(site.local);
    connection.Execute("INSERT INTO tsparameters (comp, webdirectory, masterdatadirectory) VALUES (?, ?, ?)",
                       {kCompany, (site.dir / "web").string(), "/qel"});
    return site;
}

void removeSite(const Site& site) {
    if (!std::getenv("EXPORT_BENCH_KEEP"))
        fs::remove_all(site.dir);
}

// Milliseconds per commit of one small insert, as the driver leaves the
// connection and once its commits are durable.
void commitCost(const Site& site, int commits) {
    db::Connection connection;
    connection.Open(site.local);
    connection.Execute("CREATE TABLE commit_bench (n INTEGER)");
    const auto perCommit = [&] {
        const double total = benchsupport::seconds([&] {
            for (int i = 0; i < commits; ++i) {
                db::Transaction transaction(connection);
                connection.Execute("INSERT INTO commit_bench (n) VALUES (?)", {std::int32_t{i}});
                transaction.commit();
            }
        });
        return total * 1000.0 / commits;
    };
    const double usual = perCommit();
    connection.makeCommitsDurable();
    const double durable = perCommit();
    std::printf("SQLite commit of one small insert, %d each: %.3f ms as the driver leaves it, %.3f ms durable "
                "(+%.3f ms)\n",
                commits, usual, durable, durable - usual);
}

// Exporting changed-only copies of three updates each, a second apart so that
// none waits for its file's TIME: seconds per Fendrow process.
void exportingCopies(const Site& site, int copies) {
    benchsupport::runFendrow(FENDROW_PATH, site.store, site.local, site.logs, kConfigurationsTableId, 1, kBus);
    double total = 0;
    for (int i = 0; i < copies; ++i) {
        nextSecond();
        fillStore(site.store, 1, "Copy " + std::to_string(i), true);
        nextSecond();
        total += benchsupport::runFendrow(FENDROW_PATH, site.store, site.local, site.logs, kConfigurationsTableId, 2,
                                          kBus)
                     .seconds;
    }
    const auto files = std::distance(fs::directory_iterator(site.folder), fs::directory_iterator());
    if (files != copies)
        benchsupport::fail(std::to_string(copies) + " copies wrote " + std::to_string(files) + " export files");
    std::printf("%d exporting changed-only copies of 3 updates each: %.3f s per Fendrow process\n", copies,
                total / copies);
}

}  // namespace

int main(int argc, char** argv) {
    erp::registerMiddleware();
    // Changes a second old are copied: the default margin would leave every change to a later copy.
    ::setenv(fendrow::kAuditMarginVariable, "0", 1);
    std::vector<int> counts{10, 100, 1000, 10000};
    if (const int only = benchsupport::argument(argc, argv, "--centers", 0); only > 0)
        counts = {only};
    for (const int centers : counts) {
        const Site site = makeSite(centers);
        const fs::path& folder = site.folder;
        const std::string& store = site.store;
        const std::string& local = site.local;
        const auto job = [&](std::int16_t method, std::int16_t table = kConfigurationsTableId) {
            return benchsupport::fendrowPeakKiB(FENDROW_PATH, store, local, site.logs, table, method, kBus);
        };
        const long full = job(1);
        nextSecond();
        const long quiet = job(2);
        nextSecond();
        fillStore(store, centers, "Second", true);
        nextSecond();
        const long peak = job(2);
        const double file = static_cast<double>(newestExportSize(folder));
        const auto ratio = [&](long base) { return static_cast<double>(peak - base) * 1024.0 / std::max(file, 1.0); };
        std::printf("%5d service centers, %6d updates: export file %.2f MiB, Fendrow peak %.1f MiB; above the job "
                    "without changes %.2f x the file, above the full copy %.2f x the file (target <= 2)\n",
                    centers, centers * kPerCenter, file / (1024.0 * 1024.0), peak / 1024.0, ratio(quiet),
                    ratio(full));
        // The same in the run of all Qel tables (over this one table: the store
        // holds no other), whose journal collects every table's section.
        {
            db::Connection connection;
            connection.Open(local);
            connection.Execute("DELETE FROM tstables WHERE appname = 'QEL' AND tableid <> ?",
                               {Variant(static_cast<std::int32_t>(kConfigurationsTableId))});
        }
        const long allFull = job(1, kAllQelTables);
        nextSecond();
        fillStore(store, centers, "Third", true);
        nextSecond();
        const long allPeak = job(2, kAllQelTables);
        const double allFile = static_cast<double>(newestExportSize(folder));
        std::printf("%5s run of all Qel tables: export file %.2f MiB, Fendrow peak %.1f MiB; above its full run %.2f x "
                    "the file\n",
                    "", allFile / (1024.0 * 1024.0), allPeak / 1024.0,
                    static_cast<double>(allPeak - allFull) * 1024.0 / std::max(allFile, 1.0));
        std::fflush(stdout);
        removeSite(site);
    }
    const Site site = makeSite(1);
    commitCost(site, benchsupport::argument(argc, argv, "--commits", 200));
    exportingCopies(site, benchsupport::argument(argc, argv, "--copies", 20));
    removeSite(site);
    return 0;
}
