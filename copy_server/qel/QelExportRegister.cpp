#include "copy_server/qel/QelExportRegister.h"

#include <cstdio>
#include <random>

#include "common/db/Connection.h"
#include "common/db/SessionLock.h"
#include "common/db/Statement.h"

namespace qel {

using automation::Variant;

namespace {

constexpr const char* kCreate =
    "CREATE TABLE tsqelexports (comp INTEGER NOT NULL PRIMARY KEY, stamp VARCHAR(14) NOT NULL, "
    "mark VARCHAR(32) NOT NULL)";

}  // namespace

QelExportRegister::QelExportRegister(db::Connection& connection, std::int16_t company)
    : m_connection(connection), m_company(company) {}

QelExportRegister::~QelExportRegister() = default;

void QelExportRegister::lock() {
    if (!m_lock)
        m_lock = std::make_unique<db::SessionLock>(m_connection, "Qel export " + std::to_string(m_company));
    m_lock->lock();
}

void QelExportRegister::unlock() {
    if (m_lock)
        m_lock->unlock();
}

bool QelExportRegister::locked() const { return m_lock && m_lock->locked(); }

// A database made before the register existed gets it on first use, under
// the export lock, so two copies never both make it.
void QelExportRegister::ensureTable() {
    if (m_tableKnown)
        return;
    {
        db::Savepoint probe(m_connection);
        try {
            db::Statement query(m_connection, "SELECT count(*) FROM tsqelexports", db::ResultSize::Small);
            query.execute();
            query.fetch();
            query.closeCursor();
            probe.release();
            m_tableKnown = true;
            return;
        } catch (...) {
        }
    }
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
    query.closeCursor();
    return last;
}

void QelExportRegister::record(const std::string& stamp, const std::string& mark) {
    ensureTable();
    const Variant company(static_cast<std::int32_t>(m_company));
    if (m_connection.Execute("UPDATE tsqelexports SET stamp = ?, mark = ? WHERE comp = ?",
                             {Variant(stamp), Variant(mark), company}) < 1)
        m_connection.Execute("INSERT INTO tsqelexports (comp, stamp, mark) VALUES (?, ?, ?)",
                             {company, Variant(stamp), Variant(mark)});
}

std::string QelExportRegister::newMark() {
    std::random_device source;
    const std::uint64_t value = (static_cast<std::uint64_t>(source()) << 32) ^ source();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace qel
