#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

// The `count` SQL statements a message offers right after `lead`, as an
// operator copies them: each ends at the first ";" outside a quoted text;
// blanks and line ends before a statement are not part of it.
// Fewer when the text ends first.
std::vector<std::string> offeredStatements(const std::string& text, const std::string& lead, std::size_t count);

}  // namespace testsupport
