#include "common/db/NativePostgres.h"

#include <dlfcn.h>
#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "common/automation/Error.h"
#include "common/db/Connection.h"
#include "common/db/OdbcDiagnostics.h"
#include "common/db/Statement.h"

namespace db {

using automation::Args;
using automation::Variant;
using automation::VarType;

namespace {

thread_local PGconn* t_lastOpened = nullptr;
thread_local const std::string* t_sessionPassword = nullptr;

std::int32_t serverProcessOfConnection(Connection& connection) {
    Statement ask(connection, "SELECT pg_backend_pid()");
    ask.execute();
    const std::int32_t pid = ask.fetch() ? ask.value(0).toInt32() : 0;
    ask.closeCursor();
    return pid;
}

void appendEscaped(std::string& text, const std::string& value) {
    for (char c : value) {
        switch (c) {
        case '\\': text += "\\\\"; break;
        case '\t': text += "\\t"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        default: text += c;
        }
    }
}

// A value in COPY's text format, as the column's input routine reads it.
void appendField(std::string& text, const Variant& value) {
    if (value.isNull() || value.isEmpty())
        text += "\\N";
    else if (!appendParameterText(text, value))
        appendEscaped(text, value.textIf() ? *value.textIf() : value.toString());
}

bool hasCopyText(const Variant& value) {
    switch (value.type()) {
    case VarType::Empty:
    case VarType::Null:
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Double:
    case VarType::Decimal:
    case VarType::Date:
    case VarType::String: return true;
    default: return false;
    }
}

// The server's error of a failed step, or the session's when there is no result.
OdbcDiagnostic serverError(PGconn* session, const PGresult* result, const std::string& attempted) {
    OdbcDiagnostic diagnostic;
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    diagnostic.sqlState = state ? state : "HY000";
    diagnostic.source = "ODBC";
    const char* message = result ? PQresultErrorMessage(result) : PQerrorMessage(session);
    diagnostic.description = message && *message ? message : attempted + " failed";
    while (!diagnostic.description.empty() && diagnostic.description.back() == '\n')
        diagnostic.description.pop_back();
    return diagnostic;
}

// Takes `result` and raises the server's error unless it has the `expected` status.
void expectResult(PGconn* session, PGresult* result, ExecStatusType expected, const std::string& attempted) {
    if (PQresultStatus(result) == expected) {
        PQclear(result);
        return;
    }
    const OdbcDiagnostic error = serverError(session, result, attempted);
    PQclear(result);
    raiseDiagnostic({error}, attempted);
}

}  // namespace

bool appendParameterText(std::string& text, const Variant& value) {
    char number[32];
    switch (value.type()) {
    case VarType::Boolean: text += value.toBool() ? '1' : '0'; return true;
    case VarType::Integer:
    case VarType::Long: text.append(number, std::to_chars(number, number + sizeof number, value.toInt32()).ptr); return true;
    case VarType::Double:
        text.append(number,
                    std::to_chars(number, number + sizeof number, value.toDouble(), std::chars_format::general, 17).ptr);
        return true;
    case VarType::Decimal: text += value.toDecimal().toText(); return true;
    case VarType::Date: text += value.toDate().toText(); return true;
    default: return false;
    }
}

void watchSessionOpens() { t_lastOpened = nullptr; }

SessionPassword::SessionPassword(const std::string& password) { t_sessionPassword = &password; }

SessionPassword::~SessionPassword() { t_sessionPassword = nullptr; }

bool SessionPassword::reachesLibpq() {
    static const bool ours =
        dlsym(RTLD_DEFAULT, "PQconnectdbParams") == reinterpret_cast<void*>(&::PQconnectdbParams);
    return ours;
}

pg_conn* sessionOpenedOnThisThread() { return t_lastOpened; }

pg_conn* nativePostgresSession(Connection& connection) {
    if (!connection.isOpen() || connection.engine() != Engine::PostgreSQL)
        return nullptr;
    auto* session = static_cast<PGconn*>(connection.openedDriverSession());
    if (!session || PQstatus(session) != CONNECTION_OK)
        return nullptr;
    // Texts go as the program holds them, in UTF-8.
    if (std::strcmp(pg_encoding_to_char(PQclientEncoding(session)), "UTF8") != 0)
        return nullptr;
    if (PQbackendPID(session) != serverProcessOfConnection(connection))
        return nullptr;
    return session;
}

bool nativeSessionJoinsTransaction(const Connection& connection, pg_conn* session) {
    // The driver begins its transaction with its first statement after the
    // layer's BeginTrans; before that, work would commit on its own.
    return session && connection.inTransaction() && PQtransactionStatus(session) == PQTRANS_INTRANS;
}

NativeCopy::NativeCopy(Connection& connection, pg_conn* session, std::string table, std::vector<std::string> columns)
    : m_connection(connection), m_session(session), m_table(std::move(table)), m_columns(std::move(columns)) {}

NativeCopy::~NativeCopy() {
    try {
        finish();
    } catch (...) {
        // A failed end leaves the transaction aborted: its commit fails.
    }
}

bool NativeCopy::usable() const { return m_open || nativeSessionJoinsTransaction(m_connection, m_session); }

bool NativeCopy::accepts(const Args& values, std::size_t rows) const {
    return std::all_of(values.begin(), values.begin() + static_cast<long>(rows * m_columns.size()), hasCopyText);
}

void NativeCopy::start() {
    // One COPY at a time on a session: another one open on it ends first.
    m_connection.settleDriverSession();
    std::string sql = "COPY " + m_table + " (";
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        sql += (i ? ", " : "") + m_columns[i];
    sql += ") FROM STDIN";
    // Column names in the programs' [name] quoting are written as the engine quotes them.
    PGresult* started = PQexec(m_session, m_connection.dialect().rewrite(sql).c_str());
    if (PQresultStatus(started) != PGRES_COPY_IN)
        m_connection.noteSessionFailure();
    expectResult(m_session, started, PGRES_COPY_IN, "Copying rows into " + m_table);
    m_open = true;
    m_connection.settleBeforeDriverUse([this] { finish(); });
}

void NativeCopy::send(const Args& values, std::size_t rows) {
    const std::size_t width = m_columns.size();
    m_text.clear();
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < width; ++c) {
            if (c)
                m_text += '\t';
            appendField(m_text, values[r * width + c]);
        }
        m_text += '\n';
    }
    if (!m_open)
        start();
    if (PQputCopyData(m_session, m_text.data(), static_cast<int>(m_text.size())) != 1) {
        finish();  // raises what went wrong
        raiseDiagnostic({}, "Copying rows into " + m_table);
    }
}

