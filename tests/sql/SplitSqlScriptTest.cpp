/*
 * Checks that db::splitSqlScript cuts a SQL script into trimmed statements at semicolons outside
 * quoted texts, quoted names and comments, dropping comments and blank statements. A table of
 * named cases drives one test. A second test splits both engines' creation scripts and compares
 * them pair by pair.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/db/SqlScript.h"

namespace {

struct SplitCase {
    const char* name;
    std::string script;
    std::vector<std::string> statements;
};

const SplitCase kSplitCases[] = {
    {"statements end at semicolons", "SELECT 1;SELECT 2;", {"SELECT 1", "SELECT 2"}},
    {"a last statement needs no semicolon", "SELECT 1;\n SELECT 2 \n", {"SELECT 1", "SELECT 2"}},
    {"semicolon inside a text", "INSERT INTO t VALUES ('x;y');", {"INSERT INTO t VALUES ('x;y')"}},
    {"doubled quote inside a text", "SELECT 'it''s; fine'; SELECT 2", {"SELECT 'it''s; fine'", "SELECT 2"}},
    {"semicolon inside a quoted name", "SELECT \"a;b\" FROM t", {"SELECT \"a;b\" FROM t"}},
    {"line comment hides its semicolon", "SELECT 1 -- not; here\n;SELECT 2", {"SELECT 1", "SELECT 2"}},
    {"line comment at the end without newline", "SELECT 1; -- the end", {"SELECT 1"}},
    {"block comments go", "/* a; b */ SELECT 1; /* trailing */", {"SELECT 1"}},
    {"block comment still separates words", "SELECT/**/1", {"SELECT 1"}},
    {"block comment over lines", "SELECT 1 /* one;\n two; */ + 2;", {"SELECT 1   + 2"}},
    {"comment markers inside texts stay", "SELECT '--x', '/*y*/'", {"SELECT '--x', '/*y*/'"}},
    {"blank statements are dropped", " ; ;\n\t;", {}},
    {"trailing whitespace", "SELECT 1;  \r\n\t ", {"SELECT 1"}},
    {"CRLF line ends", "SELECT 1;\r\nSELECT 2;\r\n", {"SELECT 1", "SELECT 2"}},
    {"inner line breaks stay", "CREATE TABLE t (\n  a INT\n);", {"CREATE TABLE t (\n  a INT\n)"}},
    {"an unclosed text keeps the rest together", "SELECT 'a; b", {"SELECT 'a; b"}},
    {"an empty script", "", {}},
};

TEST(SplitSqlScript, SplitsAtSemicolonsOutsideTextsAndComments) {
    for (const SplitCase& c : kSplitCases) {
        // Tags any failure with the case's name, so the failing row of the table shows.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(db::splitSqlScript(c.script), c.statements);
    }
}

std::string readFile(const std::string& path) {
    // Binary mode keeps CRLF line ends as they are in the file.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The two engines' scripts are kept statement for statement alike.
TEST(SplitSqlScript, BothCreationScriptsHoldTheSameStatements) {
    // An unreadable file yields an empty text and no statements, which the empty check below then
    // fails.
    const auto sqlite = db::splitSqlScript(readFile(SYNC_SQL_DIR "/create_sqlite.sql"));
    const auto postgres = db::splitSqlScript(readFile(SYNC_SQL_DIR "/create_postgresql.sql"));
    ASSERT_FALSE(sqlite.empty());
    ASSERT_EQ(sqlite.size(), postgres.size());
    // Only the text before the first '(' must match, so column lists may differ; without a '('
    // find gives npos and the whole statement is compared.
    for (std::size_t i = 0; i < sqlite.size(); ++i)
        EXPECT_EQ(sqlite[i].substr(0, sqlite[i].find('(')), postgres[i].substr(0, postgres[i].find('(')))
            << "statement " << i + 1;
}

}  // namespace
