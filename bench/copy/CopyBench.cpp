// Throughput of the service-suite copies against raw per-row loops over the
// same rows, measured in one run, and the copy server's peak memory.
//   copy_bench [--rows N] [--big N] [--small N]
// Full copy of N addresses (ERP reading included) into SQLite against a raw
// unixODBC prepared delete+insert loop, and into PostgreSQL (when the test
// environment of scripts/test-env.sh is set) against a libpq prepared loop;
// a changed-only copy of 100 changes in a table of `big` rows against that
// table's full copy; Fendrow's peak RSS for small, N and big rows.
#include <libpq-fe.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "common/automation/Variant.h"
#include "common/db/Connection.h"
#include "common/db/SqlScript.h"
#include "common/db/Statement.h"
#include "common/erp/Entity.h"
#include "common/erp/Middleware.h"
#include "common/erp/Store.h"
#include "common/erp/StoreLocation.h"
#include "copy_server/clsDataCopy.h"
#include "copy_server/modDeclarations.h"
#include "copy_server/suite/SuiteCopyEntries.h"

namespace {

using benchsupport::argument;
using benchsupport::createLocal;
using benchsupport::fail;
using benchsupport::seconds;
namespace fs = std::filesystem;
using automation::Variant;

constexpr std::int32_t kCompany = 100;
constexpr const char* kBus = "bench_bus";
constexpr std::int16_t kAddressesTableId = 18;

struct Address {
    std::string cadr, nama, namc, hono, name, pstc;
};

Address addressOf(int i) {
    const std::string n = std::to_string(i);
    return {"A" + n, "Name of " + n, "Street " + n, std::to_string(i % 300), "City " + std::to_string(i % 977),
            std::to_string(10000 + i % 90000)};
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// An ERP store of `rows` addresses, made once per size.
std::string makeStore(const fs::path& dir, int rows) {
    const fs::path path = dir / ("erp_" + std::to_string(rows) + ".db");
    const auto store = erp::Store::create(path.string());
    store->addCompany(kBus, kCompany);
    const erp::Entity& entity = erp::EntityCatalog::instance().require("Addresses");
    erp::Store::Transaction transaction(*store);
    for (int i = 0; i < rows; ++i) {
        const Address a = addressOf(i);
        store->insertWithoutAudit(entity, kCompany,
                                  erp::Store::makeRecord(entity, {{"cadr", a.cadr}, {"nama", a.nama}, {"namc", a.namc},
                                                                  {"hono", a.hono}, {"name", a.name}, {"pstc", a.pstc},
                                                                  {"dist", 1.0}}));
    }
    transaction.commit();
    return path.string();
}

void useStore(const std::string& path) { ::setenv(erp::StoreLocation::EnvironmentVariable, path.c_str(), 1); }

// One job through the copy server's engine, as Fendrow runs it.
double copyJob(const std::string& connectionString, std::int16_t syncMethod, const fs::path& logs) {
    return benchsupport::copyJob({suite::suiteCopyEntries()}, connectionString, kAddressesTableId, syncMethod, logs,
                                 kBus);
}

// The raw unixODBC loop: prepared once, parameters bound once to fixed buffers,
// one transaction.
double rawOdbcLoop(const std::string& connectionString, int rows) {
    const benchsupport::RawOdbc raw(connectionString);
    const SQLHDBC hdbc = raw.handle();
    SQLHSTMT del, ins;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &del);
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &ins);
    SQLPrepare(del, reinterpret_cast<SQLCHAR*>(const_cast<char*>("DELETE FROM tccom130 WHERE cadr = ?")), SQL_NTS);
    SQLPrepare(ins,
               reinterpret_cast<SQLCHAR*>(const_cast<char*>(
                   "INSERT INTO tccom130 (cadr, nama, namc, hono, name, pstc, upd_flag) VALUES (?, ?, ?, ?, ?, ?, 0)")),
               SQL_NTS);
    char buffers[6][128];
    SQLLEN lengths[6];
    SQLBindParameter(del, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 100, 0, buffers[0], 128, &lengths[0]);
    for (int c = 0; c < 6; ++c)
        SQLBindParameter(ins, static_cast<SQLUSMALLINT>(c + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 100, 0,
                         buffers[c], 128, &lengths[c]);
    const auto put = [&](int c, const std::string& value) {
        value.copy(buffers[c], value.size());
        buffers[c][value.size()] = '\0';
        lengths[c] = static_cast<SQLLEN>(value.size());
    };
    const double elapsed = seconds([&] {
        SQLSetConnectAttr(hdbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
        for (int i = 0; i < rows; ++i) {
            const Address a = addressOf(i);
            put(0, a.cadr), put(1, a.nama), put(2, a.namc), put(3, a.hono), put(4, a.name), put(5, a.pstc);
            if (!SQL_SUCCEEDED(SQLExecute(del)) || !SQL_SUCCEEDED(SQLExecute(ins)))
                fail("raw loop");
        }
        SQLEndTran(SQL_HANDLE_DBC, hdbc, SQL_COMMIT);
    });
    SQLFreeHandle(SQL_HANDLE_STMT, del);
    SQLFreeHandle(SQL_HANDLE_STMT, ins);
    return elapsed;
}

// The same loop through libpq: two prepared statements, one transaction.
double libpqLoop(const std::string& conninfo, int rows) {
    PGconn* pg = PQconnectdb(conninfo.c_str());
    if (PQstatus(pg) != CONNECTION_OK)
        fail(std::string("libpq connect: ") + PQerrorMessage(pg));
    PQclear(PQprepare(pg, "del", "DELETE FROM tccom130 WHERE cadr = $1", 1, nullptr));
    PQclear(PQprepare(pg, "ins",
                      "INSERT INTO tccom130 (cadr, nama, namc, hono, name, pstc, upd_flag) VALUES ($1, $2, $3, $4, $5, $6, 0)",
                      6, nullptr));
    const double elapsed = seconds([&] {
        PQclear(PQexec(pg, "BEGIN"));
        for (int i = 0; i < rows; ++i) {
            const Address a = addressOf(i);
            const char* values[6] = {a.cadr.c_str(), a.nama.c_str(), a.namc.c_str(),
                                     a.hono.c_str(), a.name.c_str(), a.pstc.c_str()};
            PGresult* r = PQexecPrepared(pg, "del", 1, values, nullptr, nullptr, 0);
            PQclear(r);
            r = PQexecPrepared(pg, "ins", 6, values, nullptr, nullptr, 0);
            if (PQresultStatus(r) != PGRES_COMMAND_OK)
                fail(std::string("libpq insert: ") + PQerrorMessage(pg));
            PQclear(r);
        }
        PQclear(PQexec(pg, "COMMIT"));
    });
    PQfinish(pg);
    return elapsed;
}

// The ERP side alone: list every address and call the getters a fill calls.
double erpReading() {
    return seconds([] {
        const automation::ObjectPtr manager = automation::CreateObject("Addresses.AddressesManager");
        manager->call("Initialize", kBus);
        const automation::ObjectPtr list =
            manager->call("List", "", std::string(9, '\x7f'), 0.0, 99999.999).toObject();
        for (;;) {
            if (!list->call("hasMoreElements").toBool())
                break;
            const automation::ObjectPtr record = list->call("nextElement").toObject();
            for (const char* getter :
                 {"getAddressCode", "getName", "getAddress", "getHouseNumber", "getCity", "getZIPCodePostalCode"})
                record->call(getter);
        }
        manager->call("Close");
    });
}

// Best of three alternating runs of ours and the baseline.
void compare(const char* title, const std::function<double()>& ours, const std::function<double()>& raw, int rows) {
    ours();  // the table holds every row from here on, as in a steady state
    double bestOurs = 1e9, bestRaw = 1e9;
    for (int i = 0; i < 3; ++i) {
        bestRaw = std::min(bestRaw, raw());
        bestOurs = std::min(bestOurs, ours());
    }
    std::printf("%s, %d rows: copy %.2f s (%.0f rows/s), raw loop %.2f s (%.0f rows/s), ratio %.2f\n", title, rows,
                bestOurs, rows / bestOurs, bestRaw, rows / bestRaw, bestRaw / bestOurs);
}

// Fendrow as its own process for a full copy; returns its peak resident set in MiB.
double fendrowPeakMiB(const std::string& storePath, const std::string& connectionString, const fs::path& logs) {
    return static_cast<double>(benchsupport::fendrowPeakKiB(FENDROW_PATH, storePath, connectionString, logs,
                                                            kAddressesTableId, 1, kBus)) /
           1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argument(argc, argv, "--rows", 100000);
    const int big = argument(argc, argv, "--big", 1000000);
    const int small = argument(argc, argv, "--small", 10000);
    erp::registerMiddleware();
    const fs::path dir = fs::temp_directory_path() / ("copy_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path logs = dir / "log";
    fs::create_directories(logs);
    const std::string source = SYNC_SOURCE_DIR;

    std::printf("Making ERP stores of %d, %d and %d addresses...\n", small, rows, big);
    const std::string smallStore = makeStore(dir, small);
    const std::string store = makeStore(dir, rows);
    const std::string bigStore = makeStore(dir, big);

    // Full copy into SQLite against the raw unixODBC loop.
    const std::string sqlite = "Driver=SQLite3;Database=" + (dir / "local.db").string() + ";";
    createLocal(sqlite, source + "/sql/create_sqlite.sql");
    useStore(store);
    compare("SQLite full copy", [&] { return copyJob(sqlite, 1, logs); }, [&] { return rawOdbcLoop(sqlite, rows); },
            rows);
    std::printf("  of which reading the ERP alone: %.2f s\n", erpReading());

    // Into PostgreSQL against libpq, when the test environment runs a server.
    if (!env("SYNC_TEST_PG_DSN").empty()) {
        const std::string database = "copy_bench_" + std::to_string(getpid());
        const std::string server = "host=127.0.0.1 port=" + env("SYNC_TEST_PG_PORT") + " user=" +
                                   env("SYNC_TEST_PG_USER") + " password=" + env("SYNC_TEST_PG_PASSWORD");
        PGconn* admin = PQconnectdb((server + " dbname=postgres").c_str());
        PQclear(PQexec(admin, ("CREATE DATABASE " + database).c_str()));
        PQfinish(admin);
        const std::string odbc = "DSN=" + env("SYNC_TEST_PG_DSN") + ";Database=" + database + ";UID=" +
                                 env("SYNC_TEST_PG_USER") + ";PWD=" + env("SYNC_TEST_PG_PASSWORD") + ";";
        createLocal(odbc, source + "/sql/create_postgresql.sql");
        compare("PostgreSQL full copy", [&] { return copyJob(odbc, 1, logs); },
                [&] { return libpqLoop(server + " dbname=" + database, rows); }, rows);
    } else {
        std::printf("PostgreSQL: skipped (no SYNC_TEST_PG_DSN; run under scripts/test-env.sh)\n");
    }

    // Changed-only copy of 100 changes in the big table against its full copy.
    const std::string bigLocal = "Driver=SQLite3;Database=" + (dir / "big.db").string() + ";";
    createLocal(bigLocal, source + "/sql/create_sqlite.sql");
    useStore(bigStore);
    const double full = copyJob(bigLocal, 1, logs);
    {
        const auto erpStore = erp::Store::open(bigStore);
        const erp::Entity& entity = erp::EntityCatalog::instance().require("Addresses");
        for (int i = 0; i < 100; ++i) {
            const Address a = addressOf(i * (big / 100));
            erpStore->update(entity, kCompany,
                             erp::Store::makeRecord(entity, {{"cadr", a.cadr}, {"nama", "changed"}, {"dist", 1.0}}));
        }
    }
    const double changed = copyJob(bigLocal, 2, logs);
    std::printf("Changed-only copy of 100 changes in %d rows: %.3f s; full copy %.2f s; %.3f%% of the full copy\n",
                big, changed, full, 100.0 * changed / full);
    std::printf("  reading the ERP alone for %d rows: %.2f s\n", big, erpReading());

    // Peak memory of Fendrow as the table grows.
    for (const auto& [size, path] : {std::pair{small, smallStore}, std::pair{rows, store}, std::pair{big, bigStore}}) {
        const std::string local = "Driver=SQLite3;Database=" + (dir / ("rss_" + std::to_string(size) + ".db")).string() + ";";
        createLocal(local, source + "/sql/create_sqlite.sql");
        std::printf("Fendrow full copy of %d rows: peak RSS %.1f MiB\n", size, fendrowPeakMiB(path, local, logs));
    }
    fs::remove_all(dir);
    return 0;
}
