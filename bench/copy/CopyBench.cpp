// Throughput of the service-suite copies against the engines' own limits,
// measured in one run, and the copy server's peak memory.
//   copy_bench [--rows N] [--big N] [--small N]
// Full copies of N and `big` service orders (tssoc200, 32 columns, ERP reading
// included) into SQLite against a limit loop that reads the same ERP rows with
// the sqlite3 C API on a thread of its own, converts them and writes them with
// one prepared sqlite3 insert in one transaction; into PostgreSQL (when the
// test environment of scripts/test-env.sh is set) against the same read with
// a libpq COPY write. A changed-only copy of 100 changes in the table of `big`
// rows against that table's full copy on both engines, both timed as Fendrow
// processes from start to exit; Fendrow's peak RSS for small, N and big rows.
// The same full copies of N and `big` rows of the Qel problems table, whose
// limit loops delete the company's rows and write the listed ones as above.
// Every line names the write path the copy took. `--big 0` leaves the big
// table out.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "common/automation/Variant.h"
#include "common/db/BulkInsert.h"
#include "common/db/Connection.h"
#include "common/db/SqlScript.h"
#include "common/db/Statement.h"
#include "common/erp/DemoData.h"
#include "common/erp/Entity.h"
#include "common/erp/Middleware.h"
#include "common/erp/Store.h"
#include "common/erp/StoreLocation.h"
#include "copy_server/AuditMargin.h"
#include "copy_server/clsDataCopy.h"
#include "copy_server/modDeclarations.h"
#include "copy_server/qel/QelCopyEntries.h"
#include "copy_server/qel/QelMember.h"
#include "copy_server/suite/SuiteCopyEntries.h"
#include "copy_server/suite/SuiteMembers.h"

namespace {

using benchsupport::argument;
using benchsupport::createLocal;
using benchsupport::env;
using benchsupport::fail;
using benchsupport::makePgDatabase;
using benchsupport::PgDatabase;
using benchsupport::seconds;
namespace fs = std::filesystem;
using automation::DateTime;
using automation::Variant;

constexpr std::int32_t kCompany = 100;
constexpr const char* kBus = "bench_bus";
constexpr std::int16_t kOrdersTableId = 11;
constexpr const char* kOrders = "tssoc200";

const erp::Entity& ordersEntity() { return erp::EntityCatalog::instance().require("ServiceOrders"); }

std::string orderNumber(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "O%08d", i);
    return text;
}

// An ERP store of `rows` service orders with the demo data's values (texts
// with quotes and non-ASCII letters, empty dates), made once per size.
std::string makeStore(const fs::path& dir, int rows) {
    const fs::path path = dir / ("erp_" + std::to_string(rows) + ".db");
    const auto store = erp::Store::create(path.string());
    store->addCompany(kBus, kCompany);
    const erp::Entity& entity = ordersEntity();
    const int orno = entity.fieldByCode("orno");
    erp::DemoData demo(17);
    erp::Store::Transaction transaction(*store);
    for (int i = 0; i < rows; ++i) {
        erp::Values record = demo.randomRecord(entity);
        record[static_cast<std::size_t>(orno)] = Variant(orderNumber(i));
        store->insertWithoutAudit(entity, kCompany, record);
    }
    transaction.commit();
    return path.string();
}

void useStore(const std::string& path) { ::setenv(erp::StoreLocation::EnvironmentVariable, path.c_str(), 1); }

// One job of the orders table through the copy server's engine.
double copyJob(const std::string& connectionString, std::int16_t syncMethod, const fs::path& logs) {
    return benchsupport::copyJob(fendrow::CopyEntryTables{suite::suiteCopyEntries()}, connectionString, kOrdersTableId,
                                 syncMethod, logs, kBus);
}

// ------------------------------------------------------------ the limit loops

// What a limit loop copies: the member's columns from its ERP entity into
// the local table, then constant columns. The rows it replaces go first in
// one delete: the whole table, or those of `condition` (a Qel table's
// company); nothing else ends as the copy does (other companies' rows of a
// listed key), so the loop is a bound the copy cannot reach.
struct LimitTable {
    const erp::Entity& entity;
    const copyengine::CopyMember& member;
    std::vector<std::pair<std::string, std::string>> constants;  // column and SQL literal
    std::string condition = "";  // e.g. " WHERE comp = 100"
};

