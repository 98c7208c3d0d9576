#include "db_create/PsqlScriptCheck.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace dbcreate {

namespace {

// psql includes files within files; a file that includes itself would never end.
constexpr int kMaxIncludeDepth = 16;

// psql's letters of names: ASCII letters, "_" and every byte beyond ASCII.
bool identStart(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalpha(byte) != 0 || c == '_' || byte >= 0x80;
}
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool identContinue(char c) { return identStart(c) || isDigit(c) || c == '$'; }
bool dollarTagChar(char c) { return identStart(c) || isDigit(c); }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool hasLowerCase(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}
std::string lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
// What psql makes of \n and the like in a quoted argument of a meta-command.
char escaped(char c) {
    switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case 'b': return '\b';
    case 'f': return '\f';
    default: return c;
    }
}
std::string onLine(int line) { return " on line " + std::to_string(line); }

std::vector<std::string> firstWords(const std::string& statement, std::size_t count);

// The statement sent is COPY ... FROM STDIN: its data lines follow in the
// script. Only "COPY [BINARY] table [(columns)] FROM STDIN" reads them; a
// "from stdin" elsewhere (COPY (SELECT ... FROM stdin) TO STDOUT, of a table
// named stdin) reads none, and the lines after it are commands.
bool copiesFromStdin(const std::string& statement) {
    const std::vector<std::string> words = firstWords(statement, statement.size());
    const auto word = [&words](std::size_t at) { return at < words.size() ? words[at] : std::string(); };
    std::size_t at = 0;
    if (word(at++) != "copy")
        return false;
    if (word(at) == "binary")
        ++at;
    // The table's name: names (a quoted one is its quote here) joined by ".".
    do {
        if (word(at).empty() || word(at) == "(" || word(at) == ".")
            return false;
        ++at;
    } while (word(at) == "." && ++at);
    if (word(at) == "(") {
        for (int depth = 0; at < words.size(); ++at) {
            depth += word(at) == "(" ? 1 : word(at) == ")" ? -1 : 0;
            if (depth == 0)
                break;
        }
        ++at;
    }
    return word(at) == "from" && word(at + 1) == "stdin";
}

// The first words of a statement, lower-cased; a sign other than a name's is a word of its own.
std::vector<std::string> firstWords(const std::string& statement, std::size_t count) {
    std::vector<std::string> words;
    std::string word;
    const auto push = [&words](std::string& text) {
        if (!text.empty())
            words.push_back(lowered(text));
        text.clear();
    };
    for (const char c : statement) {
        if (words.size() >= count)
            break;
        if (identContinue(c)) {
            word += c;
            continue;
        }
        push(word);
        if (!space(c)) {
            std::string sign(1, c);
            push(sign);
        }
    }
    push(word);
    if (words.size() > count)
        words.resize(count);
    return words;
}

// The words by which a statement ends the transaction it runs in; empty when it does not.
std::string transactionEnd(const std::string& statement) {
    const std::vector<std::string> words = firstWords(statement, 3);
    const auto word = [&words](std::size_t at) { return at < words.size() ? words[at] : std::string(); };
    if (word(0) == "commit" || word(0) == "end" || word(0) == "abort")
        return QString::fromStdString(word(0)).toUpper().toStdString();
    if (word(0) == "rollback") {
        const std::size_t to = word(1) == "work" || word(1) == "transaction" ? 2 : 1;
        return word(to) == "to" ? std::string() : "ROLLBACK";
    }
    if (word(0) == "prepare" && word(1) == "transaction")
        return "PREPARE TRANSACTION";
    return {};
}

