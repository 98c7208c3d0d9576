#pragma once

#include <string>
#include <vector>

#include "common/automation/Variant.h"

struct pg_conn;

namespace db {

class Connection;

// The libpq session the PostgreSQL ODBC driver opened for this connection,
// or nullptr where it cannot be had or is not plainly this connection's (its
// server process must be the one the connection talks to). Checked anew on
// each call; the caller keeps it for one run of work.
pg_conn* nativePostgresSession(Connection& connection);

// Whether work on `session` now belongs to the connection's open
// transaction: the driver has begun it and nothing is left unfinished.
bool nativeSessionJoinsTransaction(const Connection& connection, pg_conn* session);

// A truth value, number or date as the text the ODBC driver sends it in
// (a double with its 17 digits, a date in ISO form), which the server reads
// as it reads that parameter. False for texts, Nulls and other kinds.
bool appendParameterText(std::string& text, const automation::Variant& value);

// For the connection only: forgets the sessions this thread saw open, and
// after a connect returns the last one opened since (nullptr when none).
void watchSessionOpens();
pg_conn* sessionOpenedOnThisThread();

// While it lives, the libpq sessions this thread opens take `password` (kept
// by the caller) in place of any the driver passes. The PostgreSQL ODBC driver
// connects through libpq in this process, so the password need not pass
// through the driver's connection string, which its Debug log writes whole.
class SessionPassword {
public:
    explicit SessionPassword(const std::string& password);
    ~SessionPassword();
    SessionPassword(const SessionPassword&) = delete;
    SessionPassword& operator=(const SessionPassword&) = delete;
    // Whether the sessions the driver opens take it: the program exports
    // its own PQconnectdbParams in front of libpq's.
    static bool reachesLibpq();
};

// Rows into one table by COPY on the driver's own session, inside its open
// transaction: the rows' texts stream to the server while the next ones are
// made. The COPY stays open from batch to batch and ends on finish(), or by
// itself before the driver next uses the connection.
class NativeCopy {
public:
    NativeCopy(Connection& connection, pg_conn* session, std::string table, std::vector<std::string> columns);
    ~NativeCopy();
    NativeCopy(const NativeCopy&) = delete;
    NativeCopy& operator=(const NativeCopy&) = delete;

    // Whether rows sent now belong to the connection's open transaction.
    bool usable() const;
    // Whether every value of the batch (`rows` rows of `columns.size()`
    // values) is of a kind COPY's text carries as the ODBC path sends it.
    // False leaves the batch to the other paths.
    bool accepts(const automation::Args& values, std::size_t rows) const;
    void send(const automation::Args& values, std::size_t rows);
    // Ends the COPY; raises the server's error, after which the transaction
    // is aborted as after any failed statement of a copy.
    void finish();

private:
    void start();

    Connection& m_connection;
    pg_conn* m_session;
    std::string m_table;
    std::vector<std::string> m_columns;
    std::string m_text;
    bool m_open = false;
};

}  // namespace db
