/*
 * Persists one selection string per table name and company in tsqelselections; prepare creates
 * that table on demand. stored reads the string, and note upserts it. noteUnlisted and
 * forgetUnlisted keep a second entry for the same company under the table name with " unlisted"
 * appended, so both entries share one table and its primary key.
 */
#include "copy_server/qel/CompanySelection.h"

#include "common/db/Connection.h"
#include "common/db/TableOnDemand.h"
#include "common/db/Statement.h"

namespace qel {

using automation::Variant;

namespace {

constexpr const char* kCreate =
    "CREATE TABLE tsqelselections (tablename VARCHAR(50) NOT NULL, comp INTEGER NOT NULL, "
    "selection VARCHAR(255) NOT NULL, PRIMARY KEY (tablename, comp))";

// A separate tablename value lets the unlisted entry sit beside the table's own entry under the
// same company.
std::string unlistedName(const std::string& table) { return table + " unlisted"; }

}  // namespace

void CompanySelection::prepare(db::Connection& connection) {
    db::createTableOnDemand(connection, "Qel company selections", "tsqelselections", kCreate);
}

std::optional<std::string> CompanySelection::stored(db::Connection& connection, const std::string& table,
                                                    std::int16_t company) {
    db::Statement query(connection, "SELECT selection FROM tsqelselections WHERE tablename = ? AND comp = ?",
                        db::ResultSize::Small);
    // The company is widened to 32 bits to match the INTEGER column.
    query.execute({Variant(table), Variant(static_cast<std::int32_t>(company))});
    std::optional<std::string> selection;
    // A missing row gives nullopt, which callers read as no selection noted.
    if (query.fetch() && !query.value(0).isNull())
        selection = query.value(0).toString();
    query.closeCursor();
    return selection;
}

void CompanySelection::note(db::Connection& connection, const std::string& table, std::int16_t company,
                            const std::string& selection) {
    const automation::Args key{Variant(table), Variant(static_cast<std::int32_t>(company))};
    // Upsert: an UPDATE that reports 0 rows means the pair has no row yet, so one is inserted; an
    // existing pair is overwritten in place.
    if (connection.Execute("UPDATE tsqelselections SET selection = ? WHERE tablename = ? AND comp = ?",
                           {Variant(selection), key[0], key[1]}) == 0)
        connection.Execute("INSERT INTO tsqelselections (tablename, comp, selection) VALUES (?, ?, ?)",
                           {key[0], key[1], Variant(selection)});
}

bool CompanySelection::noteUnlisted(db::Connection& connection, const std::string& table, std::int16_t company,
                                    const std::string& selection) {
    // nullopt never equals a string, so the first call for a pair notes it and returns true;
    // noting "A" again returns false, and "B" afterwards overwrites it and returns true.
    if (stored(connection, unlistedName(table), company) == selection)
        return false;
    note(connection, unlistedName(table), company, selection);
    return true;
}

void CompanySelection::forgetUnlisted(db::Connection& connection, const std::string& table, std::int16_t company) {
    connection.Execute("DELETE FROM tsqelselections WHERE tablename = ? AND comp = ?",
                       {Variant(unlistedName(table)), Variant(static_cast<std::int32_t>(company))});
}

}  // namespace qel
