/*
 * Edits an ODBC ini file held as one string. Sections are found anew from the text on each call,
 * so their offsets always match the current text. removeSection and keysOf work from that list,
 * and appendSection only adds text at the end.
 */
#include "db_create/OdbcIniText.h"

#include <strings.h>

namespace dbcreate {

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

// The last line of a text that ends in a line break, without the break.
std::string_view lastLine(std::string_view text) {
    // The caller must pass a non-empty text ending in a line break; for "a\nb\n" the result is
    // "b".
    text.remove_suffix(1);
    const std::size_t start = text.rfind('\n');
    return text.substr(start == std::string_view::npos ? 0 : start + 1);
}

bool sameName(std::string_view a, std::string_view b) {
    // The lengths are compared first, so strncasecmp reads within both views and "ODBC" does not
    // match "ODBC1".
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool isComment(std::string_view line) {
    const std::string_view text = trimmed(line);
    return !text.empty() && (text.front() == ';' || text.front() == '#');
}

// The lines of text[begin, end), each with its line break.
std::vector<std::string_view> linesOf(std::string_view text, std::size_t begin, std::size_t end) {
    std::vector<std::string_view> lines;
    while (begin < end) {
        std::size_t next = text.find('\n', begin);
        // A line whose break lies at or past end is cut at end, and a last line without a break
        // keeps none.
        next = next == std::string_view::npos || next >= end ? end : next + 1;
        lines.push_back(text.substr(begin, next - begin));
        begin = next;
    }
    return lines;
}

}  // namespace

OdbcIniText::OdbcIniText(std::string text) : m_text(std::move(text)) {}

std::vector<OdbcIniText::Section> OdbcIniText::sections() const {
    std::vector<Section> found;
    for (std::size_t begin = 0; begin < m_text.size();) {
        std::size_t end = m_text.find('\n', begin);
        end = end == std::string::npos ? m_text.size() : end + 1;
        const std::string_view line(m_text.data() + begin, end - begin);
        // Before the first section unixODBC takes only a "[" in the first column.
        const std::size_t bracket = found.empty() ? (line.front() == '[' ? 0 : std::string_view::npos)
                                                  : line.find_first_not_of(kWhiteSpace);
        if (bracket != std::string_view::npos && line[bracket] == '[') {
            if (!found.empty())
                found.back().end = begin;
            const std::string_view rest = line.substr(bracket + 1);
            // The name runs to "]" or to the line's end: "[ My DSN ]" gives "My DSN", and "[x"
            // gives "x".
            found.push_back({std::string(trimmed(rest.substr(0, rest.find(']')))), begin, m_text.size()});
        }
        begin = end;
    }
    return found;
}

std::vector<std::string> OdbcIniText::sectionNames() const {
    std::vector<std::string> names;
    for (const Section& section : sections())
        names.push_back(section.name);
    return names;
}

std::size_t OdbcIniText::endWithoutTrailingComments(const Section& section) const {
    const std::vector<std::string_view> lines = linesOf(m_text, section.begin, section.end);
    std::size_t end = section.end;
    std::size_t keptFrom = section.end;
    // From the last line back over comments and blank lines; the heading never counts.
    for (auto line = lines.rbegin(); line + 1 != lines.rend(); ++line) {
        end -= line->size();
        if (isComment(*line))
            keptFrom = end;
        else if (!trimmed(*line).empty())
            break;
    }
    return keptFrom;
}

bool OdbcIniText::removeSection(std::string_view name) {
    const std::vector<Section> all = sections();
    bool removed = false;
    // From the last, so the offsets of those before stay right.
    for (auto section = all.rbegin(); section != all.rend(); ++section) {
        if (sameName(section->name, name)) {
            // Erases from the heading up to its trailing comments; every duplicate of the name is
            // removed.
            m_text.erase(section->begin, endWithoutTrailingComments(*section) - section->begin);
            removed = true;
        }
    }
    return removed;
}

std::optional<std::vector<std::pair<std::string, std::string>>> OdbcIniText::keysOf(std::string_view name) const {
    const std::vector<Section> all = sections();
    // Searching from the last section means the last duplicate is the one read.
    for (auto section = all.rbegin(); section != all.rend(); ++section) {
        if (!sameName(section->name, name))
            continue;
        std::vector<std::pair<std::string, std::string>> keys;
        const std::vector<std::string_view> lines = linesOf(m_text, section->begin, section->end);
        // begin() + 1 skips the heading, which every section has.
        for (auto line = lines.begin() + 1; line != lines.end(); ++line) {
            const std::size_t equals = line->find('=');
            // A line without "=" gives no key.
            if (isComment(*line) || equals == std::string_view::npos)
                continue;
            keys.emplace_back(trimmed(line->substr(0, equals)), trimmed(line->substr(equals + 1)));
        }
        return keys;
    }
    return std::nullopt;
}

void OdbcIniText::appendSection(const std::string& name,
                                const std::vector<std::pair<std::string, std::string>>& keys) {
    // A text not ending in a line break gets one, so the heading starts on its own line.
    if (!m_text.empty() && m_text.back() != '\n')
        m_text += '\n';
    // A blank line is added unless the last line is already blank, so a single blank line parts
    // the sections; an empty text gets none.
    if (!m_text.empty() && !trimmed(lastLine(m_text)).empty())
        m_text += '\n';
    m_text += "[" + name + "]\n";
    for (const auto& [key, value] : keys)
        m_text += key + "=" + value + "\n";
    m_text += '\n';
}

}  // namespace dbcreate
