#include "copy_server/qel/QelExportRegister.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <random>

#include "common/automation/Error.h"
#include "common/db/Connection.h"
#include "common/db/SessionLock.h"
#include "common/db/TableOnDemand.h"
#include "common/db/Statement.h"
#include "copy_server/engine/StopRequest.h"

namespace qel {

using automation::Variant;

namespace {

constexpr const char* kCreate =
    "CREATE TABLE tsqelexports (comp INTEGER NOT NULL PRIMARY KEY, stamp VARCHAR(14) NOT NULL, "
    "mark VARCHAR(32) NOT NULL)";
constexpr const char* kPublishedPrefix = "p";

std::string firstText(db::Connection& connection, const std::string& sql) {
    db::Statement query(connection, sql, db::ResultSize::Small);
    query.execute();
    std::string text = query.fetch() && !query.value(0).isNull() ? query.value(0).toString() : "";
    query.closeCursor();
    return text;
}

}  // namespace

void QelExportRegister::prepare(db::Connection& connection) {
    db::createTableOnDemand(connection, "Qel export register", "tsqelexports", kCreate);
}

QelExportRegister::QelExportRegister(db::Connection& connection, std::int16_t company)
    : m_connection(connection), m_company(company) {}

QelExportRegister::~QelExportRegister() = default;

// A copy that holds the lock for long was stopped (or hangs): the others
// give up and say so rather than wait where nobody sees them.
void QelExportRegister::lock() {
    if (!m_lock)
        m_lock = std::make_unique<db::SessionLock>(m_connection, "Qel export " + std::to_string(m_company));
    const int bound = exportLockWaitSeconds();
    const auto latest = std::chrono::steady_clock::now() + std::chrono::seconds(bound);
    auto pause = std::chrono::milliseconds(2);
    while (!m_lock->tryLock()) {
        if (std::chrono::steady_clock::now() >= latest)
            automation::raise(kExportLockTimeout, "Save XML",
                              "Another copy of company " + std::to_string(m_company) +
                                  " has held the company's Qel export lock for more than " + std::to_string(bound) +
                                  " seconds (it may be stopped or hanging); this copy gave up and applied nothing "
                                  "of its own: run it again once that copy has ended, or end that copy");
        // A stop signal ends the wait as a failed copy, not after the bound.
        copyengine::stoprequest::raiseIfRequested();
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

int exportLockWaitSeconds() {
    const char* text = std::getenv(kExportLockWaitVariable);
    if (!text || !*text)
        return kDefaultExportLockWaitSeconds;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1 || value > 86400)
        automation::raise(kExportLockTimeout, "Save XML",
                          std::string(kExportLockWaitVariable) + " must be a whole number of seconds from 1 to "
                          "86400, not '" + text + "'; nothing is copied");
    return static_cast<int>(value);
}

void QelExportRegister::unlock() {
    if (m_lock)
        m_lock->unlock();
}

bool QelExportRegister::locked() const { return m_lock && m_lock->locked(); }

// Only a caller that skipped prepare() (a test of the export alone) makes
// the register here, under the export lock.
void QelExportRegister::ensureTable() {
    if (m_tableKnown)
        return;
    // A copy server that made it before its transaction (prepare) finds it here.
    if (!db::tableExists(m_connection, "tsqelexports"))
        m_connection.Execute(kCreate);
    m_tableKnown = true;
}

QelExportRegister::Last QelExportRegister::last() {
    ensureTable();
    db::Statement query(m_connection, "SELECT stamp, mark FROM tsqelexports WHERE comp = ?", db::ResultSize::Small);
    query.execute({Variant(static_cast<std::int32_t>(m_company))});
    Last last;
    if (query.fetch()) {
        last.stamp = query.value(0).isNull() ? "" : query.value(0).toString();
        last.mark = query.value(1).isNull() ? "" : query.value(1).toString();
    }
    if (last.mark.starts_with(kPublishedPrefix)) {
        last.mark.erase(0, 1);
        last.published = true;
    }
    query.closeCursor();
    return last;
}

void QelExportRegister::record(const std::string& stamp, const std::string& mark) {
    ensureTable();
    // The file is named once this commit returns: it must not be one the
    // server may still lose (synchronous_commit off for the database or role).
    if (m_connection.engine() == db::Engine::PostgreSQL)
        m_connection.makeCommitsDurable();
    const Variant company(static_cast<std::int32_t>(m_company));
    if (m_connection.Execute("UPDATE tsqelexports SET stamp = ?, mark = ? WHERE comp = ?",
                             {Variant(stamp), Variant(mark), company}) < 1)
        m_connection.Execute("INSERT INTO tsqelexports (comp, stamp, mark) VALUES (?, ?, ?)",
                             {company, Variant(stamp), Variant(mark)});
}

void QelExportRegister::published(const std::string& mark) {
    ensureTable();
    m_connection.Execute("UPDATE tsqelexports SET mark = ? WHERE comp = ? AND mark = ?",
                         {Variant(kPublishedPrefix + mark), Variant(static_cast<std::int32_t>(m_company)), Variant(mark)});
}

void QelExportRegister::advance(const std::string& stamp) {
    ensureTable();
    const Variant company(static_cast<std::int32_t>(m_company));
    if (m_connection.Execute("UPDATE tsqelexports SET stamp = ? WHERE comp = ? AND stamp < ?",
                             {Variant(stamp), company, Variant(stamp)}) > 0)
        return;
    if (last().stamp.empty())
        m_connection.Execute("INSERT INTO tsqelexports (comp, stamp, mark) VALUES (?, ?, ?)",
                             {company, Variant(stamp), Variant(std::string(kPublishedPrefix))});
}

DatabaseIdentity QelExportRegister::databaseIdentity() {
    DatabaseIdentity identity;
    if (m_connection.engine() == db::Engine::SQLite) {
        db::Statement list(m_connection, "PRAGMA database_list");
        list.execute();
        std::string file;
        while (list.fetch())
            if (list.value(1).toString() == "main" && !list.value(2).isNull())
                file = list.value(2).toString();
        list.closeCursor();
        std::error_code error;
        const std::filesystem::path canonical = std::filesystem::weakly_canonical(file, error);
        identity.engine = DatabaseIdentity::Engine::SQLite;
        identity.name = error ? file : canonical.string();
        // The file itself, however it is reached (a hard link, a bind mount).
        struct stat info {};
        if (::stat(file.c_str(), &info) == 0) {
            identity.device = static_cast<std::uint64_t>(info.st_dev);
            identity.inode = static_cast<std::uint64_t>(info.st_ino);
        }
        return identity;
    }
    if (m_connection.engine() == db::Engine::PostgreSQL) {
        identity.engine = DatabaseIdentity::Engine::PostgreSQL;
        identity.name = firstText(m_connection, "SELECT current_database()");
        // The job's database field selects a schema: each is a local database
        // of its own. It is the schema whose register the copy uses, not
        // current_schema(): a role's own empty schema ("$user") or another
        // one early in search_path must not make the same tables another database.
        ensureTable();
        identity.schema = firstText(m_connection,
                                    "SELECT n.nspname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                                    "ON n.oid = c.relnamespace WHERE c.oid = to_regclass('tsqelexports')");
        identity.port = firstText(m_connection, "SELECT current_setting('port')");
        // The cluster's own number tells two servers apart; an account may lack the right to read it.
        db::Savepoint probe(m_connection);
        try {
            const std::string system =
                firstText(m_connection, "SELECT CAST(system_identifier AS VARCHAR(24)) FROM pg_control_system()");
            probe.release();
            if (!system.empty())
                identity.system = system;
        } catch (...) {
        }
        return identity;
    }
    identity.name = m_connection.DefaultDatabase();
    return identity;
}

std::string QelExportRegister::newMark() {
    std::random_device source;
    const std::uint64_t value = (static_cast<std::uint64_t>(source()) << 32) ^ source();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace qel
