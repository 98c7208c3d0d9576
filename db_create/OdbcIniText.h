#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dbcreate {

// The text of an ODBC ini file (odbc.ini, odbcinst.ini), its sections found as
// unixODBC finds them: a section begins at a line whose first character,
// after white space, is "[" (the first section of the file at the line's very
// start), and its name is what follows up to "]" or the line's end, white
// space trimmed; letter case does not tell names apart. What is not changed
// stays byte for byte, comments included.
class OdbcIniText {
public:
    explicit OdbcIniText(std::string text);

    const std::string& text() const { return m_text; }
    std::vector<std::string> sectionNames() const;
    // Removes every section of that name, each up to the next one but for the
    // comment lines (";" or "#") at its end, which belong to what follows;
    // true when there was one.
    bool removeSection(std::string_view name);
    // The keys of the last section of that name, as unixODBC reads them: the
    // text before the first "=" and the rest, both trimmed; comment lines
    // skipped. None when there is no such section.
    std::optional<std::vector<std::pair<std::string, std::string>>> keysOf(std::string_view name) const;
    // Adds a section at the end as the unixODBC installer writes one: "[name]",
    // a "key=value" line per key, and a blank line; a blank line parts it from
    // the text before.
    void appendSection(const std::string& name, const std::vector<std::pair<std::string, std::string>>& keys);

private:
    struct Section {
        std::string name;
        std::size_t begin;  // offset of the heading line
        std::size_t end;    // offset after its last line
    };
    // The offset where the comment lines at the end of a section begin (its
    // end when there are none); blank lines among them count with them.
    std::size_t endWithoutTrailingComments(const Section& section) const;
    std::vector<Section> sections() const;

    std::string m_text;
};

}  // namespace dbcreate