// One local column of the limit loops: where it is in the ERP store's row and
// how it converts, as the member's fill does it.
struct LimitColumn {
    std::string name;
    std::string erpCode;
    copyengine::Conv conv;
    erp::FieldType type;
};

LimitTable ordersLimit() { return {ordersEntity(), suite::suiteMember(kOrders), {{"upd_flag", "0"}}}; }

std::vector<LimitColumn> limitColumns(const LimitTable& table) {
    std::vector<LimitColumn> columns;
    for (const copyengine::Column& column : table.member.columns) {
        const erp::FieldDescriptor& field = table.entity.field(table.entity.fieldByGetter(column.getter));
        columns.push_back({column.name, std::string(field.code), column.conv, field.type});
    }
    return columns;
}

std::string columnList(const LimitTable& table) {
    std::string names;
    for (const copyengine::Column& column : table.member.columns)
        names += (names.empty() ? "" : ", ") + column.name;
    for (const auto& [name, value] : table.constants)
        names += ", " + name;
    return names;
}

// One converted value: Null, an integer, a double or a text.
struct LimitValue {
    enum Kind { Null, Integer, Real, Text } kind = Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;
};

// Reads the ERP store's records with the sqlite3 C API, in the listing's key
// order, converts each row and hands it to `write`.
void readLimitRows(const std::string& storePath, const LimitTable& table, const std::vector<LimitColumn>& columns,
                   const std::function<void(const std::vector<LimitValue>&)>& write) {
    sqlite3* store = nullptr;
    if (sqlite3_open_v2(storePath.c_str(), &store, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        fail("open the ERP store");
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += (i ? ", \"" : "\"") + columns[i].erpCode + "\"";
    sql += " FROM \"" + table.entity.tableName() + "\" WHERE company = ?1 ORDER BY ";
    for (std::size_t i = 0; i < table.entity.keyFields().size(); ++i)
        sql += (i ? ", \"" : "\"") + std::string(table.entity.field(table.entity.keyFields()[i]).code) + "\"";
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(store, sql.c_str(), -1, &query, nullptr) != SQLITE_OK)
        fail(std::string("read the ERP store: ") + sqlite3_errmsg(store));
    sqlite3_bind_int(query, 1, kCompany);
    const std::int64_t firstNonEmptyDate = DateTime::fromParts(1900, 2, 1).seconds();
    std::vector<LimitValue> row(columns.size());
    while (sqlite3_step(query) == SQLITE_ROW) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            LimitValue& value = row[i];
            const int c = static_cast<int>(i);
            switch (columns[i].type) {
            case erp::FieldType::JavaDate: {
                const std::int64_t local = sqlite3_column_int64(query, c);
                value.kind = local < firstNonEmptyDate ? LimitValue::Null : LimitValue::Text;
                if (value.kind == LimitValue::Text)
                    value.text = DateTime::fromSeconds(local).toText();
                break;
            }
            case erp::FieldType::YesNo:
            case erp::FieldType::Int16:
            case erp::FieldType::Int32:
                value.kind = LimitValue::Integer;
                value.integer = sqlite3_column_int64(query, c);
                if (columns[i].conv == copyengine::Conv::YesNo)
                    value.integer = value.integer == 1 ? 1 : 0;
                break;
            case erp::FieldType::Double:
                value.kind = LimitValue::Real;
                value.real = sqlite3_column_double(query, c);
                break;
            default:
                value.kind = LimitValue::Text;
                value.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(query, c)),
                                  static_cast<std::size_t>(sqlite3_column_bytes(query, c)));
            }
        }
        write(row);
    }
    sqlite3_finalize(query);
    sqlite3_close(store);
}

// The same read on a thread of its own, as the copy reads the ERP: rows go
// to `write` on this thread a batch at a time, a few batches ahead at most.
void readLimitRowsOnThread(const std::string& storePath, const LimitTable& table,
                           const std::vector<LimitColumn>& columns,
                           const std::function<void(const std::vector<LimitValue>&)>& write) {
    using Batch = std::vector<std::vector<LimitValue>>;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Batch> batches;
    bool finished = false;
    std::thread reader([&] {
        Batch batch;
        const auto hand = [&] {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return batches.size() < 4; });
            batches.push_back(std::move(batch));
            changed.notify_all();
            batch.clear();
        };
        readLimitRows(storePath, table, columns, [&](const std::vector<LimitValue>& row) {
            batch.push_back(row);
            if (batch.size() == 256)
                hand();
        });
        hand();
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
    });
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !batches.empty() || finished; });
            if (batches.empty())
                break;
            batch = std::move(batches.front());
            batches.pop_front();
            changed.notify_all();
        }
        for (const std::vector<LimitValue>& row : batch)
            write(row);
    }
    reader.join();
}

