#include "common/db/Dialect.h"

#include <cctype>

#include "common/automation/Variant.h"

namespace db {

using automation::equalsIgnoreCase;
using automation::toLower;
using automation::trimBlanks;

namespace {

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool isIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

// Text of a statement without blanks, tabs, line ends and a closing ';'
// around it, so the statement forms below match however they are written.
std::string_view statementCore(std::string_view sql) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!sql.empty() && isSpace(sql.front()))
        sql.remove_prefix(1);
    while (!sql.empty() && (isSpace(sql.back()) || sql.back() == ';'))
        sql.remove_suffix(1);
    return sql;
}

// One of the few statement forms that only one engine knows, with what it
// becomes on SQLite and on PostgreSQL ("" sends nothing; "%" stands for the
// rest of the statement after the form's prefix).
struct StatementForm {
    std::string_view prefix;
    bool wholeStatement;  // the prefix is the whole statement
    std::string_view onSQLite;
    std::string_view onPostgreSQL;
};

const StatementForm kStatementForms[] = {
    {"SET DATEFORMAT YMD", true, "", "SET DateStyle TO ISO, YMD"},
    {"UPDATE STATISTICS ", false, "ANALYZE %", "ANALYZE %"},
    {"Alter session set current_schema=", false, "", "SET search_path TO %"},
    {"USE ", false, "", ""},
};

std::string applyForm(const StatementForm& form, std::string_view rest, Engine engine) {
    const std::string_view pattern = engine == Engine::SQLite ? form.onSQLite : form.onPostgreSQL;
    std::string result;
    for (const char c : pattern) {
        if (c == '%')
            result.append(trimBlanks(rest));
        else
            result += c;
    }
    return result;
}

// N'...' becomes '...', [name] becomes "name"; text inside string literals and
// double-quoted names is copied as it is. PostgreSQL folds unquoted names to
// lower case, so a bracketed name is lowered there to match the tables the
// creation script made.
std::string rewriteLiteralsAndNames(std::string_view sql, Engine engine) {
    std::string out;
    out.reserve(sql.size());
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            const std::size_t close = sql.find(c, i + 1);
            const std::size_t end = close == std::string_view::npos ? sql.size() : close + 1;
            out.append(sql.substr(i, end - i));
            i = end - 1;
        } else if ((c == 'N' || c == 'n') && i + 1 < sql.size() && sql[i + 1] == '\'' &&
                   (i == 0 || !isIdentifierChar(sql[i - 1]))) {
            continue;  // the literal itself follows and is copied on the next turn
        } else if (c == '[') {
            const std::size_t close = sql.find(']', i + 1);
            if (close == std::string_view::npos) {
                out.append(sql.substr(i));
                break;
            }
            const std::string_view name = sql.substr(i + 1, close - i - 1);
            out += '"';
            out += engine == Engine::PostgreSQL ? toLower(name) : std::string(name);
            out += '"';
            i = close;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

Dialect Dialect::fromDbmsName(std::string_view dbmsName) {
    struct Known {
        std::string_view prefix;
        Engine engine;
    };
    static const Known kKnown[] = {
        {"Microsoft SQL Server", Engine::SqlServer},
        {"Oracle", Engine::Oracle},
        {"SQLite", Engine::SQLite},
        {"PostgreSQL", Engine::PostgreSQL},
    };
    for (const Known& known : kKnown) {
        if (startsWithIgnoreCase(trimBlanks(dbmsName), known.prefix))
            return Dialect(known.engine);
    }
    return Dialect(Engine::Other);
}

std::string Dialect::rewrite(std::string_view sql) const {
    if (m_engine != Engine::SQLite && m_engine != Engine::PostgreSQL)
        return std::string(sql);
    const std::string_view core = statementCore(sql);
    for (const StatementForm& form : kStatementForms) {
        if (form.wholeStatement ? equalsIgnoreCase(core, form.prefix) : startsWithIgnoreCase(core, form.prefix))
            return applyForm(form, core.substr(form.prefix.size()), m_engine);
    }
    return rewriteLiteralsAndNames(sql, m_engine);
}

std::optional<std::string> Dialect::statisticsTable(std::string_view sql) {
    constexpr std::string_view prefix = "UPDATE STATISTICS ";
    const std::string_view core = statementCore(sql);
    if (!startsWithIgnoreCase(core, prefix))
        return std::nullopt;
    return std::string(trimBlanks(core.substr(prefix.size())));
}

std::string Dialect::useDatabaseStatement(std::string_view database) const {
    if (m_engine != Engine::SqlServer || trimBlanks(database).empty())
        return "";
    std::string quoted = "USE [";
    for (const char c : database) {
        quoted += c;
        if (c == ']')
            quoted += ']';
    }
    return quoted + "]";
}

}  // namespace db

namespace db {

std::string Dialect::durableCommitsStatement() const {
    switch (m_engine) {
    case Engine::SQLite: return "PRAGMA synchronous = FULL";
    case Engine::PostgreSQL: return "SET synchronous_commit = on";
    default: return "";
    }
}

std::string Dialect::rowIdColumn() const {
    switch (m_engine) {
    case Engine::SQLite: return "rowid";
    case Engine::PostgreSQL: return "ctid";
    default: return "";
    }
}

}  // namespace db
