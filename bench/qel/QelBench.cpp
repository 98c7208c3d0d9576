// The Qel copy routine against raw loops over the same rows, measured in one
// run, the cost of the export, and the copy server's memory for it.
//   qel_bench [--rows N] [--changes N]
// Full copy of N problems (ERP reading included) into SQLite against a raw
// unixODBC loop doing the same work: mark the company's rows, delete and
// insert every row by its key, sweep the rows still marked. Changed-only copy
// of `changes` updates with export: the share the export adds to the copy,
// and Fendrow's peak memory above a copy without changes, against the size of
// the export file.
#include <sql.h>
#include <sqlext.h>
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
#include "common/db/Connection.h"
#include "common/db/Statement.h"
#include "common/erp/Entity.h"
#include "common/erp/Middleware.h"
#include "common/erp/Store.h"
#include "common/erp/StoreLocation.h"
#include "copy_server/AuditMargin.h"
#include "copy_server/qel/QelCopyEntries.h"
#include "copy_server/qel/QelExport.h"

namespace {

using automation::Variant;
using benchsupport::argument;
using benchsupport::fail;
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
void createLocal(const std::string& connectionString, const fs::path& web) {
    benchsupport::createLocal(connectionString, std::string(SYNC_SOURCE_DIR) + "/sql/create_sqlite.sql");
    db::Connection connection;
    connection.Open(connectionString);
    connection.Execute("INSERT INTO tsparameters (comp, webdirectory, masterdatadirectory) VALUES (?, ?, ?)",
                       {kCompany, web.string(), "/qel"});
}

double copyJob(const std::string& connectionString, std::int16_t syncMethod, const fs::path& logs) {
    return benchsupport::copyJob({qel::qelCopyEntries()}, connectionString, kProblemsTableId, syncMethod, logs, kBus);
}

// A searched UPDATE or DELETE that meets no row answers SQL_NO_DATA.
bool executed(SQLHSTMT statement) {
    const SQLRETURN result = SQLExecute(statement);
    return SQL_SUCCEEDED(result) || result == SQL_NO_DATA;
}

SQLHSTMT prepared(SQLHDBC hdbc, const char* sql) {
    SQLHSTMT statement;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &statement);
    if (!SQL_SUCCEEDED(SQLPrepare(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS)))
        fail(std::string("raw prepare: ") + sql);
    return statement;
}

// The raw unixODBC loop: statements prepared once, parameters bound once to
// fixed buffers, one transaction; the ERP's rows come from memory.
double rawOdbcLoop(const std::string& connectionString, int rows) {
    const benchsupport::RawOdbc raw(connectionString);
    const SQLHDBC hdbc = raw.handle();
    SQLHSTMT mark = prepared(hdbc, "UPDATE problems SET upd_flag = 1 WHERE comp = 100");
    SQLHSTMT del = prepared(hdbc, "DELETE FROM problems WHERE cprl = ?");
    SQLHSTMT ins = prepared(hdbc, "INSERT INTO problems (comp, cprl, dsca, cltp, rpyn, epyn, esyn, upd_flag) "
                                  "VALUES (100, ?, ?, ?, ?, ?, ?, 0)");
    SQLHSTMT sweep = prepared(hdbc, "DELETE FROM problems WHERE upd_flag = 1");
    char key[32], dsca[64];
    SQLLEN keyLength = 0, dscaLength = 0, intLength = 0;
    SQLINTEGER numbers[4];
    SQLBindParameter(del, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, key, sizeof key, &keyLength);
    SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, key, sizeof key, &keyLength);
    SQLBindParameter(ins, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, dsca, sizeof dsca, &dscaLength);
    for (int c = 0; c < 4; ++c)
        SQLBindParameter(ins, static_cast<SQLUSMALLINT>(c + 3), SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                         &numbers[c], 0, &intLength);
    const double elapsed = seconds([&] {
        SQLSetConnectAttr(hdbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
        if (!executed(mark))
            fail("raw mark");
        for (int i = 0; i < rows; ++i) {
            const Problem p = problemOf(i);
            keyLength = static_cast<SQLLEN>(p.cprl.copy(key, sizeof key - 1));
            dscaLength = static_cast<SQLLEN>(p.dsca.copy(dsca, sizeof dsca - 1));
            numbers[0] = p.cltp, numbers[1] = p.rpyn, numbers[2] = p.epyn, numbers[3] = p.esyn;
            if (!executed(del) || !executed(ins))
                fail("raw loop");
        }
        if (!executed(sweep))
            fail("raw sweep");
        SQLEndTran(SQL_HANDLE_DBC, hdbc, SQL_COMMIT);
    });
    for (SQLHSTMT statement : {mark, del, ins, sweep})
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return elapsed;
}

// The export's own work for the changed rows: each row's element text, its
// record element, the saved file.
double exportWork(const std::string& connectionString, const fs::path& web, const std::string& text) {
    db::Connection connection;
    connection.Open(connectionString);
    db::Statement rows(connection, "SELECT * FROM problems WHERE dsca LIKE ?");
    return seconds([&] {
        qel::QelExport xml(web.string(), "/qel", false, nullptr);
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
        xml.finish(false);
    });
}

std::uintmax_t newestExportSize(const fs::path& folder) {
    std::uintmax_t size = 0;
    fs::file_time_type newest = fs::file_time_type::min();
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".xml" && entry.last_write_time() >= newest) {
            newest = entry.last_write_time();
            size = entry.file_size();
        }
    return size;
}

void nextSecond() {
    const auto next = std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now() +
                                                              std::chrono::milliseconds(1));
    std::this_thread::sleep_until(next + std::chrono::milliseconds(20));
}

// Fendrow as its own process for one job of the table; its peak resident set in KiB.
long fendrowPeakKiB(const std::string& storePath, const std::string& connectionString, const fs::path& logs,
                    std::int16_t syncMethod) {
    return benchsupport::fendrowPeakKiB(FENDROW_PATH, storePath, connectionString, logs, kProblemsTableId, syncMethod,
                                        kBus);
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

    std::printf("Making an ERP store of %d problems...\n", rows);
    const std::string store = makeStore(dir, rows);
    ::setenv(erp::StoreLocation::EnvironmentVariable, store.c_str(), 1);
    const std::string sqlite = "Driver=SQLite3;Database=" + (dir / "local.db").string() + ";";
    createLocal(sqlite, web);

    // Full copy: best of three alternating runs, the table full from the first.
    copyJob(sqlite, 1, logs);
    double ours = 1e9, raw = 1e9;
    for (int i = 0; i < 3; ++i) {
        raw = std::min(raw, rawOdbcLoop(sqlite, rows));
        ours = std::min(ours, copyJob(sqlite, 1, logs));
    }
    std::printf("Qel full copy into SQLite, %d rows: copy %.2f s (%.0f rows/s), raw loop %.2f s (%.0f rows/s), "
                "ratio %.2f (target >= 0.80)\n",
                rows, ours, rows / ours, raw, rows / raw, raw / ours);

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
    if (!std::getenv("QEL_BENCH_KEEP"))
        fs::remove_all(dir);
    return 0;
}