void NativeCopy::finish() {
    if (!m_open)
        return;
    m_open = false;
    m_connection.settleBeforeDriverUse(nullptr);
    PQputCopyEnd(m_session, nullptr);
    // Every result is read, so that the session is idle for the driver's next
    // statement; the first failure is the one raised.
    PGresult* outcome = nullptr;
    while (PGresult* result = PQgetResult(m_session)) {
        if (!outcome || (PQresultStatus(outcome) == PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_COMMAND_OK))
            std::swap(outcome, result);
        PQclear(result);
    }
    if (PQresultStatus(outcome) != PGRES_COMMAND_OK)
        m_connection.noteSessionFailure();
    expectResult(m_session, outcome, PGRES_COMMAND_OK, "Copying rows into " + m_table);
}

}  // namespace db

// The PostgreSQL ODBC driver opens its session through libpq's
// PQconnectdbParams and keeps the handle to itself. The program provides
// that function in front of libpq's (the build exports it, so the driver
// loaded later binds to it) and notes the session each thread opens; the
// connect that follows takes it. A password the connection holds back from
// the driver joins the parameters here, in place of any the driver passes.
extern "C" PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values, int expandDbname) {
    using Connect = PGconn* (*)(const char* const*, const char* const*, int);
    static const auto libpqConnect = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "PQconnectdbParams"));
    PGconn* session = nullptr;
    if (const std::string* password = db::t_sessionPassword) {
        std::vector<const char*> names;
        std::vector<const char*> texts;
        for (std::size_t i = 0; keywords[i]; ++i) {
            if (std::strcmp(keywords[i], "password") == 0)
                continue;
            names.push_back(keywords[i]);
            texts.push_back(values[i]);
        }
        names.push_back("password");
        texts.push_back(password->c_str());
        names.push_back(nullptr);
        texts.push_back(nullptr);
        session = libpqConnect(names.data(), texts.data(), expandDbname);
    } else {
        session = libpqConnect(keywords, values, expandDbname);
    }
    db::t_lastOpened = session;
    return session;
}