// COPY ... FROM PROGRAM or TO PROGRAM: the server starts the program.
bool copiesWithProgram(const std::string& statement) {
    static const QRegularExpression copy(R"(^\s*copy\b.*\b(from|to)\s+program\b)",
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    return QString::fromStdString(statement).contains(copy);
}

// An encoding whose characters beyond ASCII hold no ASCII byte, as the
// server names it once its letters are lower-cased and all but letters and
// digits dropped; DEFAULT is the encoding psql began in.
bool keepsAsciiBytes(const std::string& name) {
    static const QRegularExpression safe(
        "^(default|utf8|unicode|sqlascii|latin([1-9]|10)|iso8859([1-9]|1[03-6])|win(125[0-8]|866|874)|"
        "koi8[ru]?|euc(jp|cn|kr|tw|jis2004)|muleinternal)$");
    std::string cleaned;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0)
            cleaned += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return QString::fromStdString(cleaned).contains(safe);
}

// SET client_encoding (or SET NAMES): psql reads what follows in that
// encoding, where a backslash or quote can hide in a character. One that
// names, in plain words, an encoding without such characters (as dumps of a
// database begin with "SET client_encoding = 'UTF8';") changes nothing of
// how the script is read. `text` is the statement as the script writes it.
bool setsClientEncoding(const std::string& statement, std::string_view text) {
    const std::vector<std::string> words = firstWords(statement, 3);
    if (words.empty() || words[0] != "set")
        return false;
    const std::size_t at = words.size() > 1 && (words[1] == "session" || words[1] == "local") ? 2 : 1;
    if (at >= words.size() || (words[at] != "client_encoding" && words[at] != "names"))
        return false;
    static const QRegularExpression plain(
        R"(^\s*set\s+((session|local)\s+)?(client_encoding\s*(=|\s+to)|names)\s*('([A-Za-z0-9_-]+)'|([A-Za-z0-9_]+))\s*;?\s*$)",
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = plain.match(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (!match.hasMatch())
        return true;
    const QString name = match.captured(6).isEmpty() ? match.captured(7) : match.captured(6);
    return !keepsAsciiBytes(name.toStdString());
}

// The settings of psql's own (names without a lower-case letter) a script may
// set: the run's safety settings only to the values the run gives them, and
// those that change no more than what psql prints.
struct OwnSetting {
    const char* name;
    const char* runValue;  // nullptr: any value
};
constexpr OwnSetting kOwnSettings[] = {{"ON_ERROR_STOP", "on"}, {"AUTOCOMMIT", "off"}, {"ON_ERROR_ROLLBACK", "off"},
                                       {"ECHO", nullptr},       {"QUIET", nullptr},     {"VERBOSITY", nullptr},
                                       {"SHOW_CONTEXT", nullptr}};

// Meta-commands that only print, make psql stricter, or end the script (which
// then fails as not run to its end).
bool harmless(const std::string& name) {
    return name == "echo" || name == "qecho" || name == "warn" || name == "restrict" || name == "unrestrict" ||
           name == "q" || name == "quit";
}
bool isInclude(const std::string& name) {
    return name == "i" || name == "include" || name == "ir" || name == "include_relative";
}
bool pipesOut(const std::string& name) {
    return name == "g" || name == "gx" || name == "o" || name == "out" || name == "w" || name == "write";
}

// The folder psql takes a file's name to be in: none for a bare name.
std::string psqlFolderOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash == 0 ? 1 : slash);
}

// \copy's direction and what it reads or writes, as psql reads the rest of its line.
struct CopyEnds {
    bool read = false;  // from
    bool parsed = false;
    std::string other;  // stdin, pstdin, stdout, pstdout, program, or a file ('...' or a word)
};

