#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/automation/Variant.h"
#include "common/db/Connection.h"
#include "common/erp/Store.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabases.h"

namespace suitetest {

// What the engine reported for one table copy.
struct Outcome {
    bool complete = false;
    bool failed = false;
    std::int32_t inserted = 0, updated = 0, deleted = 0;
    std::string message;
};

inline constexpr std::int32_t kCompany = 100;
inline constexpr const char* kBus = "bus_demo";

// A query's rows as text, a vector of column texts a row.
using Rows = std::vector<std::vector<std::string>>;

// A local database made by the creation script and a simulated ERP store with
// one company, and copies run through the copy server's own engine and
// dispatcher (transaction, guard, logs) with the suite's entry table.
class SuiteFixture {
public:
    explicit SuiteFixture(testsupport::TestEngine engine = testsupport::TestEngine::SQLite);
    ~SuiteFixture();

    // Runs one job: table id 1..18, or 98 / 99 with `code` as the calendar or employee code.
    Outcome copy(const std::string& table, std::int16_t syncMethod);
    Outcome copyJob(std::int16_t tableId, std::int16_t syncMethod, const std::string& code = "");
    std::int16_t tableId(const std::string& table);

    // ERP side.
    const erp::Entity& entity(const std::string& name) const;
    void seed(const std::string& entity, const erp::FieldList& fields);  // without an audit row
    void erpInsert(const std::string& entity, const erp::FieldList& fields);
    void erpUpdate(const std::string& entity, const erp::FieldList& fields);  // keys + changed fields
    void erpRemove(const std::string& entity, const erp::FieldList& keys);
    erp::Store& store() { return *m_store; }

    // Local side: every row of a query as texts ("<null>" for Null).
    Rows rows(const std::string& sql, const automation::Args& params = {});
    std::string value(const std::string& sql, const automation::Args& params = {});
    db::Connection& local() { return m_local; }
    const std::string& connectionString() const { return m_connectionString; }
    const testsupport::TempDir& dir() const { return m_dir; }
    std::string logText(const std::string& table) const;
    void setFilterFlag(const std::string& table, std::int32_t mask);

private:
    testsupport::TempDir m_dir;
    std::string m_connectionString;
    db::Connection m_local;
    std::shared_ptr<erp::Store> m_store;
};

// The changes of one second can fall on either side of a window end; a test
// that needs the next change seen as a change of its own waits for the next second.
void nextSecond();

// Sleeps until the ERP's clock (UTC seconds) reads at least `utc`.
void waitForErpClock(std::int64_t utc);

// The audit margin of the copies this process runs or starts, while it lives.
class ScopedAuditMargin {
public:
    explicit ScopedAuditMargin(int seconds);
    ~ScopedAuditMargin();
    ScopedAuditMargin(const ScopedAuditMargin&) = delete;
    ScopedAuditMargin& operator=(const ScopedAuditMargin&) = delete;
    int seconds() const { return m_seconds; }
    void set(int seconds);
    // Raised, where needed, past an ERP write that stays open while a round of
    // copies runs, from `round`, the measured length of a like round before:
    // twice that and the write's own seconds, so that a loaded machine does
    // not make the write outlast the margin and the round run again. Returns
    // once the copies' last settled instant is settled under the raised margin
    // too, so that no window of the next copies ends before it.
    void outlast(std::chrono::steady_clock::duration round);

private:
    int m_seconds;
    std::optional<std::string> m_before;
};

// One ERP write that stays open while `whileOpen` runs: it begins, makes its
// changes through `change` with the stamp of its beginning, runs `whileOpen`
// once the ERP's clock is two seconds past that stamp, and commits. The audit margin must outlast the
// write, and how long `whileOpen` takes depends on the machine: a write that
// outlasted `margin` is rolled back (so no copy saw it) and made again with a
// margin chosen from its measured length. Returns once the margin has passed
// the committed stamps, with `margin` left at the one the write kept; false
// when no margin was long enough (only a hang gets there).
bool changeInAnOpenErpWrite(erp::Store& store, ScopedAuditMargin& margin,
                            const std::function<void(std::int64_t stamp)>& change,
                            const std::function<void()>& whileOpen);

// The command line of an unattended copy job of the fixture's database and log folder.
std::string unattendedJob(SuiteFixture& fixture, std::int16_t tableId, std::int16_t syncMethod);

// The copy server started on its own for one unattended job of the fixture's
// database (closed first, so the job is the only writer) and killed with
// SIGKILL once it writes rows in bulk (its SQLite journal has grown past
// 1 MiB, or its PostgreSQL COPY stream holds 10,000 rows), or after `delay`
// at the latest; false when the job had ended before. The fixture's connection
// is open again afterwards.
bool killedJob(SuiteFixture& fixture, const char* fendrow, std::int16_t tableId, std::int16_t syncMethod,
               std::chrono::milliseconds delay);

}  // namespace suitetest
