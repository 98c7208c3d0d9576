/*
 * Turns the process arguments into a run's request. The arguments are joined with blanks, split at
 * every comma and trimmed, and the fields are then read by position as server, user, password,
 * database, script, DSN and engine. An empty first field opens the dialog instead. Too few or too
 * many fields, or an unknown engine, leave an error text and a default request.
 */
#include "db_create/DbCreationCommandLine.h"

#include <QString>
#include <cstdlib>

#include "common/automation/Variant.h"

namespace dbcreate {

namespace {

// Trimmed of white space of every kind, as the dialog's fields are; bytes
// that are no UTF-8 lose only the ASCII white space around them.
std::string trimmed(const std::string& text) {
    // Only when decoding and re-encoding give back the same bytes (valid UTF-8) does Qt's
    // Unicode-aware trimming apply.
    const QString decoded = QString::fromStdString(text);
    if (decoded.toStdString() == text)
        return decoded.trimmed().toStdString();
    constexpr const char* kWhiteSpace = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

std::optional<db::Engine> engineNamed(const std::string& field) {
    const std::string name = automation::toLower(trimmed(field));
    // An empty engine field means SQLite, and so does one missing from the line, which the resize
    // to nine leaves empty; letter case is ignored.
    if (name.empty() || name == "sqlite")
        return db::Engine::SQLite;
    if (name == "postgresql")
        return db::Engine::PostgreSQL;
    return std::nullopt;
}

}  // namespace

const char* engineCaption(db::Engine engine) {
    return engine == db::Engine::PostgreSQL ? "PostgreSQL" : "SQLite";
}

std::string DbCreationCommandLine::joinArguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty())
            text += ' ';
        text += argument;
    }
    return text;
}

std::vector<std::string> DbCreationCommandLine::splitFields(const std::string& text) {
    // Starts with one field, so "a,b" gives two, "a,,b" keeps an empty middle field, and an empty
    // text gives one empty field.
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

DbCreationCommandLine DbCreationCommandLine::parse(const std::vector<std::string>& arguments,
                                                   const std::optional<std::string>& passwordFallback) {
    DbCreationCommandLine result;
    std::vector<std::string> fields = splitFields(joinArguments(arguments));
    // fields[0] always exists, since splitFields returns at least one field.
    if (trimmed(fields[0]).empty()) {
        result.m_opensDialog = true;
        return result;
    }
    // For example, "srv,usr,pw" gives three fields and the error "The command line holds 3 fields;
    // at least 4 are needed".
    if (fields.size() < kFewestFields) {
        result.m_error = "The command line holds " + std::to_string(fields.size()) + " field" +
                         (fields.size() == 1 ? "" : "s") + "; at least " + std::to_string(kFewestFields) +
                         " are needed (server,user,password,database)";
        return result;
    }
    if (fields.size() > kMaxFields) {
        result.m_error = "The command line holds " + std::to_string(fields.size()) + " fields; at most " +
                         std::to_string(kMaxFields) + " are allowed";
        return result;
    }
    // Pads the absent optional fields with empty texts so that fields[4] to fields[6] can be read;
    // fields[7] and fields[8] are never read.
    fields.resize(kMaxFields);
    const std::optional<db::Engine> engine = engineNamed(fields[6]);
    if (!engine) {
        result.m_error = "Unknown database engine '" + trimmed(fields[6]) + "' (sqlite or postgresql)";
        return result;
    }
    DbCreateRequest& r = result.m_request;
    r.engine = *engine;
    r.serverName = trimmed(fields[0]);
    r.userName = trimmed(fields[1]);
    r.passWord = trimmed(fields[2]);
    // Only an empty password field takes the fallback; a typed password wins.
    if (r.passWord.empty() && passwordFallback)
        r.passWord = *passwordFallback;
    r.databaseName = trimmed(fields[3]);
    r.sqlScript = trimmed(fields[4]);
    r.dsnName = trimmed(fields[5]);
    // The command line cannot turn either step off.
    r.createDb = true;
    r.createDsn = true;
    return result;
}

const char* DbCreationCommandLine::usage() {
    return "usage: Ordune                  opens the dialog \"Create Database and DSN\" (needs a display)\n"
           "       Ordune SERVER,USER,PASSWORD,DATABASE[,SCRIPT[,DSN[,ENGINE]]]\n"
           "  ENGINE sqlite (the default): SERVER an existing folder, the database DATABASE.db in it;\n"
           "         USER and PASSWORD are not used\n"
           "  ENGINE postgresql: SERVER host or host:port; an empty PASSWORD is taken from OSTREL_DB_PASSWORD\n"
           "  SCRIPT the SQL creation script (sql/create_sqlite.sql, sql/create_postgresql.sql); empty: none\n"
           "  DSN    the ODBC system DSN to register; empty: none\n"
           "  e.g.   Ordune \"/srv/ostrel,,,plant,sql/create_sqlite.sql,plant\"\n"
           "Exit status: 0 done, 1 failed or refused (the reason on standard error).\n";
}

std::optional<std::string> passwordFromEnvironment() {
    // A variable that is set but empty gives an empty string, not nullopt.
    const char* value = std::getenv("OSTREL_DB_PASSWORD");
    if (!value)
        return std::nullopt;
    return std::string(value);
}

}  // namespace dbcreate
