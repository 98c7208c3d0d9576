// Insert and update throughput of the database layer against raw loops over
// the same rows through the sqlite3 C API and through unixODBC directly.
//   db_bench [connection string] [rows]
// Without arguments it uses a fresh SQLite file through the SQLite3 driver.
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "common/automation/Error.h"
#include "common/db/Connection.h"
#include "common/db/ConnectionString.h"
#include "common/db/Recordset.h"

namespace {

using automation::Variant;
using Clock = std::chrono::steady_clock;

// Each scenario runs this many times and only its fastest run is reported.
constexpr int kRepeats = 5;
// The id primary key is what every update's WHERE clause looks rows up by.
const char* const kCreate =
    "CREATE TABLE bench_rows (id integer PRIMARY KEY, code varchar(20), qty integer, amount double precision, "
    "note varchar(60))";
const char* const kInsert = "INSERT INTO bench_rows (id, code, qty, amount, note) VALUES (?, ?, ?, ?, ?)";
// Parameter order is qty, note, id; UpdateParameters::bind and RawSqlite::update bind positions 1
// to 3 in exactly this order.
const char* const kUpdate = "UPDATE bench_rows SET qty = ?, note = ? WHERE id = ?";

// One row as every scenario writes it; fields follow the column order of kInsert.
struct Row {
    std::int32_t id;
    std::string code;
    std::int32_t qty;
    double amount;
    std::string note;
};

// Ids run from 1 to count, so the vector is in ascending id order, the same order the walking
// updates read the table in. Codes repeat every 977 rows. Row 1000, for example, gets code "C23",
// qty 0, amount 1250.0 and note "note of row 1000".
std::vector<Row> makeRows(int count) {
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        std::string code = "C";
        code += std::to_string(i % 977);
        std::string note = "note of row ";
        note += std::to_string(i);
        rows.push_back({i, std::move(code), i % 1000, i * 1.25, std::move(note)});
    }
    return rows;
}

// Every update writes this note, e.g. "changed 42" for id 42, so each updated row really changes.
std::string updatedNote(const Row& row) { return "changed " + std::to_string(row.id); }

// SQL_NO_DATA passes as success. Any other failure prints the first diagnostic record's message
// and ends the whole process with status 1.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
        return;
    SQLCHAR state[6], message[512];
    SQLINTEGER native;
    SQLSMALLINT length;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    std::fprintf(stderr, "%s failed: %s\n", what, message);
    std::exit(1);
}

// The raw unixODBC loops: prepared once, parameters bound once to fixed buffers.
class RawOdbc {
public:
    // The ODBC 3 version attribute is set on the environment before the connection handle is
    // allocated from it. The string is copied because SQLDriverConnect takes a writable buffer.
    explicit RawOdbc(const std::string& connectionString) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
        std::string text = connectionString;
        check(SQLDriverConnect(m_dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, m_dbc, "connect");
    }
    ~RawOdbc() {
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }

    // The five parameters are bound once to the locals below. Each row is then copied into those
    // buffers before SQLExecute, so the driver reads them by address and the locals must outlive
    // every execute.
    void insert(const std::vector<Row>& rows) {
        SQLHSTMT stmt = prepare(kInsert);
        SQLINTEGER id = 0, qty = 0;
        double amount = 0;
        char code[64], note[128];
        SQLLEN codeLength = 0, noteLength = 0;
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 0, nullptr);
        // The code and note buffers (64 and 128 bytes) must hold each row's text plus a
        // terminator; copyText writes without checking the size.
        SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, code, sizeof code, &codeLength);
        SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &qty, 0, nullptr);
        SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &amount, 0, nullptr);
        SQLBindParameter(stmt, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, note, sizeof note, &noteLength);
        inTransaction([&] {
            for (const Row& row : rows) {
                id = row.id;
                qty = row.qty;
                amount = row.amount;
                codeLength = copyText(code, row.code);
                noteLength = copyText(note, row.note);
                check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "insert");
            }
        });
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    // qty is written as row.qty + 1 so that each update changes the stored value.
    void update(const std::vector<Row>& rows) {
        SQLHSTMT stmt = prepare(kUpdate);
        UpdateParameters update;
        update.bind(stmt);
        inTransaction([&] {
            for (const Row& row : rows) {
                update.id = row.id;
                update.qty = row.qty + 1;
                update.noteLength = copyText(update.note, updatedNote(row));
                check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "update");
            }
        });
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    // The recordset's walk done by hand: read every column of each row from a
    // cursor and update the row by its key on a second statement.
    void walkUpdate(const std::vector<Row>& rows) {
        // ORDER BY id makes the n-th fetched row match rows[n], whose qty and note the update
        // writes.
        SQLHSTMT select = prepare("SELECT id, code, qty, amount, note FROM bench_rows ORDER BY id");
        SQLHSTMT stmt = prepare(kUpdate);
        UpdateParameters update;
        update.bind(stmt);
        inTransaction([&] {
            check(SQLExecute(select), SQL_HANDLE_STMT, select, "select");
            for (const Row& row : rows) {
                // Exactly one fetch per element of rows, so the table is expected to hold at least
                // as many rows as the vector.
                check(SQLFetch(select), SQL_HANDLE_STMT, select, "fetch");
                SQLINTEGER readId = 0, readQty = 0;
                double readAmount = 0;
                char readCode[64], readNote[128];
                // All five columns are read, as a recordset walk reads them, but only readId is
                // used; the shared indicator is not inspected.
                SQLLEN indicator = 0;
                SQLGetData(select, 1, SQL_C_SLONG, &readId, 0, &indicator);
                SQLGetData(select, 2, SQL_C_CHAR, readCode, sizeof readCode, &indicator);
                SQLGetData(select, 3, SQL_C_SLONG, &readQty, 0, &indicator);
                SQLGetData(select, 4, SQL_C_DOUBLE, &readAmount, 0, &indicator);
                SQLGetData(select, 5, SQL_C_CHAR, readNote, sizeof readNote, &indicator);
                update.id = readId;
                update.qty = row.qty + 1;
                update.noteLength = copyText(update.note, updatedNote(row));
                check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "update");
            }
            // The cursor is closed inside the transaction, before the commit runs.
            SQLFreeStmt(select, SQL_CLOSE);
        });
        SQLFreeHandle(SQL_HANDLE_STMT, select);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

