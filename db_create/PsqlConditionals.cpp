#include "db_create/PsqlConditionals.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <cctype>
#include <vector>

namespace dbcreate {

namespace {

// psql's letters of names: ASCII letters, "_" and every byte beyond ASCII.
bool identStart(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalpha(byte) != 0 || c == '_' || byte >= 0x80;
}
bool identContinue(char c) { return identStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '$'; }
bool dollarTagChar(char c) { return identStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The statement sent is COPY ... FROM STDIN: its data lines follow in the script.
bool copiesFromStdin(const std::string& statement) {
    static const QRegularExpression copy(R"(^\s*copy\b.*\bfrom\s+stdin\b)",
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    const std::size_t start = statement.find_first_not_of(" \t\r\n\f\v");
    if (start == std::string::npos || statement.size() - start < 4)
        return false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::tolower(static_cast<unsigned char>(statement[start + i])) != "copy"[i])
            return false;
    }
    return QString::fromStdString(statement).contains(copy);
}

// What a literal \if or \elif value is to psql; unknown for a variable, a
// command's output or anything else decided only when the script runs.
enum class Truth { True, False, Unknown };

Truth literalTruth(const std::string& value) {
    std::string lower;
    for (const char c : value) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0)
            return Truth::Unknown;
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto prefixOf = [&lower](std::string_view word, std::size_t shortest) {
        return lower.size() >= shortest && word.starts_with(lower);
    };
    if (prefixOf("true", 1) || prefixOf("yes", 1) || prefixOf("on", 2) || lower == "1")
        return Truth::True;
    if (prefixOf("false", 1) || prefixOf("no", 1) || prefixOf("off", 2) || lower == "0")
        return Truth::False;
    return Truth::Unknown;
}

// Whether the lines of a branch run: known, or known only at run time.
enum class Activity { Active, Inactive, Unknown };

struct Block {
    int line;
    Activity own;  // within its enclosing block
    Activity taken;  // an earlier branch of the block ran (Active), did not (Inactive), or may have
};

// Reads a script as psql's lexer reads it, as far as the balance of its
// conditional blocks goes. Where what follows depends on what the script does
// when it runs (data of a COPY in a branch whose condition only the run
// decides), the balance cannot be judged: the script is refused.
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    std::string run() {
        while (m_at < m_text.size() && !m_undecided) {
            const char c = m_text[m_at];
            if (identStart(c))
                identifier();
            else if (std::isdigit(static_cast<unsigned char>(c)) != 0)
                number();
            else if (c == '\'' || c == '"')
                quoted(c, false);
            else if (c == '-' && next() == '-')
                skipToLineEnd();
            else if (c == '/' && next() == '*')
                skipBlockComment();
            else if (c == '$' && dollarQuote())
                continue;
            else if (c == '\\' && (next() == ';' || next() == ':'))
                take(2);
            else if (c == '\\') {
                if (std::string fault = metaCommand(); !fault.empty())
                    return fault;
            } else if (c == ';' && m_parenDepth == 0) {
                advance();
                sent();
            } else {
                if (c == '(')
                    ++m_parenDepth;
                else if (c == ')' && m_parenDepth > 0)
                    --m_parenDepth;
                take(1);
            }
        }
        if (m_undecided)
            return "the COPY on line " + std::to_string(m_undecided) +
                   " lies in a \\if block whose condition only the run decides, so whether the lines after it "
                   "are data or commands cannot be told beforehand";
        if (!m_blocks.empty())
            return "\\if on line " + std::to_string(m_blocks.back().line) + " has no \\endif";
        return {};
    }

private:
    char at(std::size_t offset) const { return m_at + offset < m_text.size() ? m_text[m_at + offset] : '\0'; }
    char next() const { return at(1); }
    // Every step goes through here: at the end of a line on which COPY
    // statements were sent, their data lines are passed over.
    void advance() {
        const bool lineEnd = m_text[m_at] == '\n';
        ++m_at;
        if (!lineEnd)
            return;
        ++m_line;
        for (; m_copiesPending > 0; --m_copiesPending)
            skipCopyData();
    }
    void take(std::size_t count) {
        for (std::size_t i = 0; i < count && m_at < m_text.size(); ++i) {
            m_statement += m_text[m_at];
            advance();
        }
    }
    void skipToLineEnd() {
        while (m_at < m_text.size() && m_text[m_at] != '\n')
            advance();
    }
    void identifier() {
        const std::size_t start = m_at;
        while (m_at < m_text.size() && identContinue(m_text[m_at]))
            take(1);
        // E'...' takes backslash escapes.
        if (m_at - start == 1 && (m_text[start] == 'E' || m_text[start] == 'e') && at(0) == '\'')
            quoted('\'', true);
    }
    void number() {
        while (m_at < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_at])) != 0)
            take(1);
    }
    // '...' with '' inside (and \' where backslashes escape), "..." with "".
    void quoted(char quote, bool escapes) {
        m_statement += quote;
        advance();
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            advance();
            if (escapes && c == '\\') {
                if (m_at < m_text.size())
                    advance();
            } else if (c == quote) {
                if (at(0) != quote)
                    return;
                advance();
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
    // $tag$ ... $tag$; a "$" that opens none (a parameter $1) is plain text.
    bool dollarQuote() {
        std::size_t end = m_at + 1;
        if (end < m_text.size() && dollarTagChar(m_text[end]) && std::isdigit(static_cast<unsigned char>(m_text[end])))
            return false;
        while (end < m_text.size() && dollarTagChar(m_text[end]))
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

    Activity current() const {
        Activity activity = Activity::Active;
        for (const Block& block : m_blocks) {
            if (block.own == Activity::Inactive)
                return Activity::Inactive;
            if (block.own == Activity::Unknown)
                activity = Activity::Unknown;
        }
        return activity;
    }
    // The statement read so far goes to the server, where the branch runs.
    void sent() {
        if (copiesFromStdin(m_statement))
            copyStarted();
        m_statement.clear();
    }
    void copyStarted() {
        switch (current()) {
        case Activity::Active: ++m_copiesPending; break;
        case Activity::Inactive: break;
        case Activity::Unknown: m_undecided = m_line; break;
        }
    }
    // The data runs from the next line to a line "\." (or the end).
    void skipCopyData() {
        while (m_at < m_text.size()) {
            const std::size_t lineEnd = m_text.find('\n', m_at);
            std::string_view line = m_text.substr(m_at, (lineEnd == std::string_view::npos ? m_text.size() : lineEnd) - m_at);
            m_at = lineEnd == std::string_view::npos ? m_text.size() : lineEnd + 1;
            if (lineEnd != std::string_view::npos)
                ++m_line;
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            if (line == "\\.")
                return;
        }
    }

    // The name of a meta-command: up to a blank or a backslash.
    std::string commandName() {
        std::string name;
        while (m_at < m_text.size() && !space(m_text[m_at]) && m_text[m_at] != '\\') {
            name += m_text[m_at];
            advance();
        }
        return name;
    }
    // One argument, as psql splits them: up to a blank or a backslash outside
    // quotes; quotes end at the line's end at the latest. Empty at the end of
    // the arguments. `literal`: no variable, command or double quote in it.
    std::string argument(bool& literal) {
        literal = true;
        while (m_at < m_text.size() && m_text[m_at] != '\n' && space(m_text[m_at]))
            advance();
        std::string value;
        while (m_at < m_text.size() && !space(m_text[m_at]) && m_text[m_at] != '\\') {
            const char c = m_text[m_at];
            advance();
            if (c == '\'' || c == '`' || c == '"') {
                literal = literal && c == '\'';
                while (m_at < m_text.size() && m_text[m_at] != '\n') {
                    const char inner = m_text[m_at];
                    advance();
                    if (c == '\'' && inner == '\\' && at(0) != '\n') {
                        value += at(0);
                        advance();
                    } else if (inner == c && !(c == '\'' && at(0) == '\'')) {
                        break;
                    } else {
                        if (inner == c)
                            advance();
                        value += inner;
                    }
                }
            } else {
                if (c == ':')
                    literal = false;
                value += c;
            }
        }
        return value;
    }
    bool argumentsEnded() const { return m_at >= m_text.size() || m_text[m_at] == '\n' || m_text[m_at] == '\\'; }
    void skipArguments() {
        bool literal = true;
        for (;;) {
            while (m_at < m_text.size() && m_text[m_at] != '\n' && space(m_text[m_at]))
                advance();
            if (argumentsEnded())
                return;
            argument(literal);
        }
    }
    std::string restOfLine() {
        std::string rest;
        while (m_at < m_text.size() && m_text[m_at] != '\n') {
            rest += m_text[m_at];
            advance();
        }
        return rest;
    }

    // One meta-command; others may follow on its line after a backslash, and
    // SQL after "\\".
    std::string metaCommand() {
        const int line = m_line;
        advance();
        const std::string name = commandName();
        const std::string where = " on line " + std::to_string(line);
        if (name == "if" || name == "elif") {
            bool literal = true;
            const std::string value = argument(literal);
            const Truth truth = literal ? literalTruth(value) : Truth::Unknown;
            if (name == "if")
                m_blocks.push_back(openedBlock(line, truth));
            else if (m_blocks.empty())
                return "\\elif" + where + " has no \\if before it";
            else
                nextBranch(m_blocks.back(), truth);
        } else if (name == "else") {
            if (m_blocks.empty())
                return "\\else" + where + " has no \\if before it";
            nextBranch(m_blocks.back(), Truth::True);
        } else if (name == "endif") {
            if (m_blocks.empty())
                return "\\endif" + where + " has no \\if before it";
            m_blocks.pop_back();
        }
        if (wholeLine(name)) {
            const std::string rest = restOfLine();
            // Here \copy's "stdin" is the script itself.
            static const QRegularExpression fromScript(R"(\bfrom\s+stdin\b)", QRegularExpression::CaseInsensitiveOption);
            if (name == "copy" && QString::fromStdString(rest).contains(fromScript))
                copyStarted();
            return {};
        }
        if (sendsStatement(name)) {
            sent();
        } else if (name == "r" || name == "reset" || name == "gdesc") {
            m_statement.clear();
        }
        // A pipe after \g, \o or \w takes the rest of the line.
        if (pipesOut(name)) {
            while (m_at < m_text.size() && m_text[m_at] != '\n' && space(m_text[m_at]))
                advance();
            if (at(0) == '|') {
                restOfLine();
                return {};
            }
        }
        skipArguments();
        // "\\" returns to SQL; a single backslash starts the next meta-command.
        if (at(0) == '\\' && next() == '\\') {
            advance();
            advance();
        }
        return {};
    }
    Block openedBlock(int line, Truth truth) const {
        if (current() == Activity::Inactive)
            return {line, Activity::Inactive, Activity::Active};
        const Activity own = activityOf(truth);
        return {line, own, own};
    }
    static Activity activityOf(Truth truth) {
        return truth == Truth::True ? Activity::Active : truth == Truth::False ? Activity::Inactive : Activity::Unknown;
    }
    static void nextBranch(Block& block, Truth truth) {
        if (block.taken == Activity::Active) {
            block.own = Activity::Inactive;
        } else if (block.taken == Activity::Inactive) {
            block.own = activityOf(truth);
            block.taken = block.own;
        } else {
            block.own = truth == Truth::False ? Activity::Inactive : Activity::Unknown;
            if (truth == Truth::True)
                block.taken = Activity::Active;
        }
    }
    static bool wholeLine(const std::string& name) {
        static const char* const kWholeLine[] = {"!", "copy", "ef", "ev", "h", "help", "sf", "sf+", "sv", "sv+"};
        for (const char* whole : kWholeLine)
            if (name == whole)
                return true;
        return false;
    }
    static bool sendsStatement(const std::string& name) {
        return name == "g" || name == "gx" || name == "gset" || name == "gexec" || name == "crosstabview" ||
               name == "watch";
    }
    static bool pipesOut(const std::string& name) {
        return name == "g" || name == "gx" || name == "o" || name == "out" || name == "w" || name == "write";
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    int m_line = 1;
    int m_parenDepth = 0;
    std::string m_statement;
    std::vector<Block> m_blocks;
    int m_copiesPending = 0;
    // The line of a COPY whose data may or may not follow; 0: none.
    int m_undecided = 0;
};

}  // namespace

std::string unbalancedConditionals(std::string_view script) { return Scanner(script).run(); }

}  // namespace dbcreate