// `backslashEscapes`: how psql reads quotes in a query while
// standard_conforming_strings is off.
CopyEnds copyEnds(const std::string& rest, bool backslashEscapes) {
    CopyEnds ends;
    std::size_t at = 0;
    const auto blanks = [&] {
        while (at < rest.size() && space(rest[at]))
            ++at;
    };
    // A parenthesised query or column list, with quotes in it.
    const auto parenthesised = [&] {
        int depth = 0;
        while (at < rest.size()) {
            const char c = rest[at++];
            if (c == '\'' || c == '"') {
                while (at < rest.size() && rest[at] != c)
                    at += backslashEscapes && c == '\'' && rest[at] == '\\' ? 2 : 1;
                ++at;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return;
            }
        }
    };
    const auto word = [&] {
        std::string text;
        while (at < rest.size() && !space(rest[at]) && rest[at] != '(') {
            if (rest[at] == '"') {
                text += rest[at++];
                while (at < rest.size() && rest[at] != '"')
                    text += rest[at++];
            }
            if (at < rest.size())
                text += rest[at++];
        }
        return text;
    };
    blanks();
    if (at < rest.size() && rest[at] == '(') {
        parenthesised();
    } else {
        word();
        blanks();
        if (at < rest.size() && rest[at] == '(')
            parenthesised();
    }
    blanks();
    const std::string direction = lowered(word());
    if (direction != "from" && direction != "to")
        return ends;
    ends.read = direction == "from";
    blanks();
    // psql's word there ends at a blank, ";" or a quote: program'...' is a program.
    std::size_t end = at;
    while (end < rest.size() && !space(rest[end]) && rest[end] != ';' && rest[end] != '\'')
        ++end;
    ends.other = at < rest.size() && rest[at] == '\'' ? std::string("'") : lowered(rest.substr(at, end - at));
    ends.parsed = !ends.other.empty();
    return ends;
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
    Scanner(std::string_view text, std::string workingFolder, std::string ownFolder, int depth)
        : m_text(text), m_workingFolder(std::move(workingFolder)), m_ownFolder(std::move(ownFolder)), m_depth(depth) {}

    std::string run() {
        while (m_at < m_text.size() && m_fault.empty() && !m_undecided) {
            const char c = m_text[m_at];
            if (identStart(c))
                identifier();
            else if (isDigit(c))
                number();
            else if (c == '\'' || c == '"')
                quoted(c, false);
            else if (c == '-' && next() == '-')
                skipToLineEnd();
            else if (c == '/' && next() == '*')
                skipBlockComment();
            else if (c == '$' && dollarQuote())
                continue;
            else if (c == ':')
                variableReference();
            else if (c == '\\' && next() == ';') {
                advance();
                advance();
                ended(false);
            } else if (c == '\\' && next() == ':')
                take(2);
            else if (c == '\\')
                metaCommand();
            else if (c == ';' && m_parenDepth == 0) {
                advance();
                ended(m_beginDepth == 0);
            } else {
                if (c == '(' && m_parenDepth++ == 0)
                    m_parenLine = m_line;
                else if (c == ')' && m_parenDepth > 0)
                    --m_parenDepth;
                take(1);
            }
        }
        // psql sends a statement the input ends in as well; one inside a
        // parenthesis would take in the run's closing lines.
        if (m_fault.empty() && !m_undecided)
            checkStatement();
        if (m_parenDepth > 0)
            leftOpen("a parenthesis", m_parenLine);
        if (m_beginDepth > 0)
            leftOpen("a BEGIN ... END block", m_beginLine);
        if (!m_fault.empty())
            return m_fault;
        if (m_undecided)
            return "does not close its conditional blocks: the COPY on line " + std::to_string(m_undecided) +
                   " lies in a \\if block whose condition only the run decides, so whether the lines after it "
                   "are data or commands cannot be told beforehand";
        if (!m_blocks.empty())
            return "does not close its conditional blocks: \\if on line " + std::to_string(m_blocks.back().line) +
                   " has no \\endif";
        return {};
    }

private:
    // One argument of a meta-command, as psql splits them.
    struct Argument {
        std::string value;
        bool literal = true;  // no variable, command or double quote in it
        bool command = false;  // a `command`, which psql runs in a shell
    };

    void fault(const std::string& text) {
        if (m_fault.empty())
            m_fault = text;
    }
    void startsProgram(int line, const std::string& how) {
        fault("starts a program" + onLine(line) + " (" + how + "); a script run here runs SQL and starts no program");
    }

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
    void addToStatement(char c) {
        if (!space(c) && m_statement.find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
            m_statementLine = m_line;
            m_statementStart = m_at;
        }
        m_statement += c;
    }
    void take(std::size_t count) {
        for (std::size_t i = 0; i < count && m_at < m_text.size(); ++i) {
            addToStatement(m_text[m_at]);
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
            return quoted('\'', true);
        // psql reads N'', B'', X'', U&'' and U&"" as no name.
        if (at(0) == '\'' || (at(0) == '&' && (next() == '\'' || next() == '"')))
            return;
        psqlWord(lowered(std::string(m_text.substr(start, m_at - start))));
    }
    void digits() {
        while (m_at < m_text.size() && isDigit(m_text[m_at]))
            take(1);
    }
    // A number and a letter right after it are read as one word by some
    // psql versions and as two by others: 1e'...' is an E'...' string to
    // one and a plain string to another.
    void number() {
        const int line = m_line;
        digits();
        if (at(0) == '.' && next() != '.') {
            take(1);
            digits();
        }
        const bool sign = next() == '+' || next() == '-';
        if ((at(0) == 'e' || at(0) == 'E') && (isDigit(next()) || (sign && isDigit(at(2))))) {
            take(sign ? 2 : 1);
            digits();
        }
        if (m_at < m_text.size() && identStart(at(0)))
            fault("holds a number followed directly by a letter" + onLine(line) +
                  " (such as 1e'...'), which psql versions read differently: put a blank between them");
    }
    // Just past the quote that closes the one at `open`; '' (and "") stand
    // for the quote, and with escapes \ takes the next character. npos: none
    // closes it.
    std::size_t quoteEnd(std::size_t open, bool escapes) const {
        const char quote = m_text[open];
        std::size_t i = open + 1;
        while (i < m_text.size()) {
            const char c = m_text[i++];
            if (escapes && c == '\\') {
                if (i < m_text.size())
                    ++i;
            } else if (c == quote) {
                if (i >= m_text.size() || m_text[i] != quote)
                    return i;
                ++i;
            }
        }
        return std::string_view::npos;
    }
    // A script that ends inside a quote or comment would take the run's own
    // closing lines into it, and psql would name a line the script does not have.
    void leftOpen(const std::string& what, int line) {
        fault("leaves " + what + " open at its end (from line " + std::to_string(line) + ")");
    }
    // A '...' string ends where psql ends it only when it ends there with
    // and without backslash escapes: the script (or the login's settings) may
    // switch standard_conforming_strings off.
    void quoted(char quote, bool escapes) {
        const int line = m_line;
        const std::size_t end = quoteEnd(m_at, escapes);
        if (end == std::string_view::npos)
            leftOpen(quote == '"' ? "a quoted name" : "a quoted string", line);
        else if (quote == '\'' && !escapes && quoteEnd(m_at, true) != end)
            fault("holds a string" + onLine(line) +
                  " whose end depends on standard_conforming_strings (a backslash before a quote): write it "
                  "as E'...' with \\\\ for a backslash");
        addToStatement(quote);
        while (m_at < std::min(end, m_text.size()))
            advance();
    }
    void skipBlockComment() {
        const int line = m_line;
        int depth = 0;
        while (m_at < m_text.size()) {
            if (m_text[m_at] == '/' && next() == '*') {
                ++depth;
                advance();
            } else if (m_text[m_at] == '*' && next() == '/') {
                advance();
                advance();
                if (--depth == 0)
                    break;
                continue;
            }
            advance();
        }
        if (depth > 0)
            leftOpen("a comment", line);
        // The server reads a comment as a blank.
        addToStatement(' ');
    }
    // $tag$ ... $tag$; a "$" that opens none (a parameter $1) is plain text.
    bool dollarQuote() {
        std::size_t end = m_at + 1;
        if (end < m_text.size() && isDigit(m_text[end]))
            return false;
        while (end < m_text.size() && dollarTagChar(m_text[end]))
            ++end;
        if (end >= m_text.size() || m_text[end] != '$')
            return false;
        const std::string_view tag = m_text.substr(m_at, end - m_at + 1);
        const std::size_t close = m_text.find(tag, end + 1);
        if (close == std::string_view::npos)
            leftOpen("a dollar-quoted string", m_line);
        const std::size_t stop = close == std::string_view::npos ? m_text.size() : close + tag.size();
        addToStatement('$');
        addToStatement('$');
        while (m_at < stop)
            advance();
        return true;
    }
    // ":name" in SQL is the variable's value, which psql reads again as
    // script text: it could hold statements or meta-commands that no check
    // saw. ":'name'" and ":\"name\"" quote the value; "::" is a cast. A name
    // that begins with a digit is never the script's (\set refuses it), so
    // an array slice [1:2] stays as it is.
    void variableReference() {
        if (next() == ':') {
            take(2);
            return;
        }
        if (identStart(next())) {
            const int line = m_line;
            std::size_t end = m_at + 1;
            while (end < m_text.size() && (identStart(m_text[end]) || isDigit(m_text[end])))
                ++end;
            const std::string name(m_text.substr(m_at + 1, end - m_at - 1));
            fault("uses the value of the variable " + name + " as SQL" + onLine(line) + " (:" + name +
                  "), which psql would read again as script text: write :'" + name + "' for a literal or :\"" +
                  name + "\" for a name");
            return;
        }
        take(1);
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
    void checkStatement(bool bodyEnd = false) {
        if (const std::string ending = bodyEnd ? std::string() : transactionEnd(m_statement); !ending.empty())
            fault("ends the transaction it runs in" + onLine(m_statementLine) + " (" + ending +
                  "), which only the run ends");
        else if (copiesWithProgram(m_statement))
            startsProgram(m_statementLine, "COPY ... PROGRAM, on the server");
        else if (setsClientEncoding(m_statement, m_text.substr(m_statementStart, m_at - m_statementStart)))
            fault("changes the client encoding" + onLine(m_statementLine) +
                  ", in which psql would read the rest of the script");
    }
    // A statement ends (";" or "\\;"); psql sends it, with those before it
    // that "\\;" joined, once `psqlSends` (not within the BEGIN ... END of
    // CREATE FUNCTION or PROCEDURE): the data of a COPY ... FROM STDIN among
    // them follows the line on which they are sent. A COPY within such a
    // block may run or be part of the routine, as the server reads it.
    void ended(bool psqlSends) {
        // The END that closes a routine's BEGIN ATOMIC body ends no transaction.
        const bool bodyEnd = m_bodyEnded && firstWords(m_statement, 2) == std::vector<std::string>{"end"};
        m_bodyEnded = false;
        checkStatement(bodyEnd);
        if (copiesFromStdin(m_statement)) {
            if (m_beginDepth > 0)
                fault("holds a COPY ... FROM STDIN" + onLine(m_statementLine) +
                      " within a BEGIN ... END block (from line " + std::to_string(m_beginLine) +
                      "), whose data lines cannot be told beforehand");
            ++m_copiesUnsent;
        }
        m_statement.clear();
        m_psqlUnsent = !psqlSends;
        if (!psqlSends)
            return;
        for (; m_copiesUnsent > 0; --m_copiesUnsent)
            copyStarted();
        m_psqlWordCount = 0;
        m_beginDepth = 0;
        m_lastPsqlWord.clear();
    }
    // psql's own reckoning of where a statement ends: in one that begins
    // CREATE [OR REPLACE] FUNCTION or PROCEDURE, ";" ends nothing within
    // BEGIN ... END (CASE ... END counts within it), outside parentheses.
    void psqlWord(const std::string& word) {
        static const char* const kHeads[] = {"create", "function", "procedure", "or", "replace"};
        if (m_psqlWordCount == 0)
            m_psqlWords.fill('\0');
        if (m_psqlWordCount < m_psqlWords.size() && std::find(std::begin(kHeads), std::end(kHeads), word) != std::end(kHeads))
            m_psqlWords[m_psqlWordCount] = word[0];
        ++m_psqlWordCount;
        const auto& w = m_psqlWords;
        const bool routine =
            w[0] == 'c' && (w[1] == 'f' || w[1] == 'p' || (w[1] == 'o' && w[2] == 'r' && (w[3] == 'f' || w[3] == 'p')));
        if (!routine || m_parenDepth != 0)
            return;
        const bool afterBegin = m_lastPsqlWord == "begin";
        m_lastPsqlWord = word;
        if (word == "begin" && m_beginDepth++ == 0) {
            m_beginLine = m_line;
            m_atomicBody = false;
        } else if (word == "atomic" && afterBegin && m_beginDepth == 1) {
            m_atomicBody = true;
        } else if (word == "case" && m_beginDepth >= 1) {
            ++m_beginDepth;
        } else if (word == "end" && m_beginDepth > 0 && --m_beginDepth == 0) {
            m_bodyEnded = m_atomicBody;
        }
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
    void skipBlanks() {
        while (m_at < m_text.size() && m_text[m_at] != '\n' && space(m_text[m_at]))
            advance();
    }
    // Up to a blank or a backslash outside quotes; quotes end at the line's
    // end at the latest. Empty at the end of the arguments.
    Argument argument() {
        Argument argument;
        skipBlanks();
        while (m_at < m_text.size() && !space(m_text[m_at]) && m_text[m_at] != '\\') {
            const char c = m_text[m_at];
            advance();
            if (c == '\'' || c == '`' || c == '"') {
                argument.literal = argument.literal && c == '\'';
                argument.command = argument.command || c == '`';
                while (m_at < m_text.size() && m_text[m_at] != '\n') {
                    const char inner = m_text[m_at];
                    advance();
                    if (c == '\'' && inner == '\\' && at(0) != '\n') {
                        // Octal and hexadecimal escapes are not read here: their value is unknown.
                        if ((at(0) >= '0' && at(0) <= '7') || at(0) == 'x')
                            argument.literal = false;
                        argument.value += escaped(at(0));
                        advance();
                    } else if (inner == c && !(c == '\'' && at(0) == '\'')) {
                        break;
                    } else {
                        if (inner == c)
                            advance();
                        argument.value += inner;
                    }
                }
            } else {
                if (c == ':')
                    argument.literal = false;
                argument.value += c;
            }
        }
        return argument;
    }
    bool argumentsEnded() const { return m_at >= m_text.size() || m_text[m_at] == '\n' || m_text[m_at] == '\\'; }
    // The rest of the arguments, of which psql would run none as a command.
    void skipArguments(const std::string& name, int line) {
        for (;;) {
            skipBlanks();
            if (argumentsEnded())
                return;
            if (argument().command)
                startsProgram(line, "a `command` in the arguments of \\" + name);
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
    // SQL after "\\". Only those a creation script needs may be used.
    void metaCommand() {
        const int line = m_line;
        advance();
        const std::string name = commandName();
        if (name == "if" || name == "elif" || name == "else" || name == "endif")
            conditional(name, line);
        else if (name == "copy")
            return slashCopy(line);
        else if (isInclude(name))
            include(name, line);
        else if (name == "set")
            setVariable(line);
        else if (name == "unset")
            unsetVariable(line);
        else if (name == "g" || name == "gx")
            sendBuffer(name, line);
        else if (!harmless(name))
            return refuse(name, line);
        if (!m_fault.empty())
            return;
        skipArguments(name, line);
        // "\\" returns to SQL; a single backslash starts the next meta-command.
        if (at(0) == '\\' && next() == '\\') {
            advance();
            advance();
        }
    }
    void refuse(const std::string& name, int line) {
        skipBlanks();
        if (name == "!")
            return startsProgram(line, "\\!");
        if (pipesOut(name) && at(0) == '|')
            return startsProgram(line, "\\" + name + " |");
        fault("uses \\" + name + onLine(line) +
              ", which a script run here may not use: it may use \\if, \\elif, \\else, \\endif, \\echo, \\qecho, "
              "\\warn, \\set, \\unset, \\copy, \\i, \\ir, \\g, \\gx and \\q");
    }
    // psql drops the text a skipped branch added to the statement it builds,
    // and keeps what a branch that ran added: a statement that spans a
    // conditional would be read otherwise than it is sent.
    void conditional(const std::string& name, int line) {
        if (m_statement.find_first_not_of(" \t\r\n\f\v") != std::string::npos || m_parenDepth > 0 ||
            m_psqlUnsent || m_beginDepth > 0)
            return fault("leaves a statement unfinished at \\" + name + onLine(line) + " (from line " +
                         std::to_string(m_statementLine) +
                         "): end each statement before \\if, \\elif, \\else and \\endif");
        Truth truth = Truth::True;
        if (name == "if" || name == "elif") {
            const Argument value = argument();
            if (value.command)
                return startsProgram(line, "a `command` in the arguments of \\" + name);
            truth = value.literal ? literalTruth(value.value) : Truth::Unknown;
        }
        const std::string unpaired =
            "does not close its conditional blocks: \\" + name + onLine(line) + " has no \\if before it";
        if (name == "if") {
            m_blocks.push_back(openedBlock(line, truth));
        } else if (m_blocks.empty()) {
            fault(unpaired);
        } else if (name == "endif") {
            m_blocks.pop_back();
        } else {
            nextBranch(m_blocks.back(), truth);
        }
    }
    // psql reads \copy's line itself, without variables or commands.
    void slashCopy(int line) {
        const std::string rest = restOfLine();
        const CopyEnds ends = copyEnds(rest, false);
        const CopyEnds escaped = copyEnds(rest, true);
        if (!ends.parsed || escaped.read != ends.read || escaped.other != ends.other)
            return fault("uses \\copy" + onLine(line) + " in a form the run cannot read; nothing of it is known");
        if (ends.other == "program")
            return startsProgram(line, "\\copy ... program");
        if (!ends.read) {
            if (ends.other != "stdout" && ends.other != "pstdout")
                fault("writes a file" + onLine(line) + " (\\copy ... to a file); a script run here writes none");
            return;
        }
        // psql's own input is the script that runs, not a file it includes.
        if (ends.other == "pstdin" && m_depth > 0)
            return fault("reads, with \\copy ... from pstdin" + onLine(line) +
                         ", the lines of the script that includes it");
        if (ends.other == "stdin" || ends.other == "pstdin")
            copyStarted();
    }
    // The included file is read as the script is; psql finds \i's relative
    // names in its working folder and \ir's beside the file that includes.
    void include(const std::string& name, int line) {
        const Argument file = argument();
        if (file.command)
            return startsProgram(line, "a `command` in the arguments of \\" + name);
        if (!file.literal || file.value.empty() || file.value.front() == '~' || file.value == "-")
            return fault("includes a file" + onLine(line) +
                         " that the run cannot tell beforehand (a variable, ~ or its own input): give its path");
        // psql names \ir's file from the name of the file that includes it,
        // and takes "folder/.." out of a name before the system reads it
        // (where the folder is a link, the system would go elsewhere).
        const bool besideThis = name == "ir" || name == "include_relative";
        const std::string given = besideThis && file.value.front() != '/' && !m_ownFolder.empty()
                                      ? m_ownFolder + "/" + file.value
                                      : file.value;
        const std::string psqlName = std::filesystem::path(given).lexically_normal().string();
        const std::string path = psqlName.front() == '/' ? psqlName : m_workingFolder + "/" + psqlName;
        const std::string includes = "includes the file '" + path + "'" + onLine(line);
        if (m_depth + 1 >= kMaxIncludeDepth)
            return fault(includes + ", more than " + std::to_string(kMaxIncludeDepth) + " files deep");
        struct stat status {};
        std::ifstream input(path, std::ios::binary);
        std::stringstream text;
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || !(text << input.rdbuf()))
            return fault(includes + ", which cannot be read as a file");
        const std::string inner = Scanner(text.str(), m_workingFolder, psqlFolderOf(psqlName), m_depth + 1).run();
        if (!inner.empty())
            fault(includes + ", which " + inner);
    }
    void setVariable(int line) {
        skipBlanks();
        if (argumentsEnded())
            return;  // lists the variables
        const Argument name = argument();
        std::string value;
        bool literal = true;
        for (skipBlanks(); !argumentsEnded(); skipBlanks()) {
            const Argument part = argument();
            if (part.command || name.command)
                return startsProgram(line, "a `command` in the arguments of \\set");
            value += part.value;
            literal = literal && part.literal;
        }
        if (!name.literal || name.value.empty() || isDigit(name.value.front()))
            return fault("sets a variable" + onLine(line) +
                         " whose name is taken from a variable or begins with a digit, which the run does not allow");
        if (hasLowerCase(name.value))
            return;
        const auto own = std::find_if(std::begin(kOwnSettings), std::end(kOwnSettings),
                                      [&name](const OwnSetting& setting) { return name.value == setting.name; });
        if (own == std::end(kOwnSettings))
            return fault("sets the variable " + name.value + onLine(line) +
                         ": names without a lower-case letter are psql's own, whose settings the run keeps");
        if (own->runValue && (!literal || literalTruth(value) != literalTruth(own->runValue)))
            fault("sets " + name.value + onLine(line) + " to another value than the run's (" + own->runValue +
                  "), which the run keeps");
    }
    void unsetVariable(int line) {
        const Argument name = argument();
        if (name.command)
            return startsProgram(line, "a `command` in the arguments of \\unset");
        if (!name.literal || !hasLowerCase(name.value))
            fault("unsets the variable " + name.value + onLine(line) +
                  ": names without a lower-case letter are psql's own, whose settings the run keeps");
    }
    // \g and \gx send the statement; a file or pipe after them takes its result.
    void sendBuffer(const std::string& name, int line) {
        ended(true);
        skipBlanks();
        if (at(0) == '|')
            return startsProgram(line, "\\" + name + " |");
        if (!argumentsEnded())
            fault("uses \\" + name + " with an argument" + onLine(line) +
                  " (a file or options), which a script run here may not use");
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

    std::string_view m_text;
    std::string m_workingFolder;
    std::string m_ownFolder;
    int m_depth;
    std::size_t m_at = 0;
    int m_line = 1;
    int m_parenDepth = 0;
    int m_parenLine = 0;  // where the outermost open parenthesis began
    // psql's statement: its first words' initials, its open BEGIN blocks,
    // COPY statements in it, and whether it holds text not yet sent.
    std::array<char, 4> m_psqlWords{};
    std::size_t m_psqlWordCount = 0;
    int m_beginDepth = 0;
    int m_beginLine = 0;
    int m_copiesUnsent = 0;
    bool m_psqlUnsent = false;
    std::string m_lastPsqlWord;
    bool m_atomicBody = false;  // the outermost block began BEGIN ATOMIC
    bool m_bodyEnded = false;  // its END was read in the statement that ends now
    std::string m_statement;
    int m_statementLine = 1;
    std::size_t m_statementStart = 0;  // where its text begins in the script
    std::vector<Block> m_blocks;
    int m_copiesPending = 0;
    // The line of a COPY whose data may or may not follow; 0: none.
    int m_undecided = 0;
    std::string m_fault;
};

}  // namespace

std::string psqlScriptFault(std::string_view script, const std::string& workingFolder) {
    return Scanner(script, workingFolder, std::string(), 0).run();
}

}  // namespace dbcreate
