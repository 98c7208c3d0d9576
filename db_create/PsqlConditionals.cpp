#include "db_create/PsqlConditionals.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <cctype>
#include <vector>

namespace dbcreate {

namespace {

bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The statement read so far ends in COPY ... FROM STDIN: its data lines follow.
bool copiesFromStdin(const std::string& statement) {
    const std::size_t start = statement.find_first_not_of(" \t\r\n\f");
    if (start == std::string::npos || statement.size() - start < 4)
        return false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::tolower(static_cast<unsigned char>(statement[start + i])) != "copy"[i])
            return false;
    }
    static const QRegularExpression copy(R"(^\s*copy\b.*\bfrom\s+stdin\b)",
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    return QString::fromStdString(statement).contains(copy);
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    std::string run() {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '\'' || c == '"')
                skipQuoted(c);
            else if (c == '-' && next() == '-')
                skipToLineEnd();
            else if (c == '/' && next() == '*')
                skipBlockComment();
            else if (c == '$' && dollarTag())
                continue;
            else if (c == '\\') {
                if (std::string fault = metaCommand(); !fault.empty())
                    return fault;
            } else if (c == ';') {
                endStatement();
            } else {
                m_statement += c;
                advance();
            }
        }
        if (!m_open.empty())
            return "\\if on line " + std::to_string(m_open.back()) + " has no \\endif";
        return {};
    }

private:
    char next() const { return m_at + 1 < m_text.size() ? m_text[m_at + 1] : '\0'; }
    void advance() {
        if (m_text[m_at] == '\n')
            ++m_line;
        ++m_at;
    }
    void skipToLineEnd() {
        while (m_at < m_text.size() && m_text[m_at] != '\n')
            advance();
    }
    // '...' with '' inside (and \' in an E'...' string), "..." with "" inside.
    void skipQuoted(char quote) {
        const bool escapes = quote == '\'' && !m_statement.empty() &&
                             (m_statement.back() == 'E' || m_statement.back() == 'e') &&
                             (m_statement.size() == 1 || !wordChar(m_statement[m_statement.size() - 2]));
        m_statement += quote;
        advance();
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (escapes && c == '\\') {
                advance();
                if (m_at < m_text.size())
                    advance();
                continue;
            }
            advance();
            if (c == quote) {
                if (m_at < m_text.size() && m_text[m_at] == quote) {
                    advance();
                    continue;
                }
                return;
            }
        }
    }
    void skipBlockComment() {
        int depth = 0;
        while (m_at < m_text.size()) {
            if (m_text[m_at] == '/' && next() == '*') {
                ++depth;
                advance();
            } else if (m_text[m_at] == '*' && next() == '/') {
                advance();
                advance();
                if (--depth == 0)
                    return;
                continue;
            }
            advance();
        }
    }
    // $tag$ ... $tag$ (not a positional $1); true when one was skipped.
    bool dollarTag() {
        if (!m_statement.empty() && wordChar(m_statement.back()))
            return false;
        std::size_t end = m_at + 1;
        while (end < m_text.size() && wordChar(m_text[end]) && !(end == m_at + 1 && std::isdigit(static_cast<unsigned char>(m_text[end]))))
            ++end;
        if (end >= m_text.size() || m_text[end] != '$')
            return false;
        const std::string_view tag = m_text.substr(m_at, end - m_at + 1);
        const std::size_t close = m_text.find(tag, end + 1);
        const std::size_t stop = close == std::string_view::npos ? m_text.size() : close + tag.size();
        while (m_at < stop)
            advance();
        m_statement += "$$";
        return true;
    }
    void endStatement() {
        const bool copyData = copiesFromStdin(m_statement);
        m_statement.clear();
        advance();
        if (!copyData)
            return;
        skipCopyData();
    }
    // The data runs from the next line to a line "\.".
    void skipCopyData() {
        skipToLineEnd();
        while (m_at < m_text.size()) {
            advance();
            const std::size_t lineEnd = std::min(m_text.find('\n', m_at), m_text.size());
            std::string_view line = m_text.substr(m_at, lineEnd - m_at);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            skipToLineEnd();
            if (line == "\\.")
                return;
        }
    }
    // A meta-command: its name, then its arguments to the line's end (or a "\\").
    std::string metaCommand() {
        const int line = m_line;
        advance();
        std::string name;
        while (m_at < m_text.size() && std::isalpha(static_cast<unsigned char>(m_text[m_at]))) {
            name += m_text[m_at];
            advance();
        }
        const std::string where = " on line " + std::to_string(line);
        if (name == "if") {
            m_open.push_back(line);
        } else if (name == "elif" || name == "else") {
            if (m_open.empty())
                return "\\" + name + where + " has no \\if before it";
        } else if (name == "endif") {
            if (m_open.empty())
                return "\\endif" + where + " has no \\if before it";
            m_open.pop_back();
        }
        // A statement that a meta-command sends on ends with it.
        if (name.starts_with("g") || name == "crosstabview" || name == "watch")
            m_statement.clear();
        const std::size_t lineEnd = std::min(m_text.find('\n', m_at), m_text.size());
        const std::string arguments(m_text.substr(m_at, lineEnd - m_at));
        // Here psql's input is the script: \copy reads its data from it too.
        static const QRegularExpression fromInput(R"(\bfrom\s+p?stdin\b)", QRegularExpression::CaseInsensitiveOption);
        if (name == "copy" && QString::fromStdString(arguments).contains(fromInput))
            skipCopyData();
        else
            skipToLineEnd();
        return {};
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    int m_line = 1;
    std::string m_statement;
    std::vector<int> m_open;
};

}  // namespace

std::string unbalancedConditionals(std::string_view script) { return Scanner(script).run(); }

}  // namespace dbcreate
