#include "common/db/ParametersRow.h"

#include "common/automation/Error.h"
#include "common/db/Connection.h"
#include "common/db/Statement.h"

namespace db {

namespace {

using automation::Variant;

constexpr std::size_t kRowsListed = 10;

bool isBlank(const Variant& value) {
    if (value.isNull() || value.isEmpty())
        return true;
    return value.toString().find_first_not_of(" \t") == std::string::npos;
}

std::string rowText(const ParametersRow& row) {
    return "comp " + sqlLiteral(row.comp) + ", ldbp " + sqlLiteral(row.ldbp) + ", webdirectory " +
           sqlLiteral(row.webdirectory) + ", masterdatadirectory " + sqlLiteral(row.masterdatadirectory) +
           ", logdirectory " + sqlLiteral(row.logdirectory);
}

// The row to propose keeping: the last one whose export folders are both
// set (the one an operator most likely wrote to mend blank ones), else the first.
std::size_t proposedRow(const std::vector<ParametersRow>& rows) {
    for (std::size_t i = rows.size(); i-- > 0;)
        if (!isBlank(rows[i].webdirectory) && !isBlank(rows[i].masterdatadirectory))
            return i;
    return 0;
}

}  // namespace

std::string sqlLiteral(const Variant& value) {
    if (value.isNull() || value.isEmpty())
        return "NULL";
    const std::string text = value.toString();
    if (value.isNumeric())
        return text;
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted + "'";
}

std::string moreThanOneRowText(const std::vector<ParametersRow>& rows) {
    std::string text = "tsparameters holds " + std::to_string(rows.size()) +
                       " rows where the system keeps one (which of them a program read would be left to chance):";
    for (std::size_t i = 0; i < rows.size() && i < kRowsListed; ++i)
        text += " row " + std::to_string(i + 1) + ": " + rowText(rows[i]) + ";";
    if (rows.size() > kRowsListed)
        text += " and " + std::to_string(rows.size() - kRowsListed) + " more;";
    bool companiesDiffer = false;
    for (const ParametersRow& row : rows)
        companiesDiffer = companiesDiffer || sqlLiteral(row.comp) != sqlLiteral(rows.front().comp);
    if (companiesDiffer)
        text += " the rows name different companies: keep the one of the company the bus component reads;";
    const std::size_t kept = proposedRow(rows);
    const ParametersRow& row = rows[kept];
    text += " keep one with SQL, these two statements in this order (the values of row " + std::to_string(kept + 1) +
            "; write another row's where that one is right): DELETE FROM tsparameters; "
            "INSERT INTO tsparameters (comp, ldbp, webdirectory, masterdatadirectory, logdirectory) VALUES (" +
            sqlLiteral(row.comp) + ", " + sqlLiteral(row.ldbp) + ", " + sqlLiteral(row.webdirectory) + ", " +
            sqlLiteral(row.masterdatadirectory) + ", " + sqlLiteral(row.logdirectory) + ");";
    return text;
}

std::optional<ParametersRow> readParametersRow(Connection& connection) {
    std::vector<ParametersRow> rows;
    {
        const SmallQuery lookup = connection.smallQuery(
            "SELECT comp, ldbp, webdirectory, masterdatadirectory, logdirectory FROM tsparameters");
        Statement& query = *lookup;
        query.execute();
        while (query.fetch())
            rows.push_back({query.value(0), query.value(1), query.value(2), query.value(3), query.value(4)});
        query.closeCursor();
    }
    if (rows.size() > 1)
        automation::raise(kParametersRowsNumber, "tsparameters", moreThanOneRowText(rows));
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

}  // namespace db
