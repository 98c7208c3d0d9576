#pragma once

#include <string>
#include <string_view>

namespace db {

// What a recordset was opened on: a SELECT statement or a bare table name,
// and the one table whose rows it can write (empty when the query joins,
// groups or otherwise has no single table behind its rows).
struct RecordSource {
    std::string select;     // the statement to run
    std::string baseTable;  // the table to write, or ""
    bool selectsAll = false;

    static RecordSource of(std::string_view source);
    // The statement with `expression AS alias` put first in its column list.
    std::string withLeadingColumn(std::string_view expression, std::string_view alias) const;
};

}  // namespace db