void sqliteExec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(sql + ": " + sqlite3_errmsg(db));
}

void bindLimitValue(sqlite3_stmt* statement, int p, const LimitValue& value) {
    switch (value.kind) {
    case LimitValue::Null: sqlite3_bind_null(statement, p); break;
    case LimitValue::Integer: sqlite3_bind_int64(statement, p, value.integer); break;
    case LimitValue::Real: sqlite3_bind_double(statement, p, value.real); break;
    case LimitValue::Text:
        sqlite3_bind_text(statement, p, value.text.data(), static_cast<int>(value.text.size()), SQLITE_STATIC);
    }
}

sqlite3_stmt* sqlitePrepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        fail(sql + ": " + sqlite3_errmsg(db));
    return statement;
}

void sqliteStep(sqlite3* db, sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE)
        fail(std::string("limit loop: ") + sqlite3_errmsg(db));
    sqlite3_reset(statement);
}

// SQLite's limit: the read above on a thread of its own, one transaction
// that first deletes the rows replaced, one prepared sqlite3 insert.
double sqliteLimitLoop(const std::string& storePath, const std::string& localPath, const LimitTable& table) {
    const std::vector<LimitColumn> columns = limitColumns(table);
    const std::string& name = table.member.dispatchName;
    return seconds([&] {
        sqlite3* local = nullptr;
        if (sqlite3_open(localPath.c_str(), &local) != SQLITE_OK)
            fail("open the local database");
        sqlite3_busy_timeout(local, 30000);
        std::string marks;
        for (std::size_t i = 0; i < columns.size(); ++i)
            marks += i ? ", ?" : "?";
        for (const auto& [column, value] : table.constants)
            marks += ", " + value;
        sqlite3_stmt* insert = sqlitePrepare(local, "INSERT INTO " + name + " (" + columnList(table) + ") VALUES (" +
                                                        marks + ")");
        sqliteExec(local, "BEGIN IMMEDIATE");
        sqliteExec(local, "DELETE FROM " + name + table.condition);
        readLimitRowsOnThread(storePath, table, columns, [&](const std::vector<LimitValue>& row) {
            for (std::size_t i = 0; i < row.size(); ++i)
                bindLimitValue(insert, static_cast<int>(i) + 1, row[i]);
            sqliteStep(local, insert);
        });
        sqliteExec(local, "COMMIT");
        sqlite3_finalize(insert);
        sqlite3_close(local);
    });
}

std::string sqliteLimitText(const LimitTable& table) {
    return "limit loop: ERP read by the sqlite3 API on its own thread; one transaction: DELETE FROM " +
           table.member.dispatchName + table.condition + ", one prepared sqlite3 INSERT per row";
}

// A value in COPY's text form.
void appendCopyValue(std::string& line, const LimitValue& value) {
    char number[32];
    switch (value.kind) {
    case LimitValue::Null: line += "\\N"; return;
    case LimitValue::Integer:
        line.append(number, std::to_chars(number, number + sizeof number, value.integer).ptr);
        return;
    case LimitValue::Real:
        line.append(number, std::to_chars(number, number + sizeof number, value.real).ptr);
        return;
    case LimitValue::Text:
        for (char c : value.text) {
            switch (c) {
            case '\\': line += "\\\\"; break;
            case '\t': line += "\\t"; break;
            case '\n': line += "\\n"; break;
            case '\r': line += "\\r"; break;
            default: line += c;
            }
        }
    }
}

PGresult* pgCheck(PGconn* pg, PGresult* result, const char* what) {
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN)
        fail(std::string(what) + ": " + PQerrorMessage(pg));
    return result;
}

void pgExec(PGconn* pg, const std::string& sql) { PQclear(pgCheck(pg, PQexec(pg, sql.c_str()), sql.c_str())); }

