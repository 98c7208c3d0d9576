// The Qel export's memory against the number of its table elements: a
// changed-only copy of configurations that updates every configuration of N
// service centers (three each) exports one table element per service center.
// Fendrow's peak resident set for it, above its peak for the same job without
// changes and above its full copy of the same rows, against the file's size;
// then the same for the run of all Qel tables.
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

}  // namespace

int main(int argc, char** argv) {
    erp::registerMiddleware();
    std::vector<int> counts{10, 100, 1000, 10000};
    if (const int only = benchsupport::argument(argc, argv, "--centers", 0); only > 0)
        counts = {only};
    for (const int centers : counts) {
        const fs::path dir = fs::temp_directory_path() / ("export_bench_" + std::to_string(getpid()));
        fs::remove_all(dir);
        const fs::path logs = dir / "log";
        const fs::path folder = dir / "web" / "qel" / std::to_string(kCompany);
        fs::create_directories(logs);
        fs::create_directories(folder);
        const std::string store = (dir / "erp.db").string();
        fillStore(store, centers, "First", false);
        ::setenv(erp::StoreLocation::EnvironmentVariable, store.c_str(), 1);
        const std::string local = "Driver=SQLite3;Database=" + (dir / "local.db").string() + ";";
        benchsupport::createLocal(local, std::string(SYNC_SOURCE_DIR) + "/sql/create_sqlite.sql");
        {
            db::Connection connection;
            connection.Open(local);
            connection.Execute("INSERT INTO tsparameters (comp, webdirectory, masterdatadirectory) VALUES (?, ?, ?)",
                               {kCompany, (dir / "web").string(), "/qel"});
        }
        const auto job = [&](std::int16_t method, std::int16_t table = kConfigurationsTableId) {
            return benchsupport::fendrowPeakKiB(FENDROW_PATH, store, local, logs, table, method, kBus);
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
        if (!std::getenv("EXPORT_BENCH_KEEP"))
            fs::remove_all(dir);
    }
    return 0;
}