private:
    // The update statement's fixed parameter buffers, bound once.
    struct UpdateParameters {
        // The update statement reads these fields by address after bind, so one instance must stay
        // in place for every execute of that statement.
        SQLINTEGER id = 0, qty = 0;
        char note[128];
        SQLLEN noteLength = 0;
        void bind(SQLHSTMT stmt) {
            SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &qty, 0, nullptr);
            SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, note, sizeof note, &noteLength);
            SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 0, nullptr);
        }
    };

    // Copies the text and a terminator into buffer and returns the byte count for the bound length
    // indicator. The caller must supply room for size() + 1 bytes.
    static SQLLEN copyText(char* buffer, const std::string& text) {
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = '\0';
        return static_cast<SQLLEN>(text.size());
    }
    // A statement handle is allocated on the connection and prepared once. Callers free it with
    // SQLFreeHandle when their loop ends.
    SQLHSTMT prepare(const char* sql) {
        SQLHSTMT stmt;
        SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt);
        check(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS), SQL_HANDLE_STMT, stmt,
              "prepare");
        return stmt;
    }
    // Turning autocommit off opens a manual transaction for work. SQLEndTran commits it, and
    // autocommit is turned back on so later statements on the connection commit one by one again.
    void inTransaction(const std::function<void()>& work) {
        SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
        work();
        check(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT), SQL_HANDLE_DBC, m_dbc, "commit");
        SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    }

    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
};

// The same loops straight on the sqlite3 C API.
class RawSqlite {
public:
    // Opens the same file the layer writes and switches it to WAL journal mode.
    explicit RawSqlite(const std::string& file) {
        sqlite3_open(file.c_str(), &m_db);
        sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    }
    ~RawSqlite() { sqlite3_close(m_db); }

    void insert(const std::vector<Row>& rows) {
        sqlite3_stmt* stmt = prepare(kInsert);
        inTransaction([&] {
            for (const Row& row : rows) {
                sqlite3_bind_int(stmt, 1, row.id);
                // SQLITE_TRANSIENT makes sqlite3 take its own copy of the text before the bind
                // returns.
                sqlite3_bind_text(stmt, 2, row.code.c_str(), static_cast<int>(row.code.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int(stmt, 3, row.qty);
                sqlite3_bind_double(stmt, 4, row.amount);
                sqlite3_bind_text(stmt, 5, row.note.c_str(), static_cast<int>(row.note.size()), SQLITE_TRANSIENT);
                step(stmt);
            }
        });
        sqlite3_finalize(stmt);
    }

    void update(const std::vector<Row>& rows) {
        sqlite3_stmt* stmt = prepare(kUpdate);
        inTransaction([&] {
            for (const Row& row : rows) {
                const std::string note = updatedNote(row);
                sqlite3_bind_int(stmt, 1, row.qty + 1);
                sqlite3_bind_text(stmt, 2, note.c_str(), static_cast<int>(note.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int(stmt, 3, row.id);
                step(stmt);
            }
        });
        sqlite3_finalize(stmt);
    }

private:
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "sqlite3 prepare failed: %s\n", sqlite3_errmsg(m_db));
            std::exit(1);
        }
        return stmt;
    }
    // Any result other than SQLITE_DONE ends the process. The reset lets the same prepared
    // statement be bound and stepped again for the next row.
    void step(sqlite3_stmt* stmt) {
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            std::fprintf(stderr, "sqlite3 step failed: %s\n", sqlite3_errmsg(m_db));
            std::exit(1);
        }
        sqlite3_reset(stmt);
    }
    // All rows of a scenario go into one explicit transaction, as in the ODBC loops.
    void inTransaction(const std::function<void()>& work) {
        sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
        work();
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    }

