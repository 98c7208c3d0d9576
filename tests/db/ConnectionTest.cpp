/*
 * Runs db::Connection, db::Statement, db::Transaction and db::Savepoint against real databases.
 * The ConnectionBehaviour fixture builds on EngineTest and adds an empty items table to its open
 * m_connection in SetUp. Its TEST_P cases run for each engine instantiated below them, and
 * engine() tells SQLite and PostgreSQL apart where their behaviour differs. The plain TESTs after
 * it open their own connections: SQLite ones on files in a TempDir, PostgreSQL ones after
 * SYNC_REQUIRE_POSTGRES. A failure is checked as a thrown automation::Error, together with the
 * diagnostics the connection keeps in Errors() until clearErrors().
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <chrono>
#include <thread>

#include "common/automation/Error.h"
#include "common/db/ConnectionString.h"
#include "common/db/Statement.h"
#include "tests/support/EngineTest.h"

namespace {

using automation::Error;
using automation::Variant;
using testsupport::EngineTest;
using testsupport::TempDir;

class ConnectionBehaviour : public EngineTest {
protected:
    // Returns early when the base set-up failed or skipped, because the statement below needs an
    // open connection.
    void SetUp() override {
        EngineTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        m_connection.Execute("CREATE TABLE items (id integer PRIMARY KEY, name varchar(40), qty integer)");
    }

    // Counts the rows of items through whichever connection it is given, so a test can look from
    // its own connection or from a second one.
    std::int32_t count(db::Connection& connection) {
        auto select = connection.prepare("SELECT count(*) FROM items");
        select->execute();
        EXPECT_TRUE(select->fetch());
        return select->value(0).toInt32();
    }
};

TEST_P(ConnectionBehaviour, BadSqlRaisesTheDriversDiagnostic) {
    try {
        // The misspelled keyword makes the driver reject the statement, and the error text must
        // quote that word.
        m_connection.Execute("SELEKT nothing FROM nowhere");
        FAIL() << "no error raised";
    } catch (const Error& error) {
        ASSERT_FALSE(m_connection.Errors().empty());
        const db::OdbcDiagnostic& last = m_connection.Errors().back();
        EXPECT_NE(error.number(), 0);
        // The thrown error carries the first diagnostic's text, while the SQLSTATE checked below
        // is the last one's; ODBC SQLSTATEs are five characters long.
        EXPECT_EQ(error.description(), m_connection.Errors().front().description);
        EXPECT_NE(error.description().find("SELEKT"), std::string::npos) << error.description();
        // rfind from position 0 tests a prefix: the source must start with ODBC.
        EXPECT_EQ(error.source().rfind("ODBC", 0), 0u) << error.source();
        EXPECT_EQ(last.sqlState.size(), 5u);
    }
    // A failed statement leaves the connection open, with its diagnostics kept until clearErrors.
    EXPECT_TRUE(m_connection.isOpen());
    m_connection.clearErrors();
    EXPECT_TRUE(m_connection.Errors().empty());
    EXPECT_EQ(count(m_connection), 0);  // the connection still works
}

TEST_P(ConnectionBehaviour, FailuresOfEveryKindRaiseErrors) {
    const struct {
        const char* label;
        const char* sql;
        automation::Args params;
    } cases[] = {
        {"unknown table", "INSERT INTO missing (id) VALUES (?)", {std::int32_t(1)}},
        {"duplicate key", "INSERT INTO items (id) VALUES (?)", {std::int32_t(1)}},
        {"unknown column", "UPDATE items SET nope = ? WHERE id = 1", {std::int32_t(1)}},
    };
    // Row 1 exists first so that the duplicate-key case fails. The count of 1 at the end shows
    // that none of the three failed statements left a row behind.
    m_connection.Execute("INSERT INTO items (id) VALUES (1)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_THROW(m_connection.Execute(c.sql, c.params), Error);
    }
    EXPECT_EQ(count(m_connection), 1);
}

TEST_P(ConnectionBehaviour, ExecuteReportsRowsAffected) {
    // Execute returns the number of affected rows. The rows get qty 10, 20 and 30, so qty >= 20
    // touches two of them, and the absent id 99 touches none.
    for (std::int32_t id = 1; id <= 3; ++id)
        EXPECT_EQ(m_connection.Execute("INSERT INTO items (id, qty) VALUES (?, ?)", {id, id * 10}), 1);
    EXPECT_EQ(m_connection.Execute("UPDATE items SET qty = 0 WHERE qty >= ?", {std::int32_t(20)}), 2);
    EXPECT_EQ(m_connection.Execute("DELETE FROM items WHERE id = ?", {std::int32_t(99)}), 0);
}

TEST_P(ConnectionBehaviour, RolledBackTransactionLeavesNothing) {
    m_connection.BeginTrans();
    m_connection.Execute("INSERT INTO items (id) VALUES (1)");
    EXPECT_TRUE(m_connection.inTransaction());
    // RollbackTrans discards row 1, so only row 2 is counted after the commit below.
    m_connection.RollbackTrans();
    EXPECT_EQ(count(m_connection), 0);
    m_connection.BeginTrans();
    m_connection.Execute("INSERT INTO items (id) VALUES (2)");
    m_connection.CommitTrans();
    EXPECT_EQ(count(m_connection), 1);
    // A commit with no open transaction throws, because the one begun above has already ended.
    EXPECT_THROW(m_connection.CommitTrans(), Error);
}

TEST_P(ConnectionBehaviour, TransactionObjectRollsBackUnlessCommitted) {
    try {
        // The Transaction's destructor runs as the exception leaves the block. It rolls back the
        // uncommitted insert and ends the transaction.
        db::Transaction transaction(m_connection);
        m_connection.Execute("INSERT INTO items (id) VALUES (1)");
        throw std::runtime_error("copy failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(m_connection.inTransaction());
    EXPECT_EQ(count(m_connection), 0);
    {
        db::Transaction transaction(m_connection);
        m_connection.Execute("INSERT INTO items (id) VALUES (1)");
        // commit() before the scope ends keeps the row.
        transaction.commit();
    }
    EXPECT_EQ(count(m_connection), 1);
}

// PostgreSQL aborts a transaction at its first failed statement: its commit
// must not pass for one. Elsewhere the failed statement undoes only itself.
TEST_P(ConnectionBehaviour, FailedStatementInsideATransactionNeverCommitsPartOfIt) {
    m_connection.BeginTrans();
    m_connection.Execute("INSERT INTO items (id) VALUES (1)");
    EXPECT_THROW(m_connection.Execute("INSERT INTO items (id) VALUES (1)"), Error);
    // PostgreSQL refuses the commit, yet the transaction still ends and row 1 goes with it.
    if (engine() == testsupport::TestEngine::PostgreSQL) {
        EXPECT_THROW(m_connection.CommitTrans(), Error);
        EXPECT_FALSE(m_connection.inTransaction());
        EXPECT_EQ(count(m_connection), 0);
    } else {
        m_connection.CommitTrans();
        EXPECT_EQ(count(m_connection), 1);
    }
    // The next transaction starts clean.
    db::Transaction transaction(m_connection);
    m_connection.Execute("INSERT INTO items (id) VALUES (2)");
    transaction.commit();
    // The count is 1 on PostgreSQL, where only row 2 survived, and 2 elsewhere, with rows 1 and 2.
    EXPECT_EQ(count(m_connection), engine() == testsupport::TestEngine::PostgreSQL ? 1 : 2);
}

TEST_P(ConnectionBehaviour, SavepointUndoesOnlyTheFailedWorkAndTheTransactionGoesOn) {
    db::Transaction transaction(m_connection);
    m_connection.Execute("INSERT INTO items (id, name) VALUES (1, 'kept')");
    try {
        // The duplicate insert throws before release(), so leaving the block rolls back to the
        // savepoint. That undoes the update as well, and row 1 keeps 'kept' while the outer
        // transaction goes on.
        db::Savepoint savepoint(m_connection);
        m_connection.Execute("UPDATE items SET name = 'undone' WHERE id = 1");
        m_connection.Execute("INSERT INTO items (id, name) VALUES (?, ?)", {std::int32_t(1), "duplicate"});
        savepoint.release();
        FAIL() << "the duplicate key was accepted";
    } catch (const Error&) {
    }
    {
        // A released savepoint keeps its work inside the outer transaction.
        db::Savepoint savepoint(m_connection);
        m_connection.Execute("INSERT INTO items (id, name) VALUES (2, 'released')");
        savepoint.release();
    }
    // The statement that failed runs again.
    m_connection.Execute("INSERT INTO items (id, name) VALUES (?, ?)", {std::int32_t(3), "again"});
    transaction.commit();
    // Reading back in id order after the commit shows exactly what each step left.
    auto rows = m_connection.prepare("SELECT id, name FROM items ORDER BY id");
    rows->execute();
    std::vector<std::string> names;
    while (rows->fetch())
        names.push_back(rows->value(0).toString() + " " + rows->value(1).toString());
    EXPECT_EQ(names, (std::vector<std::string>{"1 kept", "2 released", "3 again"}));
}

TEST_P(ConnectionBehaviour, UncommittedRowsAreInvisibleToAnotherConnection) {
    db::Connection other;
    // other reaches the same items table, so it sees only committed rows: 0 before the commit and
    // 1 after it.
    openSecond(other);
    db::Transaction transaction(m_connection);
    m_connection.Execute("INSERT INTO items (id) VALUES (1)");
    EXPECT_EQ(count(other), 0);
    transaction.commit();
    EXPECT_EQ(count(other), 1);
}

TEST_P(ConnectionBehaviour, ClosedConnectionRefusesWorkAndReopens) {
    // The statement is prepared before Close, so its handle belongs to the connection being
    // closed.
    auto statement = m_connection.prepare("SELECT id FROM items");
    m_connection.Close();
    EXPECT_EQ(m_connection.State(), db::ObjectState::Closed);
    EXPECT_THROW(m_connection.Execute("SELECT 1"), Error);
    EXPECT_THROW(statement->execute(), Error);  // its handle went with the connection
    m_connection.Open(m_connectionString);
    EXPECT_EQ(m_connection.State(), db::ObjectState::Open);
    // Open on an already open connection throws instead of reconnecting.
    EXPECT_THROW(m_connection.Open(m_connectionString), Error);
    // A count of 0, rather than an error, shows that the reopened connection reaches the same
    // items table.
    EXPECT_EQ(count(m_connection), 0);
}

TEST_P(ConnectionBehaviour, DefaultDatabaseNamesTheDatabase) {
    EXPECT_FALSE(m_connection.DefaultDatabase().empty());
    // This only checks that setting the default database does not throw; nothing is read back
    // afterwards.
    EXPECT_NO_THROW(m_connection.setDefaultDatabase("ignored_here"));
}

TEST_P(ConnectionBehaviour, EngineIsDetected) {
    // The fixture's engine() names the engine under test, and the connection must detect the same
    // one.
    EXPECT_EQ(m_connection.engine(),
              engine() == testsupport::TestEngine::SQLite ? db::Engine::SQLite : db::Engine::PostgreSQL);
}

// Once made durable, a commit is on the disk when it returns: SQLite syncs
// its write-ahead log at every commit (synchronous FULL); PostgreSQL waits
// for the flush of its own at every commit already (synchronous_commit on;
// the test server alone runs without fsync, for speed).
TEST_P(ConnectionBehaviour, CommitsMadeDurableAreOnTheDiskWhenTheyReturn) {
    m_connection.makeCommitsDurable();
    const auto setting = [&](const std::string& query) {
        auto read = m_connection.prepare(query);
        read->execute();
        EXPECT_TRUE(read->fetch()) << query;
        // Values are lowercased so the comparison does not depend on how the engine writes them.
        return automation::toLower(read->value(0).toString());
    };
    if (engine() == testsupport::TestEngine::SQLite) {
        // SQLite reports synchronous as a number, and 2 is FULL.
        EXPECT_EQ(setting("PRAGMA synchronous"), "2");
    } else {
        EXPECT_EQ(setting("SHOW synchronous_commit"), "on");
    }
    // A commit must still work after the change, and its row is then counted.
    db::Transaction transaction(m_connection);
    m_connection.Execute("INSERT INTO items (id) VALUES (1)");
    transaction.commit();
    EXPECT_EQ(count(m_connection), 1);
}

// A site that tuned its database or role with synchronous_commit off: the
// session is set back to waiting for the flush, and a stronger setting the
// site chose (remote_apply) is kept as it is.
TEST_P(ConnectionBehaviour, CommitsAreMadeDurableWhateverTheDatabaseOrRoleSays) {
    if (engine() != testsupport::TestEngine::PostgreSQL)
        GTEST_SKIP() << "a PostgreSQL setting";
    const auto setting = [](db::Connection& connection) {
        return automation::toLower(connection.setting("SHOW synchronous_commit"));
    };
    struct Case {
        const char* level;
        const char* value;
        const char* expected;
    } const cases[] = {
        {"DATABASE", "off", "on"},
        {"ROLE", "off", "on"},
        {"DATABASE", "remote_apply", "remote_apply"},
    };
    const std::string database = m_connection.setting("SELECT current_database()");
    const std::string role = m_connection.setting("SELECT current_user");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " " + c.value);
        // The role's setting only in this database: other tests run meanwhile.
        const std::string target = c.level == std::string("DATABASE")
                                       ? "DATABASE \"" + database + "\""
                                       : "ROLE \"" + role + "\" IN DATABASE \"" + database + "\"";
        // Names are double-quoted so that PostgreSQL takes a database or role name exactly as
        // written, capitals included.
        m_connection.Execute("ALTER " + target + " SET synchronous_commit = " + c.value);
        // A new session is needed because ALTER ... SET reaches only sessions started after it.
        // The first check proves the site's value got there.
        db::Connection copy;
        openSecond(copy);
        EXPECT_EQ(setting(copy), c.value) << "the site's setting reaches a new session";
        copy.makeCommitsDurable();
        // off is raised to on, while remote_apply is already stronger and is left as it is.
        EXPECT_EQ(setting(copy), c.expected);
        copy.Close();
        // The reset keeps the setting from reaching the next case or other tests; failed EXPECTs
        // do not stop the loop, so it still runs after them.
        m_connection.Execute("ALTER " + target + " RESET synchronous_commit");
    }
}

// Instantiates the ConnectionBehaviour TEST_P cases; GoogleTest runs no parametrized case that is
// never instantiated.
SYNC_INSTANTIATE_ENGINES(ConnectionBehaviour);

TEST(SQLiteConnection, UsesWriteAheadLog) {
    TempDir dir;
    db::Connection connection;
    connection.Open(testsupport::sqliteConnectionString(dir.file("wal.db")));
    auto mode = connection.prepare("PRAGMA journal_mode");
    mode->execute();
    ASSERT_TRUE(mode->fetch());
    // journal_mode reads back the mode in force on the file this connection opened.
    EXPECT_EQ(automation::toLower(mode->value(0).toString()), "wal");
}

TEST(SQLiteConnection, WriterWaitsForAnotherWritersCommitInsteadOfFailing) {
    TempDir dir;
    const std::string connectionString = testsupport::sqliteConnectionString(dir.file("busy.db"));
    db::Connection first;
    first.Open(connectionString);
    first.Execute("CREATE TABLE counters (id integer PRIMARY KEY, n integer)");
    db::Connection second;
    second.Open(connectionString);

    // first holds an open write transaction, so second's insert on another thread can only go
    // ahead once first commits.
    first.BeginTrans();
    first.Execute("INSERT INTO counters (id, n) VALUES (1, 1)");
    // secondDone is atomic because the writer thread sets it while the main thread reads it.
    std::atomic<bool> secondDone{false};
    std::string secondError;
    std::thread writer([&] {
        try {
            second.Execute("INSERT INTO counters (id, n) VALUES (?, ?)", {std::int32_t(2), std::int32_t(2)});
        } catch (const Error& error) {
            secondError = error.description();
        }
        secondDone = true;
    });
    // Half a second gives a writer that did not wait the time to fail and set secondDone.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(secondDone) << "the second writer did not wait: " << secondError;
    first.CommitTrans();
    writer.join();
    // After the join, the second insert must have succeeded by waiting out first's commit, and
    // both rows are there.
    EXPECT_EQ(secondError, "");
    auto count = first.prepare("SELECT count(*) FROM counters");
    count->execute();
    ASSERT_TRUE(count->fetch());
    EXPECT_EQ(count->value(0).toInt32(), 2);
}

// A writer kept out by another connection's write lock gives up after the
// busy timeout once, not after twice that: the driver's wait and SQLite's
// own do not add up.
TEST(SQLiteConnection, AWriterGivesUpAfterOneBusyTimeout) {
    TempDir dir;
    const std::string connectionString = testsupport::sqliteConnectionString(dir.file("timeout.db"));
    db::Connection first;
    first.Open(connectionString);
    first.Execute("CREATE TABLE counters (id integer PRIMARY KEY, n integer)");
    db::Connection second;
    // Timeout=1000; sets this connection's busy wait. The test expects a refusal after about one
    // second, not two.
    second.Open(connectionString + "Timeout=1000;");
    first.BeginTrans();
    first.Execute("INSERT INTO counters (id, n) VALUES (1, 1)");
    // Beginning a transaction and a plain insert must each give up after a single timeout while
    // first holds its write transaction.
    for (const char* what : {"begin", "insert"}) {
        SCOPED_TRACE(what);
        const auto start = std::chrono::steady_clock::now();
        std::string refused;
        try {
            // The void cast turns the insert's returned row count into a void expression, matching
            // BeginTrans. Both branches of a conditional must have compatible types.
            std::string(what) == "begin" ? second.BeginTrans()
                                         : void(second.Execute("INSERT INTO counters (id, n) VALUES (2, 2)"));
        } catch (const Error& error) {
            refused = error.description();
        }
        EXPECT_NE(refused.find("database is locked"), std::string::npos) << refused;
        // A transaction that cannot begin says who keeps it out and what to do.
        if (std::string(what) == "begin")
            EXPECT_NE(refused.find("a copy stopped or hanging in its transaction holds it"), std::string::npos)
                << refused;
        // The lower bound shows the wait really happened, and the upper one that it happened only
        // once.
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Both waits added up would take 2 s; below that is room for a busy machine.
        EXPECT_GE(waited, 0.9);
        EXPECT_LT(waited, 1.9);
    }
    // Releases the write lock that first held through both attempts.
    first.RollbackTrans();
}

// A transaction that reads before it writes holds the write lock from its
// start, so it waits for another writer's commit instead of failing with
// "database is locked" when it comes to write.
TEST(SQLiteConnection, TransactionThatReadsFirstWaitsForAnotherWriter) {
    TempDir dir;
    const std::string connectionString = testsupport::sqliteConnectionString(dir.file("reads.db"));
    db::Connection first;
    first.Open(connectionString);
    first.Execute("CREATE TABLE counters (id integer PRIMARY KEY, n integer)");
    first.Execute("INSERT INTO counters (id, n) VALUES (1, 0)");
    db::Connection second;
    second.Open(connectionString);

    first.BeginTrans();
    first.Execute("UPDATE counters SET n = n + 1 WHERE id = 1");
    std::string secondError;
    // The thread's Transaction begins while first holds its write lock, so it waits there, before
    // its read.
    std::thread copy([&] {
        try {
            db::Transaction transaction(second);
            auto read = second.prepare("SELECT n FROM counters WHERE id = 1");
            read->execute();
            read->fetch();
            const std::int32_t n = read->value(0).toInt32();
            read->closeCursor();
            second.Execute("UPDATE counters SET n = ? WHERE id = 1", {std::int32_t(n + 10)});
            transaction.commit();
        } catch (const Error& error) {
            secondError = error.description();
        }
    });
    // The pause lets the thread reach its begin before first commits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.CommitTrans();
    copy.join();
    EXPECT_EQ(secondError, "");
    auto value = first.prepare("SELECT n FROM counters WHERE id = 1");
    value->execute();
    ASSERT_TRUE(value->fetch());
    // first raises n from 0 to 1, and the second transaction reads 1 and writes 1 + 10 = 11. Had
    // it read before first's commit, it would have seen 0 and written 10.
    EXPECT_EQ(value->value(0).toInt32(), 11) << "the second transaction read after the first one's commit";
}

// Debian registers psqlODBC with its communication log on, and the driver
// then leaves a file in /tmp per connection whatever the DSN says; the driver
// registration the project sets up switches it off.
TEST(PostgreSQLConnection, LeavesNoDriverLogFile) {
    SYNC_REQUIRE_POSTGRES();
    // Only logs whose names end in this process's id and .log count, so files from other processes
    // leave the count unchanged.
    const std::string suffix = std::to_string(::getpid()) + ".log";
    auto driverLogs = [&] {
        int found = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
            const std::string name = entry.path().filename().string();
            // rfind at 0 tests the prefix and compare tests the suffix. The size check comes first
            // so that compare is never given a start position that would make it throw on a
            // shorter name.
            if (name.rfind("psqlodbc_", 0) == 0 && name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                ++found;
        }
        return found;
    };
    const int before = driverLogs();
    {
        db::Connection connection;
        connection.Open(testsupport::postgresConnectionString("postgres"));
        connection.Execute("SELECT 1");
    }
    EXPECT_EQ(driverLogs(), before);
}

// With Debug=1 (an administrator's DSN setting) psqlODBC writes its whole
// connection string to a log file in /tmp that every user can read. The
// password never reaches that string: the connection still logs in, and the
// log the driver leaves holds no trace of it.
TEST(PostgreSQLConnection, ThePasswordStaysOutOfTheDriversDebugLog) {
    SYNC_REQUIRE_POSTGRES();
    const std::string password = std::getenv("SYNC_TEST_PG_PASSWORD");
    const std::string suffix = std::to_string(::getpid()) + ".log";
    auto debugLogs = [&] {
        std::vector<std::filesystem::path> logs;
        for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("mylog_", 0) == 0 && name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                logs.push_back(entry.path());
        }
        return logs;
    };
    // This process's earlier debug logs are removed first, so only logs from the connections below
    // are read.
    for (const std::filesystem::path& old : debugLogs())
        std::filesystem::remove(old);
    // Each of the two keys, PWD and Password, carries the password on its own connection.
    for (const char* passwordKey : {"PWD", "Password"}) {
        SCOPED_TRACE(passwordKey);
        std::string connectionString = testsupport::postgresConnectionString("postgres");
        const std::size_t at = connectionString.find("PWD=");
        ASSERT_NE(at, std::string::npos);
        // Replaces the three letters PWD with the key under test and keeps the =.
        connectionString.replace(at, 3, passwordKey);
        db::Connection connection;
        connection.Open(connectionString + "Debug=1;");
        connection.Execute("SELECT 1");
        connection.Close();
    }
    const std::vector<std::filesystem::path> logs = debugLogs();
    ASSERT_FALSE(logs.empty()) << "Debug=1 left no driver log";
    for (const std::filesystem::path& log : logs) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Finding Debug=1 shows the log holds this connection string, so the absent password is a
        // real result.
        EXPECT_NE(text.find("Debug=1"), std::string::npos) << log;
        EXPECT_EQ(text.find(password), std::string::npos) << log << " holds the password";
        std::filesystem::remove(log);
    }
}

// A connection string's password is read whole and taken out without
// touching the other items, braces and blanks around keys included.
TEST(ConnectionStringText, LeavesOutTheItemsOfTheKeysNamed) {
    const struct {
        const char* text;
        const char* without;
    } cases[] = {
        {"DSN=pg;UID=u;PWD=secret;", "DSN=pg;UID=u;"},
        {"DSN=pg;pwd={se;cret};UID=u", "DSN=pg;UID=u"},
        {"PWD=a;Password=b;DSN=pg", "DSN=pg"},
        {"DSN=pg; Password = b ;Debug=1;", "DSN=pg;Debug=1;"},
        {"DSN=pg;PWDX=keep;", "DSN=pg;PWDX=keep;"},
        {"", ""},
    };
    // The cases cover a key matched whatever its case (pwd), a braced value holding a ; that is
    // removed whole, and every password item removed at once. They also cover blanks around key
    // and value, a longer key PWDX that is kept because only whole keys match, and an empty text.
    for (const auto& c : cases)
        EXPECT_EQ(db::ConnectionString::without(c.text, {"PWD", "Password"}), c.without) << c.text;
    // The layer passes the password on by itself: it reads back whole.
    for (const std::string password : {"plain", "a;b}c{d=e} ", "}}", "{", " x", ""}) {
        const std::string text = "DSN=pg;PWD=" + db::ConnectionString::quotedValue(password) + ";UID=u;";
        EXPECT_EQ(db::ConnectionString::value(text, "PWD"), password) << text;
        EXPECT_EQ(db::ConnectionString::value(text, "UID"), "u") << text;
        EXPECT_EQ(db::ConnectionString::without(text, {"PWD"}), "DSN=pg;UID=u;") << text;
    }
}

// psqlODBC reads through a cursor inside a transaction of its own; a failed
// read must not leave that transaction aborted for the statements after it.
TEST(PostgreSQLConnection, FailedReadOutsideATransactionLeavesTheConnectionUsable) {
    SYNC_REQUIRE_POSTGRES();
    db::Connection connection;
    connection.Open(testsupport::createPostgresDatabase("failed_read"));
    connection.Execute("CREATE TABLE items (id integer PRIMARY KEY, qty integer)");
    connection.Execute("INSERT INTO items (id, qty) VALUES (1, 0)");
    // Both result sizes are tried, and after each the connection must still run the UPDATE.
    for (const db::ResultSize size : {db::ResultSize::Streamed, db::ResultSize::Small}) {
        // qty - qty is zero, so the division fails on the server.
        db::Statement division(connection, "SELECT id / (qty - qty) FROM items", size);
        // execute and fetch share one EXPECT_THROW, so the test passes whichever of the two steps
        // reports the error.
        EXPECT_THROW(
            {
                division.execute();
                division.fetch();
            },
            Error);
        connection.Execute("UPDATE items SET qty = qty + 1");
    }
    db::Statement qty(connection, "SELECT qty FROM items");
    qty.execute();
    ASSERT_TRUE(qty.fetch());
    // qty started at 0 and each UPDATE added 1, so 2 proves both ran.
    EXPECT_EQ(qty.value(0).toInt32(), 2);
}

// A big read streams a block at a time through a server cursor, also while
// lookups by key (read whole, without a cursor) run in between.
TEST(PostgreSQLConnection, BigReadsStreamThroughACursorAndLookupsReadWhole) {
    SYNC_REQUIRE_POSTGRES();
    db::Connection connection;
    connection.Open(testsupport::createPostgresDatabase("cursor_reads"));
    connection.Execute("CREATE TABLE items (id integer PRIMARY KEY, name varchar(40))");
    connection.Execute("INSERT INTO items SELECT g, 'n' || g FROM generate_series(1, 5000) g");
    // Counts open server cursors over items and leaves out this query itself. Its Small result
    // size keeps it from adding a cursor of its own.
    db::Statement cursors(connection,
                          "SELECT count(*) FROM pg_cursors WHERE statement LIKE '%FROM items%' AND "
                          "statement NOT LIKE '%pg_cursors%'",
                          db::ResultSize::Small);
    const auto openCursors = [&] {
        cursors.execute();
        EXPECT_TRUE(cursors.fetch());
        const std::int32_t open = cursors.value(0).toInt32();
        // Closes the cursor so the count can be run again at the next lookup.
        cursors.closeCursor();
        return open;
    };
    db::Transaction transaction(connection);
    db::Statement all(connection, "SELECT id, name FROM items ORDER BY id");
    db::Statement lookup(connection, "SELECT name FROM items WHERE id = ?", db::ResultSize::Small);
    all.execute();
    std::int32_t rows = 0;
    while (all.fetch()) {
        ++rows;
        ASSERT_EQ(all.value(0).toInt32(), rows);
        // Looks up rows 1, 1001, 2001, 3001 and 4001: five lookups spread over the stream.
        if (rows % 1000 != 1)
            continue;
        lookup.execute({Variant(rows)});
        ASSERT_TRUE(lookup.fetch());
        EXPECT_EQ(lookup.value(0).toString(), "n" + std::to_string(rows));
        // The Small lookup holds no cursor, so the count stays at the big read's one.
        EXPECT_EQ(openCursors(), 1) << "only the big read keeps a cursor, at row " << rows;
        // id is the primary key, so exactly one row comes back.
        EXPECT_FALSE(lookup.fetch());
    }
    EXPECT_EQ(rows, 5000);
    transaction.commit();
}

TEST(SQLiteConnection, DatabaseAttributeOverridesTheDsnFile) {
    TempDir dir;
    const auto file = dir.file("own.db");
    db::Connection connection;
    connection.Open(testsupport::sqliteConnectionString(file));
    connection.Execute("CREATE TABLE marker (id integer)");
    EXPECT_TRUE(std::filesystem::exists(file));
    // DefaultDatabase must name the file given in the connection string.
    EXPECT_NE(connection.DefaultDatabase().find("own.db"), std::string::npos) << connection.DefaultDatabase();
}

TEST(ConnectionFailure, WrongPasswordNeverAppearsInTheError) {
    SYNC_REQUIRE_POSTGRES();
    const std::string secret = "Secret-Pa55word-xyz";
    const std::string wrong = testsupport::postgresConnectionString("postgres");
    // Keeps the string up to PWD= and puts the wrong password after it.
    const std::string withSecret = wrong.substr(0, wrong.find("PWD=")) + "PWD=" + secret + ";";
    db::Connection connection;
    try {
        connection.Open(withSecret, 5);
        FAIL() << "connected with a wrong password";
    } catch (const Error& error) {
        // The password must be absent from what(), from the description and from every stored
        // diagnostic.
        EXPECT_EQ(std::string(error.what()).find(secret), std::string::npos);
        EXPECT_EQ(error.description().find(secret), std::string::npos);
        for (const auto& diagnostic : connection.Errors())
            EXPECT_EQ(diagnostic.description.find(secret), std::string::npos);
    }
    // A failed open leaves the connection Closed.
    EXPECT_EQ(connection.State(), db::ObjectState::Closed);
}

TEST(ConnectionFailure, UnknownDataSourceRaisesAnError) {
    db::Connection connection;
    // No data source by that name exists, so Open throws and the connection records diagnostics.
    EXPECT_THROW(connection.Open("DSN=no_such_source_here;UID=a;PWD=b;", 2), Error);
    EXPECT_FALSE(connection.Errors().empty());
    EXPECT_FALSE(connection.isOpen());
}

}  // namespace