// PostgreSQL's limit: the same read, one transaction that first deletes the
// rows replaced, then one libpq COPY of the rows.
double copyLimitLoop(const std::string& storePath, const std::string& conninfo, const LimitTable& table) {
    const std::vector<LimitColumn> columns = limitColumns(table);
    const std::string& name = table.member.dispatchName;
    PGconn* pg = PQconnectdb(conninfo.c_str());
    if (PQstatus(pg) != CONNECTION_OK)
        fail(std::string("libpq connect: ") + PQerrorMessage(pg));
    const double elapsed = seconds([&] {
        pgExec(pg, "BEGIN");
        pgExec(pg, "DELETE FROM " + name + table.condition);
        PQclear(pgCheck(pg, PQexec(pg, ("COPY " + name + " (" + columnList(table) + ") FROM STDIN").c_str()),
                        "COPY"));
        std::string constants;
        for (const auto& [column, value] : table.constants)
            constants += '\t' + value;
        std::string chunk;
        readLimitRows(storePath, table, columns, [&](const std::vector<LimitValue>& row) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (i)
                    chunk += '\t';
                appendCopyValue(chunk, row[i]);
            }
            chunk += constants + '\n';
            if (chunk.size() >= 65536) {
                if (PQputCopyData(pg, chunk.data(), static_cast<int>(chunk.size())) != 1)
                    fail(std::string("COPY data: ") + PQerrorMessage(pg));
                chunk.clear();
            }
        });
        if (PQputCopyData(pg, chunk.data(), static_cast<int>(chunk.size())) != 1 || PQputCopyEnd(pg, nullptr) != 1)
            fail(std::string("COPY end: ") + PQerrorMessage(pg));
        PQclear(pgCheck(pg, PQgetResult(pg), "COPY result"));
        pgExec(pg, "COMMIT");
    });
    PQfinish(pg);
    return elapsed;
}

std::string copyLimitText(const LimitTable& table) {
    return "limit loop: ERP read by the sqlite3 API; one libpq transaction: DELETE FROM " + table.member.dispatchName +
           table.condition + ", one COPY " + table.member.dispatchName + " FROM STDIN of every row";
}

// ------------------------------------------------------------- measurements

struct Spread {
    double best = 1e9, worst = 0;
    void add(double value) {
        best = std::min(best, value);
        worst = std::max(worst, value);
    }
};

// Alternating runs of ours and the limit loop after one warm-up copy (the
// table holds every row from then on, as in a steady state); the ratio is
// limit time over copy time, best against best, and its range over the runs.
// The copy's write path is read from the bulk insert's tally of its last run.
double compare(const char* title, const std::function<double()>& ours, const std::function<double()>& limit,
               const std::string& limitText, int rows, int runs, double target) {
    ours();
    Spread copy, loop, ratio;
    std::string path;
    for (int i = 0; i < runs; ++i) {
        const double l = limit();
        const db::BulkRowsByPath before = db::bulkRowsByPath();
        const double o = ours();
        path = db::describeBulkPaths(before, db::bulkRowsByPath());
        loop.add(l);
        copy.add(o);
        ratio.add(l / o);
    }
    std::printf("%s, %d rows: copy %.2f s (%.0f rows/s, worst %.2f s), limit loop %.2f s (%.0f rows/s, worst %.2f s)\n"
                "  ratio %.2f (runs %.2f..%.2f; target >= %.2f) %s\n  copy's write path: %s\n  %s\n",
                title, rows, copy.best, rows / copy.best, copy.worst, loop.best, rows / loop.best, loop.worst,
                loop.best / copy.best, ratio.best, ratio.worst, target, loop.best / copy.best >= target ? "ok" : "MISSED",
                path.c_str(), limitText.c_str());
    std::fflush(stdout);
    return copy.best;
}

// 100 orders changed in the ERP (the first order of each hundredth), each in a
// status every mask of the benchmark keeps.
void changeHundredOrders(const std::string& storePath, int rows, int round) {
    const auto store = erp::Store::open(storePath);
    const erp::Entity& entity = ordersEntity();
    for (int i = 0; i < 100; ++i)
        store->update(entity.name(), kCompany,
                      {{"orno", orderNumber(i * (rows / 100))},
                       {"stna", "changed " + std::to_string(round)},
                       {"osta", std::int32_t{5}}});
}

