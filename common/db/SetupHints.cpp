#include "common/db/SetupHints.h"

#include <cctype>
#include <string_view>

namespace db {

namespace {

bool isNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The name after `at` when it is one of the system's own (ts...), a schema
// before a dot left out.
std::string systemTableAt(const std::string& text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && (isNameCharacter(text[end]) || text[end] == '.'))
        ++end;
    std::string name = text.substr(at, end - at);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos)
        name.erase(0, dot + 1);
    return name.rfind("ts", 0) == 0 ? name : std::string();
}

// PostgreSQL: relation "tstables" does not exist; SQLite: no such table: tstables.
std::string missingSystemTable(const std::string& errorText) {
    constexpr std::string_view relation = "relation \"";
    if (const std::size_t at = errorText.find(relation); at != std::string::npos) {
        const std::size_t name = at + relation.size();
        const std::size_t close = errorText.find("\" does not exist", name);
        if (close != std::string::npos)
            return systemTableAt(errorText.substr(0, close), name);
    }
    constexpr std::string_view noSuchTable = "no such table: ";
    if (const std::size_t at = errorText.find(noSuchTable); at != std::string::npos)
        return systemTableAt(errorText, at + noSuchTable.size());
    return {};
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string settingsOf(HintReader reader) {
    return reader == HintReader::LoginForm
               ? "the Platform field and the Database/Schema field on the login form's Database tab (ldbp and "
                 "database in the configuration file)"
               : "the job's items 9 PLATFORM and 2 DATABASE, which the console takes from the Platform field and "
                 "the Database/Schema field of its configuration";
}

}  // namespace

std::string missingSystemTableHint(const std::string& errorText, Engine engine, std::int32_t platform,
                                   const std::string& databaseOrSchema, HintReader reader) {
    const std::string table = missingSystemTable(errorText);
    if (table.empty())
        return {};
    const std::string name = trimmed(databaseOrSchema);
    if (engine == Engine::SQLite)
        return "The table " + table +
               " is not in the database file the DSN names: check the DSN's Database= entry (a new, empty file "
               "has none of the system's tables; Ordune makes them from sql/create_sqlite.sql).";
    if (engine == Engine::PostgreSQL) {
        const std::string where = platform == 2 && !name.empty()
                                      ? "the schema " + name
                                      : std::string("the schemas of the connection's search path (public, unless the "
                                                    "server or the role sets another)");
        return "The table " + table + " is not in " + where + ": " + settingsOf(reader) +
               " decide where the tables are looked for. Platform \"Microsoft SQL Server\" (1) with the database "
               "empty finds them in the schema public; Platform \"Oracle\" (2) finds them in the schema named there "
               "(the user name when it is empty).";
    }
    return "The table " + table + " is not in " + (name.empty() ? std::string("the default database") : name) +
           ": check " + settingsOf(reader) + ".";
}

std::string copyJobPasswordHint(const std::string& errorText, const char* passwordVariable) {
    if (errorText.find("no password supplied") == std::string::npos &&
        errorText.find("password authentication failed") == std::string::npos)
        return {};
    return std::string("The database wants the password of the job's user: a copy the console starts gets the "
                       "password of its login; a copy run by hand takes it from the environment variable ") +
           passwordVariable + " (or PWD= in the job's connection string, item 1).";
}

}  // namespace db