    sqlite3* m_db = nullptr;
};

// The layer: Execute with bound parameters, and the recordset's AddNew/Update.
void layerExecuteInsert(db::Connection& connection, const std::vector<Row>& rows) {
    // The layer's insert path: one Execute per row with its five values in kInsert's order, all
    // inside one db::Transaction committed at the end.
    db::Transaction transaction(connection);
    for (const Row& row : rows)
        connection.Execute(kInsert, {row.id, row.code, row.qty, row.amount, row.note});
    transaction.commit();
}

void layerExecuteUpdate(db::Connection& connection, const std::vector<Row>& rows) {
    db::Transaction transaction(connection);
    for (const Row& row : rows)
        connection.Execute(kUpdate, {row.qty + 1, updatedNote(row), row.id});
    transaction.commit();
}

void layerRecordsetInsert(db::Connection& connection, const std::vector<Row>& rows) {
    db::Transaction transaction(connection);
    db::Recordset recordset(connection);
    // The WHERE 1 = 0 query gives a recordset that carries the table's columns but holds no rows,
    // so it serves only for AddNew.
    recordset.Open("SELECT * FROM bench_rows WHERE 1 = 0");
    for (const Row& row : rows) {
        recordset.AddNew();
        recordset.setValue("id", row.id);
        recordset.setValue("code", row.code);
        recordset.setValue("qty", row.qty);
        recordset.setValue("amount", row.amount);
        recordset.setValue("note", row.note);
    }
    // Update is called once, after the last AddNew, rather than once per row.
    recordset.Update();
    recordset.Close();
    transaction.commit();
}

void layerRecordsetUpdate(db::Connection& connection, const std::vector<Row>& rows) {
    db::Transaction transaction(connection);
    db::Recordset recordset(connection);
    // The ORDER BY id keeps the recordset's current row in step with rows[n], as in the ODBC walk.
    recordset.Open("SELECT * FROM bench_rows ORDER BY id");
    for (const Row& row : rows) {
        recordset.setValue("qty", row.qty + 1);
        recordset.setValue("note", updatedNote(row));
        recordset.MoveNext();  // writes the row it leaves
    }
    recordset.Close();
    transaction.commit();
}

// Process CPU time: SQLite runs inside this process, so this leaves out the
// waits for other programs on a busy machine. A server engine works in its
// own process, so there the wall clock counts.
double nowSeconds(bool cpuTime) {
    // Wall time comes from steady_clock, which no clock adjustment moves backwards.
    if (!cpuTime)
        return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    timespec now{};
    // CLOCK_PROCESS_CPUTIME_ID counts CPU time of every thread of this process, converted here to
    // seconds.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Scenario {
    const char* name;
    std::function<void()> reset;  // a fresh table, filled when the run updates
    std::function<void()> run;
    // Starts high so that the first measured run always replaces it.
    double best = 1e100;
};