// The statistics refresh a full copy ends with, timed on its own.
void reportStatistics(const std::string& connectionString) {
    db::Connection connection;
    connection.Open(connectionString);
    const double elapsed =
        seconds([&] { connection.Execute(std::string("UPDATE STATISTICS ") + kOrders); });
    std::printf("  of which the statistics refresh after the copy: about %.2f s\n", elapsed);
    std::fflush(stdout);
}

// A job of the orders table as a Fendrow process, timed from its start to its exit.
double fendrowJob(const std::string& storePath, const std::string& connectionString, std::int16_t syncMethod,
                  const fs::path& logs) {
    return benchsupport::runFendrow(FENDROW_PATH, storePath, connectionString, logs, kOrdersTableId, syncMethod, kBus)
        .seconds;
}

// A full copy, then three rounds of 100 changes each followed by a
// changed-only copy, all as Fendrow processes timed from start to exit, as a
// user runs them; the best changed-only copy against the full copy, and the worst.
void measureChanged(const char* engine, const std::string& storePath, const std::string& connectionString, int rows,
                    const fs::path& logs) {
    const double full = fendrowJob(storePath, connectionString, 1, logs);
    Spread changed;
    for (int round = 0; round < 3; ++round) {
        changeHundredOrders(storePath, rows, round);
        changed.add(fendrowJob(storePath, connectionString, 2, logs));
    }
    const double share = 100.0 * changed.best / full;
    std::printf("%s changed-only copy of 100 changes in %d rows, Fendrow from start to exit: %.3f s (worst %.3f s); "
                "full copy the same way %.2f s; %.3f%% of the full copy (worst %.3f%%; target <= 0.5%%) %s\n",
                engine, rows, changed.best, changed.worst, full, share, 100.0 * changed.worst / full,
                share <= 0.5 ? "ok" : "MISSED");
    std::fflush(stdout);
}

// Full copies of one size on both engines, then (for the big size) a
// changed-only copy of 100 changes against the full copy.
void measureSize(const fs::path& dir, const fs::path& logs, const std::string& storePath, int rows, int runs,
                 bool changedToo) {
    const std::string source = SYNC_SOURCE_DIR;
    useStore(storePath);
    const std::string localPath = (dir / ("local_" + std::to_string(rows) + ".db")).string();
    const std::string sqlite = "Driver=SQLite3;Database=" + localPath + ";";
    createLocal(sqlite, source + "/sql/create_sqlite.sql");
    compare("SQLite full copy", [&] { return copyJob(sqlite, 1, logs); },
            [&] { return sqliteLimitLoop(storePath, localPath, ordersLimit()); }, sqliteLimitText(ordersLimit()), rows,
            runs, 0.6);
    reportStatistics(sqlite);
    if (changedToo)
        measureChanged("SQLite", storePath, sqlite, rows, logs);
    if (env("SYNC_TEST_PG_DSN").empty()) {
        std::printf("PostgreSQL: skipped (no SYNC_TEST_PG_DSN; run under scripts/test-env.sh)\n");
        return;
    }
    const PgDatabase pg = makePgDatabase("copy_bench_" + std::to_string(rows));
    createLocal(pg.odbc, source + "/sql/create_postgresql.sql");
    compare("PostgreSQL full copy", [&] { return copyJob(pg.odbc, 1, logs); },
            [&] { return copyLimitLoop(storePath, pg.conninfo, ordersLimit()); }, copyLimitText(ordersLimit()), rows,
            runs, 0.5);
    reportStatistics(pg.odbc);
    if (changedToo)
        measureChanged("PostgreSQL", storePath, pg.odbc, rows, logs);
}

// ------------------------------------------------------------ one Qel table

constexpr std::int16_t kProblemsTableId = 20;
constexpr const char* kProblems = "Zt7qQELtsclmProblems";

// An ERP store of `rows` Qel problems with the demo data's values.
std::string makeProblemStore(const fs::path& dir, int rows) {
    const fs::path path = dir / ("erp_problems_" + std::to_string(rows) + ".db");
    const auto store = erp::Store::create(path.string());
    store->addCompany(kBus, kCompany);
    const erp::Entity& entity = erp::EntityCatalog::instance().require(kProblems);
    const int key = entity.fieldByCode("cprl");
    erp::DemoData demo(19);
    erp::Store::Transaction transaction(*store);
    for (int i = 0; i < rows; ++i) {
        erp::Values record = demo.randomRecord(entity);
        char code[16];
        std::snprintf(code, sizeof code, "P%08d", i);
        record[static_cast<std::size_t>(key)] = Variant(std::string(code));
        store->insertWithoutAudit(entity, kCompany, record);
    }
    transaction.commit();
    return path.string();
}

