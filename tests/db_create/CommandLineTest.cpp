/*
 * Checks how the database creation tool reads its command line and its PostgreSQL server field,
 * and that the commands it prints for a role without CREATEDB work as printed.
 * DbCreationCommandLine::parse turns the arguments into either the dialog, a refusal with an
 * error, or a request holding six fields and an engine. The last test writes small scripts named
 * su and psql into a temp folder, puts that folder first on PATH, runs each indented line of the
 * remedy text through /bin/sh, and compares the arguments psql recorded with the ones expected.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <optional>
#include <string>
#include <vector>

#include "db_create/DbCreationCommandLine.h"
#include "db_create/PostgresEngine.h"
#include "tests/support/TempDir.h"

namespace {

// The stream is a temporary, so it is flushed and closed at the end of the statement, before chmod
// makes the file executable for the shell.
void writeExecutable(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0755);
}

using dbcreate::DbCreationCommandLine;

// refused means parse left a non-empty error. fields and engine are compared only for cases that
// neither open the dialog nor are refused, and engine defaults to SQLite when a case leaves it
// out.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> passwordFallback;
    bool opensDialog;
    bool refused;
    std::vector<std::string> fields;  // server, user, password, database, script, DSN
    db::Engine engine = db::Engine::SQLite;
};

TEST(DbCreationCommandLine, FieldsAreSplitAtCommasTrimmedAndTheFirstEmptyFieldOpensTheDialog) {
    // The arguments are joined by blanks, then split at commas and trimmed: "/srv/db,", "sa", ",",
    // ... becomes "/srv/db, sa , pw,Plant ,  /x/a b.sql ,plant", which gives six fields with the
    // blank inside "a b.sql" kept. A password that is empty after trimming takes the fallback when
    // one is given. Four fields leave the script and DSN empty. A seventh field names the engine,
    // trimmed and in any letter case; nine fields are accepted and ten are refused.
    const CommandLineCase cases[] = {
        {"no command line", {}, std::nullopt, true, false, {}},
        {"leading comma", {",u,p,db,s.sql,dsn"}, std::nullopt, true, false, {}},
        {"blanks then comma", {"  ,u"}, std::nullopt, true, false, {}},
        {"tab then comma", {"\t,u"}, std::nullopt, true, false, {}},
        {"six fields", {"/srv/db,sa,pw,Plant,/x/create.sql,plant"}, std::nullopt, false, false,
         {"/srv/db", "sa", "pw", "Plant", "/x/create.sql", "plant"}},
        {"arguments joined by blanks", {"/srv/db,", "sa", ",", "pw,Plant ,", " /x/a b.sql", ",plant"}, std::nullopt,
         false, false, {"/srv/db", "sa", "pw", "Plant", "/x/a b.sql", "plant"}},
        // As the dialog trims its fields: white space of every kind, no-break space included.
        {"tabs, line breaks and no-break spaces around values",
         {"\t/srv/db\t,sa\n,pw,\tPlant\r\n,s.sql \xC2\xA0,\tODBC Data Sources\t"}, std::nullopt, false, false,
         {"/srv/db", "sa", "pw", "Plant", "s.sql", "ODBC Data Sources"}},
        {"empty password stays empty", {"srv,sa,,Plant,s.sql,dsn"}, std::nullopt, false, false,
         {"srv", "sa", "", "Plant", "s.sql", "dsn"}},
        {"empty password from the environment", {"srv,sa, ,Plant,s.sql,dsn"}, "from env", false, false,
         {"srv", "sa", "from env", "Plant", "s.sql", "dsn"}},
        {"given password wins", {"srv,sa,typed,Plant,s.sql,dsn"}, "from env", false, false,
         {"srv", "sa", "typed", "Plant", "s.sql", "dsn"}},
        {"three fields", {"srv,sa,pw"}, std::nullopt, false, true, {}},
        {"one field", {"--help-me"}, std::nullopt, false, true, {}},
        {"four fields", {"srv,sa,pw,Plant"}, std::nullopt, false, false, {"srv", "sa", "pw", "Plant", "", ""}},
        {"seventh field postgresql", {"h:5433,sa,pw,Plant,s.sql,dsn, PostgreSQL "}, std::nullopt, false, false,
         {"h:5433", "sa", "pw", "Plant", "s.sql", "dsn"}, db::Engine::PostgreSQL},
        {"seventh field sqlite", {"srv,sa,pw,Plant,s.sql,dsn,sqlite,x,y"}, std::nullopt, false, false,
         {"srv", "sa", "pw", "Plant", "s.sql", "dsn"}},
        {"unknown engine", {"srv,sa,pw,Plant,s.sql,dsn,oracle"}, std::nullopt, false, true, {}},
        {"ten fields", {"srv,sa,pw,Plant,s.sql,dsn,sqlite,x,y,z"}, std::nullopt, false, true, {}},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DbCreationCommandLine line = DbCreationCommandLine::parse(c.arguments, c.passwordFallback);
        EXPECT_EQ(line.opensDialog(), c.opensDialog);
        EXPECT_EQ(!line.error().empty(), c.refused) << line.error();
        if (c.opensDialog || c.refused)
            continue;
        const dbcreate::DbCreateRequest& r = line.request();
        EXPECT_EQ((std::vector<std::string>{r.serverName, r.userName, r.passWord, r.databaseName, r.sqlScript,
                                            r.dsnName}),
                  c.fields);
        EXPECT_EQ(r.engine, c.engine);
        // Every accepted command line asks for both the database and its DSN.
        EXPECT_TRUE(r.createDb && r.createDsn);
    }
}

// With no port, or an empty one as in "host:", the port is 5432. Brackets set off an IPv6 host,
// and a bare "::1" is taken whole as the host. A port that is not a number is passed on as text.
TEST(PostgresServerField, HostAndPortAreReadFromTheServerField) {
    struct Case {
        const char* server;
        const char* host;
        const char* port;
    } cases[] = {
        {"db.example", "db.example", "5432"}, {"127.0.0.1:5433", "127.0.0.1", "5433"},
        {"[::1]", "::1", "5432"},             {"[::1]:6000", "::1", "6000"},
        {"host:", "host", "5432"},            {"::1", "::1", "5432"},
        {"host:port", "host", "port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        const auto address = dbcreate::PostgresEngine::addressOf(c.server);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
    }
    // The identifier is wrapped in double quotes and each quote inside is doubled: a"b becomes
    // "a""b".
    EXPECT_EQ(dbcreate::PostgresEngine::quotedIdentifier("a\"b"), "\"a\"\"b\"");
}

// The commands a role without CREATEDB is given run as printed, whatever its
// name holds: each indented line of the text runs in a shell with stand-ins
// for su and psql, and psql gets the statement and the server as meant.
TEST(PostgresServerField, CreatedbRemedyRunsAsPrintedWhateverTheRoleIsCalled) {
    // debianLine: the remedy also holds a line that runs psql through su as postgres, with no -h.
    // It is expected for the local hosts here and not for db.example.
    struct Case {
        const char* role;
        const char* host;
        const char* statement;
        bool debianLine;
    } const cases[] = {
        {"ostrel", "localhost", "ALTER ROLE ostrel CREATEDB", true},
        {"Site O'Brien \"x\"", "127.0.0.1", "ALTER ROLE \"Site O'Brien \"\"x\"\"\" CREATEDB", true},
        {"a$HOME`id`\\b", "::1", "ALTER ROLE \"a$HOME`id`\\b\" CREATEDB", true},
        {"ostrel", "db.example", "ALTER ROLE ostrel CREATEDB", false},
    };
    testsupport::TempDir dir;
    const std::filesystem::path record = dir.file("psql.args");
    // The su script exits 9 unless its arguments are exactly "-", "postgres", "-c" and a command,
    // and otherwise runs that command with sh. A remedy line of any other shape therefore fails
    // the exit-status check.
    writeExecutable(dir.file("su"), "#!/bin/sh\n[ \"$1\" = - ] && [ \"$2\" = postgres ] && [ \"$3\" = -c ] || exit 9\n"
                                    "exec /bin/sh -c \"$4\"\n");
    // psql appends each argument on a line of its own to the record file, so the expected text
    // lists the arguments separated by line breaks.
    writeExecutable(dir.file("psql"), "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                          record.string() + "'\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        const std::string text = dbcreate::PostgresEngine::createDbRemedy(c.role, {c.host, "5433"});
        EXPECT_NE(text.find("The role '" + std::string(c.role) + "' may not create databases on the server " + c.host +
                            ", port 5433"),
                  std::string::npos)
            << text;
        std::string expected;
        if (c.debianLine)
            expected += "-p\n5433\n-c\n" + std::string(c.statement) + "\n";
        expected += "-h\n" + std::string(c.host) + "\n-p\n5433\n-d\npostgres\n-c\n" + c.statement + "\n";
        // The record is removed for each case, so arguments from an earlier case are not counted
        // again.
        std::filesystem::remove(record);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // Only lines indented by four blanks are commands; substr(4) drops that indent before
            // the line runs.
            if (line.rfind("    ", 0) != 0)
                continue;
            std::ofstream(dir.file("remedy.sh")) << "PATH='" << dir.path().string() << "':$PATH\n" << line.substr(4) << "\n";
            // Each command must exit 0. Role names holding quotes, $, backticks or backslashes
            // must reach psql literally inside the statement.
            EXPECT_EQ(std::system(("/bin/sh '" + dir.file("remedy.sh").string() + "'").c_str()), 0) << line;
        }
        std::ifstream file(record);
        std::stringstream got;
        got << file.rdbuf();
        EXPECT_EQ(got.str(), expected) << text;
    }
}

}  // namespace