// Round-robin over the scenarios, so that a load peak of the machine hits them alike; best run counts.
void measure(std::vector<Scenario>& scenarios, bool cpuTime) {
    for (int i = 0; i < kRepeats; ++i) {
        for (Scenario& scenario : scenarios) {
            // The reset runs before the start time is taken, so refilling a table never counts
            // toward a run.
            scenario.reset();
            const double start = nowSeconds(cpuTime);
            scenario.run();
            scenario.best = std::min(scenario.best, nowSeconds(cpuTime) - start);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A folder per process id keeps concurrent runs from sharing the default database file.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("db_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string defaultFile = (dir / "bench.db").string();
    const std::string connectionString = argc > 1 ? argv[1] : "Driver=SQLite3;Database=" + defaultFile + ";";
    // The default is 50000 rows. atoi gives 0 for text that is not a number.
    const int count = argc > 2 ? std::atoi(argv[2]) : 50000;
    const std::vector<Row> rows = makeRows(count);

    try {
        db::Connection layer;
        layer.Open(connectionString);
        // The raw loop gets the same driver options the layer chose.
        std::string rawConnectionString = connectionString;
        // The three options are applied one after another through withDefault to the raw
        // connection string only.
        for (const auto& [key, value] : {std::pair{"StepAPI", "1"}, {"UseDeclareFetch", "1"}, {"Fetch", "1000"}})
            rawConnectionString = db::ConnectionString::withDefault(rawConnectionString, key, value);
        // The ODBC loops use a connection of their own, separate from the layer's.
        RawOdbc raw(rawConnectionString);
        const auto recreate = [&] {
            layer.Execute("DROP TABLE IF EXISTS bench_rows");
            layer.Execute(kCreate);
        };
        // Update scenarios start from a freshly created table filled through the layer's Execute
        // insert.
        const auto recreateFilled = [&] {
            recreate();
            layerExecuteInsert(layer, rows);
        };
        // A database file is known only when the layer's engine is SQLite, and it is read from the
        // connection string's Database key. Otherwise the sqlite3 scenarios are not added.
        const std::optional<std::string> sqliteFile =
            layer.engine() == db::Engine::SQLite ? db::ConnectionString::value(connectionString, "Database")
                                                 : std::nullopt;

        // Insert scenarios start from an empty table and update scenarios from a filled one.
        std::vector<Scenario> results = {
            {"insert raw-odbc", recreate, [&] { raw.insert(rows); }},
            {"insert layer Execute", recreate, [&] { layerExecuteInsert(layer, rows); }},
            {"insert layer AddNew", recreate, [&] { layerRecordsetInsert(layer, rows); }},
            {"update raw-odbc", recreateFilled, [&] { raw.update(rows); }},
            {"update raw-odbc walk", recreateFilled, [&] { raw.walkUpdate(rows); }},
            {"update layer Execute", recreateFilled, [&] { layerExecuteUpdate(layer, rows); }},
            {"update layer Recordset", recreateFilled, [&] { layerRecordsetUpdate(layer, rows); }},
        };
        std::unique_ptr<RawSqlite> sqlite;
        if (sqliteFile) {
            sqlite = std::make_unique<RawSqlite>(*sqliteFile);
            results.push_back({"insert sqlite3", recreate, [&] { sqlite->insert(rows); }});
            results.push_back({"update sqlite3", recreateFilled, [&] { sqlite->update(rows); }});
        }
        // CPU time is used only for SQLite; other engines are timed by the wall clock, as
        // nowSeconds explains.
        const bool cpuTime = layer.engine() == db::Engine::SQLite;
        measure(results, cpuTime);
        std::printf("%d rows, best of %d, %s time\n", count, kRepeats, cpuTime ? "process CPU" : "wall");
        for (const Scenario& result : results)
            std::printf("  %-24s %8.3f s  %10.0f rows/s\n", result.name, result.best, count / result.best);
        // Returns 0.0 for a scenario that was not run, such as "insert sqlite3" on another engine.
        const auto seconds = [&](const char* name) {
            for (const Scenario& result : results) {
                if (std::string(result.name) == name)
                    return result.best;
            }
            return 0.0;
        };
        // Ratios of throughput: above 1 the layer is faster.
        const struct {
            const char* label;
            const char* layer;
            const char* raw;
        } ratios[] = {
            {"insert Execute layer/raw-odbc", "insert layer Execute", "insert raw-odbc"},
            {"insert AddNew  layer/raw-odbc", "insert layer AddNew", "insert raw-odbc"},
            {"update Execute layer/raw-odbc", "update layer Execute", "update raw-odbc"},
            {"update Recordset layer/raw-odbc walk", "update layer Recordset", "update raw-odbc walk"},
            {"insert Execute layer/sqlite3", "insert layer Execute", "insert sqlite3"},
            {"insert AddNew  layer/sqlite3", "insert layer AddNew", "insert sqlite3"},
            {"update Execute layer/sqlite3", "update layer Execute", "update sqlite3"},
            {"update Recordset layer/sqlite3", "update layer Recordset", "update sqlite3"},
        };
        for (const auto& ratio : ratios) {
            // A ratio whose raw scenario was not run gets 0 here and is skipped.
            if (seconds(ratio.raw) > 0)
                std::printf("  %-38s %5.2fx\n", ratio.label, seconds(ratio.raw) / seconds(ratio.layer));
        }
        // The table is dropped through the layer's connection, after all scenarios and ratios are
        // done.
        layer.Execute("DROP TABLE IF EXISTS bench_rows");
    } catch (const automation::Error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        std::filesystem::remove_all(dir);
        return 1;
    }
    std::filesystem::remove_all(dir);
    return 0;
}