// The local database of a Qel copy: the creation script and the export folders.
void createQelLocal(const std::string& connectionString, const std::string& script, const fs::path& web) {
    createLocal(connectionString, script);
    db::Connection connection;
    connection.Open(connectionString);
    connection.Execute("INSERT INTO tsparameters (comp, webdirectory, masterdatadirectory) VALUES (?, ?, ?)",
                       {kCompany, web.string(), web.string()});
}

// Full copies of the Qel problems on both engines against the limit loops,
// which delete the company's rows and write the listed ones.
void measureQel(const fs::path& dir, const fs::path& logs, int rows, int runs) {
    const std::string source = SYNC_SOURCE_DIR;
    const std::string storePath = makeProblemStore(dir, rows);
    useStore(storePath);
    const fs::path web = dir / "web";
    fs::create_directories(web);
    const LimitTable table{erp::EntityCatalog::instance().require(kProblems), qel::findQelMember("problems")->copy,
                           {{"comp", std::to_string(kCompany)}, {"upd_flag", "0"}},
                           " WHERE comp = " + std::to_string(kCompany)};
    const auto job = [&](const std::string& connectionString) {
        return benchsupport::copyJob({qel::qelCopyEntries()}, connectionString, kProblemsTableId, 1, logs, kBus);
    };
    const std::string localPath = (dir / ("qel_" + std::to_string(rows) + ".db")).string();
    const std::string sqlite = "Driver=SQLite3;Database=" + localPath + ";";
    createQelLocal(sqlite, source + "/sql/create_sqlite.sql", web);
    compare("SQLite Qel full copy (problems)", [&] { return job(sqlite); },
            [&] { return sqliteLimitLoop(storePath, localPath, table); }, sqliteLimitText(table), rows, runs, 0.6);
    if (env("SYNC_TEST_PG_DSN").empty())
        return;
    const PgDatabase pg = makePgDatabase("copy_bench_qel_" + std::to_string(rows));
    createQelLocal(pg.odbc, source + "/sql/create_postgresql.sql", web);
    compare("PostgreSQL Qel full copy (problems)", [&] { return job(pg.odbc); },
            [&] { return copyLimitLoop(storePath, pg.conninfo, table); }, copyLimitText(table), rows, runs, 0.6);
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argument(argc, argv, "--rows", 100000);
    const int big = argument(argc, argv, "--big", 1000000);
    const int small = argument(argc, argv, "--small", 10000);
    // The changes are made by this process and committed before each copy:
    // the copies read them at once instead of an audit margin later.
    ::setenv(fendrow::kAuditMarginVariable, "0", 1);
    erp::registerMiddleware();
    const fs::path dir = fs::temp_directory_path() / ("copy_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path logs = dir / "log";
    fs::create_directories(logs);
    const std::string source = SYNC_SOURCE_DIR;

    std::printf("Making ERP stores of %d, %d and %d service orders...\n", small, rows, big);
    std::fflush(stdout);
    const std::string smallStore = makeStore(dir, small);
    const std::string store = makeStore(dir, rows);
    const std::string bigStore = big > 0 ? makeStore(dir, big) : "";

    measureSize(dir, logs, store, rows, 3, big <= 0);
    measureQel(dir, logs, rows, 3);
    if (big > 0) {
        measureSize(dir, logs, bigStore, big, 1, true);
        measureQel(dir, logs, big, 1);
    }

    // Peak memory of Fendrow as the table grows.
    std::vector<std::pair<int, std::string>> sizes{{small, smallStore}, {rows, store}};
    if (big > 0)
        sizes.emplace_back(big, bigStore);
    for (const auto& [size, path] : sizes) {
        const std::string local = "Driver=SQLite3;Database=" + (dir / ("rss_" + std::to_string(size) + ".db")).string() + ";";
        createLocal(local, source + "/sql/create_sqlite.sql");
        const long kib = benchsupport::fendrowPeakKiB(FENDROW_PATH, path, local, logs, kOrdersTableId, 1, kBus);
        std::printf("Fendrow full copy of %d rows: peak RSS %.1f MiB\n", size, static_cast<double>(kib) / 1024.0);
    }
    fs::remove_all(dir);
    return 0;
}
