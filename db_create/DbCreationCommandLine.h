#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db_create/DbCreateRequest.h"

namespace dbcreate {

// The command line: server, user, password, database, script file, DSN name
// and engine ("sqlite", the default, or "postgresql"), separated by ",".
// Nothing is quoted, so no value can hold a comma; white space around a value
// (blanks, tabs, line breaks) is dropped, as in the dialog; fields eight and
// nine are accepted and ignored.
class DbCreationCommandLine {
public:
    static constexpr std::size_t kFewestFields = 4;  // up to the database
    static constexpr std::size_t kMaxFields = 9;

    // The process arguments joined by blanks, so that both `a,b,c` and
    // `a, b, c` read the same.
    static std::string joinArguments(const std::vector<std::string>& arguments);
    // Split character by character: every "," starts the next field.
    static std::vector<std::string> splitFields(const std::string& text);

    // No command line, or a first field that is empty after trimming: the
    // dialog opens.
    bool opensDialog() const { return m_opensDialog; }
    // The command-line form, for --help and a line that cannot be read.
    static const char* usage();
    // Set when the command line cannot be run; the text says why.
    const std::string& error() const { return m_error; }
    const DbCreateRequest& request() const { return m_request; }

    // `passwordFallback` stands in for an empty password field (the
    // environment's OSTREL_DB_PASSWORD), so a password need not be typed on
    // a command line that other users can see.
    static DbCreationCommandLine parse(const std::vector<std::string>& arguments,
                                       const std::optional<std::string>& passwordFallback);

private:
    bool m_opensDialog = false;
    std::string m_error;
    DbCreateRequest m_request;
};

// OSTREL_DB_PASSWORD, when set.
std::optional<std::string> passwordFromEnvironment();

}  // namespace dbcreate
