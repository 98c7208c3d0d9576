/*
 * Runs the copy server's data-copy engine in tests, against a fresh local database and a simulated
 * ERP store in a temporary folder. SuiteFixture builds both, exports the store's path through an
 * environment variable and loads table names into the engine's global declarations. In-process
 * copies go through clsDataCopy, whose events a Listener gathers into an Outcome. Free helpers
 * handle timing: ScopedAuditMargin sets and restores the audit-margin variable,
 * changeInAnOpenErpWrite holds an ERP transaction open around a round of copies, and killedJob
 * runs the copy server as its own process and kills it mid-write. The fendrow globals are reset at
 * construction and destruction, so two live fixtures would share them.
 */
#include "tests/suite/SuiteFixture.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "common/db/SqlScript.h"
#include "common/db/Statement.h"
#include "common/erp/Entity.h"
#include "common/erp/Middleware.h"
#include "common/erp/StoreLocation.h"
#include "common/jobs/DataCopyCommandLine.h"
#include "copy_server/AuditMargin.h"
#include "copy_server/IDataCopyEvents.h"
#include "copy_server/clsDataCopy.h"
#include "copy_server/modDeclarations.h"
#include "copy_server/suite/SuiteCopyEntries.h"

namespace suitetest {

using automation::Variant;

namespace {

// Records engine callbacks into one Outcome; an already-in-progress report sets only the message,
// so complete and failed both stay false.
class Listener : public fendrow::IDataCopyEvents {
public:
    Outcome outcome;
    void DataCopyStarted(const Variant&, const Variant&) override {}
    void DataCopyError(const Variant&, const Variant&, const Variant&, const Variant& message) override {
        outcome.failed = true;
        outcome.message = message.toString();
    }
    void DataCopyComplete(const Variant&, const Variant&, const Variant& i, const Variant& u,
                          const Variant& d) override {
        outcome.complete = true;
        outcome.inserted = i.toInt32();
        outcome.updated = u.toInt32();
        outcome.deleted = d.toInt32();
    }
    void DataCopyAlreadyInProgress(const Variant&, const Variant&) override { outcome.message = "in progress"; }
    void DataCopydone() override {}
};

// Null and Empty values both become "<null>", so tests compare rows as plain text.
std::string text(const Variant& v) { return v.isNull() || v.isEmpty() ? "<null>" : v.toString(); }

}  // namespace

// Example: at 12.3456 s, adding 1 ms gives 12.3466, ceil gives 13.000, and the sleep ends at
// 13.020; at exactly 12.000 the added millisecond still moves the target to 13, never to now.
void nextSecond() {
    const auto now = std::chrono::system_clock::now();
    const auto next = std::chrono::ceil<std::chrono::seconds>(now + std::chrono::milliseconds(1));
    std::this_thread::sleep_until(next + std::chrono::milliseconds(20));
}

// Polls the ERP's own clock every 20 ms, so it returns within about 20 ms of that clock reaching
// utc, whatever the system clock reads.
void waitForErpClock(std::int64_t utc) {
    while (erp::Store::nowUtc() < utc)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Keeps any earlier value so the destructor can put it back; setenv's last argument 1 overwrites
// the current value.
ScopedAuditMargin::ScopedAuditMargin(int seconds) : m_seconds(seconds) {
    if (const char* before = std::getenv(fendrow::kAuditMarginVariable))
        m_before = before;
    ::setenv(fendrow::kAuditMarginVariable, std::to_string(seconds).c_str(), 1);
}

void ScopedAuditMargin::set(int seconds) {
    m_seconds = seconds;
    ::setenv(fendrow::kAuditMarginVariable, std::to_string(seconds).c_str(), 1);
}

// Example: a round of 3.2 s rounds up to 4, so needed = 2*4+4 = 12; a margin already 12 or more
// returns at once, while one of 5 is raised and the call waits until the ERP clock is 7 s past the
// moment of raising.
void ScopedAuditMargin::outlast(std::chrono::steady_clock::duration round) {
    // changeInAnOpenErpWrite keeps the write open two seconds before its round.
    const auto needed = static_cast<int>(2 * std::chrono::ceil<std::chrono::seconds>(round).count() + 4);
    if (needed <= m_seconds)
        return;
    const int before = m_seconds;
    const std::int64_t raisedAt = erp::Store::nowUtc();
    std::cout << "the copies took " << std::chrono::ceil<std::chrono::seconds>(round).count()
              << " s: the audit margin raised from " << before << " s to " << needed << " s\n";
    set(needed);
    waitForErpClock(raisedAt + (needed - before));
}

// Removes the variable when it was unset before construction.
ScopedAuditMargin::~ScopedAuditMargin() {
    if (m_before)
        ::setenv(fendrow::kAuditMarginVariable, m_before->c_str(), 1);
    else
        ::unsetenv(fendrow::kAuditMarginVariable);
}

// Example: with a margin of 5, a write stamped 100 whose whileOpen ends at 108 has length 8, is
// not committed, and is tried again with a margin of 18; at most four attempts are made.
bool changeInAnOpenErpWrite(erp::Store& store, ScopedAuditMargin& margin,
                            const std::function<void(std::int64_t stamp)>& change,
                            const std::function<void()>& whileOpen) {
    constexpr int kAttempts = 4;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        std::int64_t stamp = 0;
        std::int64_t length = 0;
        {
            // The transaction's scope ends before any waiting, and commit is called only when the
            // write stayed shorter than the margin.
            erp::Store::Transaction write(store);
            stamp = erp::Store::nowUtc();
            change(stamp);
            waitForErpClock(stamp + 2);
            whileOpen();
            // A copy passes over the stamps once its clock, less the margin, reaches them.
            length = erp::Store::nowUtc() - stamp;
            if (length < margin.seconds())
                write.commit();
        }
        // Waits until the margin plus one second has passed the stamp, so a copy's clock less the
        // margin has gone past the committed stamps.
        if (length < margin.seconds()) {
            waitForErpClock(stamp + margin.seconds() + 1);
            return true;
        }
        std::cout << "the ERP write stayed open " << length << " s, past the audit margin of " << margin.seconds()
                  << " s: made again with a margin of " << 2 * length + 2 << " s\n";
        margin.set(static_cast<int>(2 * length + 2));
    }
    // A nonfatal gtest failure, so the calling test goes on and sees false.
    ADD_FAILURE() << "the ERP write outlasted every audit margin up to " << margin.seconds() << " s";
    return false;
}

// The job writes its logs into the fixture's folder and runs unattended.
std::string unattendedJob(SuiteFixture& fixture, std::int16_t tableId, std::int16_t syncMethod) {
    jobs::DataCopyCommandLine job;
    job.ConnString = fixture.connectionString();
    job.TableID = tableId;
    job.SyncMethod = syncMethod;
    job.LogDirectory = fixture.dir().path().string();
    job.BusComponent = kBus;
    job.Unattended = true;
    return job.build();
}

// The local connection is closed before the fork, and the child execs fendrow with the whole
// command line as one argument, exiting with 127 if execl returns.
bool killedJob(SuiteFixture& fixture, const char* fendrow, std::int16_t tableId, std::int16_t syncMethod,
               std::chrono::milliseconds delay) {
    const std::string commandLine = unattendedJob(fixture, tableId, syncMethod);
    fixture.local().Close();
    const pid_t child = fork();
    if (child == 0) {
        execl(fendrow, fendrow, commandLine.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // A fast copy can end within any fixed delay, and a slow one may not have
    // begun writing: the job is killed as soon as it shows it writing.
    const std::string journal = fixture.dir().file("suite.db").string() + "-wal";
    std::optional<db::Connection> server;
    // With no suite.db file the database is taken to be PostgreSQL, and a separate connection
    // reads COPY progress from pg_stat_progress_copy.
    if (!std::filesystem::exists(fixture.dir().file("suite.db"))) {
        server.emplace();
        server->Open(fixture.connectionString());
    }
    const auto writing = [&] {
        if (!server) {
            std::error_code ignored;
            return std::filesystem::file_size(journal, ignored) >= (std::uintmax_t{1} << 20);
        }
        const auto copied = server->prepare("SELECT COALESCE(MAX(tuples_processed), 0) FROM pg_stat_progress_copy");
        copied->execute();
        return copied->fetch() && copied->value(0).toDouble() >= 10000;
    };
    const auto latest = std::chrono::steady_clock::now() + delay;
    // WNOWAIT reports an exit without reaping the child, and si_pid stays 0 while it runs, so
    // waitpid below can still collect its status.
    const auto running = [child] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    // Stops at the first of: bulk writing seen, delay passed, or child ended.
    while (!writing() && std::chrono::steady_clock::now() < latest && running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The kill is sent even when the child already ended; a child that exited on its own is not
    // WIFSIGNALED, so the call returns false.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    fixture.local().Open(fixture.connectionString());
    return WIFSIGNALED(status);
}

// Order: middleware, fresh database and its creation script for the engine, ERP store erp.db with
// one company, then the location variable so a separately started copy server finds the same
// store.
SuiteFixture::SuiteFixture(testsupport::TestEngine engine) {
    erp::registerMiddleware();
    m_connectionString = testsupport::freshDatabase(engine, m_dir, "suite");
    m_local.Open(m_connectionString);
    db::runSqlScript(m_local, std::string(SYNC_SOURCE_DIR) +
                                  (engine == testsupport::TestEngine::SQLite ? "/sql/create_sqlite.sql"
                                                                             : "/sql/create_postgresql.sql"));
    const std::string storePath = m_dir.file("erp.db").string();
    m_store = erp::Store::create(storePath);
    m_store->addCompany(kBus, kCompany);
    ::setenv(erp::StoreLocation::EnvironmentVariable, storePath.c_str(), 1);

    fendrow::resetDeclarations();
    // Each tableid indexes g_Tables directly.
    for (const auto& row : rows("SELECT tableid, tablename FROM tstables"))
        fendrow::g_Tables[static_cast<std::size_t>(std::stoi(row[0]))].TableName = row[1];
}

SuiteFixture::~SuiteFixture() {
    m_local.Close();
    fendrow::resetDeclarations();
}

std::int16_t SuiteFixture::tableId(const std::string& table) {
    return static_cast<std::int16_t>(std::stoi(value("SELECT tableid FROM tstables WHERE tablename = ?", {table})));
}

Outcome SuiteFixture::copy(const std::string& table, std::int16_t syncMethod) {
    return copyJob(tableId(table), syncMethod);
}

// Only ids 98 and 99 set the global codes; the value stays set for later jobs until
// resetDeclarations.
Outcome SuiteFixture::copyJob(std::int16_t tableId, std::int16_t syncMethod, const std::string& code) {
    if (tableId == 98)
        fendrow::g_CalendarCode = code;
    if (tableId == 99)
        fendrow::g_EmployeeCode = code;
    // The engine's clock (time()) may trail the ERP's stamp of a change made a
    // moment before by a few milliseconds; a test's changes belong in this window.
    if (syncMethod == 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    // The outcome is read as soon as StartDataCopy returns, so only events delivered before then
    // are counted.
    Listener listener;
    fendrow::clsDataCopy engine(fendrow::CopyEntryTables{suite::suiteCopyEntries()});
    engine.setListener(&listener);
    engine.StartDataCopy(m_connectionString, "", tableId, syncMethod, m_dir.path().string(), kBus,
                         Variant(std::int16_t{1}));
    return listener.outcome;
}

const erp::Entity& SuiteFixture::entity(const std::string& name) const {
    return erp::EntityCatalog::instance().require(name);
}

void SuiteFixture::seed(const std::string& name, const erp::FieldList& fields) {
    m_store->insertWithoutAudit(entity(name), kCompany, erp::Store::makeRecord(entity(name), fields));
}

void SuiteFixture::erpInsert(const std::string& name, const erp::FieldList& fields) {
    m_store->insert(entity(name), kCompany, erp::Store::makeRecord(entity(name), fields));
}

// Fetches the stored record by the keys in fields and overwrites only the named fields; a missing
// record makes value() throw std::bad_optional_access.
void SuiteFixture::erpUpdate(const std::string& name, const erp::FieldList& fields) {
    const erp::Entity& e = entity(name);
    const erp::Values changes = erp::Store::makeRecord(e, fields);
    erp::Values record = m_store->find(e, kCompany, erp::Store::keysOf(e, changes)).value();
    for (const auto& [code, v] : fields)
        record[static_cast<std::size_t>(e.fieldByCode(code))] = changes[static_cast<std::size_t>(e.fieldByCode(code))];
    m_store->update(e, kCompany, record);
}

void SuiteFixture::erpRemove(const std::string& name, const erp::FieldList& keys) {
    const erp::Entity& e = entity(name);
    m_store->remove(e, kCompany, erp::Store::keysOf(e, erp::Store::makeRecord(e, keys)));
}

// Every value passes through text, and the cursor is closed after the last fetch.
Rows SuiteFixture::rows(const std::string& sql, const automation::Args& params) {
    db::Statement query(m_local, sql);
    query.execute(params);
    std::vector<std::vector<std::string>> result;
    while (query.fetch()) {
        std::vector<std::string> row;
        for (std::size_t i = 0; i < query.columnCount(); ++i)
            row.push_back(text(query.value(i)));
        result.push_back(std::move(row));
    }
    query.closeCursor();
    return result;
}

std::string SuiteFixture::value(const std::string& sql, const automation::Args& params) {
    const auto all = rows(sql, params);
    return all.empty() ? "<none>" : all.front().front();
}

// A missing log file leaves the stream empty, so the result is an empty string.
std::string SuiteFixture::logText(const std::string& table) const {
    std::ifstream in(m_dir.file(table + ".log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Both mask and table are bound as parameters of the update.
void SuiteFixture::setFilterFlag(const std::string& table, std::int32_t mask) {
    m_local.Execute("UPDATE tstables SET filterflag = ? WHERE tablename = ?", {mask, table});
}

}  // namespace suitetest
