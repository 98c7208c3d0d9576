#pragma once

#include <string>
#include <string_view>

namespace db {

// `text` between `open` and `close`, every `close` inside doubled: the form of
// SQL literals ('it''s'), quoted SQL names ("a""b") and braced ODBC values.
std::string enclosedDoubling(std::string_view text, char open, char close);

}  // namespace db
