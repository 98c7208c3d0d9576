#pragma once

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
    // Removes every section of that name, each up to the next one; true when
    // there was one.
    bool removeSection(std::string_view name);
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
    std::vector<Section> sections() const;

    std::string m_text;
};

}  // namespace dbcreate
