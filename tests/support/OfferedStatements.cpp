/*
 * Splits the text after the first occurrence of `lead` into statements at semicolons, skipping any
 * semicolon inside single quotes.
 */
#include "tests/support/OfferedStatements.h"

namespace testsupport {

std::vector<std::string> offeredStatements(const std::string& text, const std::string& lead, std::size_t count) {
    std::vector<std::string> statements;
    std::size_t at = text.find(lead);
    if (at == std::string::npos)
        return statements;
    at += lead.size();
    while (statements.size() < count) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n'))
            ++at;
        bool quoted = false;
        std::size_t end = at;
        // For example, "INSERT INTO t VALUES('a;b'); X" yields "INSERT INTO t VALUES('a;b')",
        // because the quoted ";" is passed over.
        for (; end < text.size() && (quoted || text[end] != ';'); ++end)
            if (text[end] == '\'')
                quoted = !quoted;
        // A last statement with no closing ";" is not returned.
        if (end == text.size())
            break;
        statements.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return statements;
}

}  // namespace testsupport
