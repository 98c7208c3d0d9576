#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace db {
class Connection;
}

namespace qel {

// What a Qel table's copies select by the company's own ERP record (the
// currency rates: the company's exchange-rate type for sales), as it was when
// the company's rows were last replaced. A changed-only copy reads the audit
// trail of the current selection only: once the selection is another, it
// replaces the company's rows as a full copy would. Kept per table and
// company in tsqelselections, written in the copy's own transaction.
class CompanySelection {
public:
    // Makes tsqelselections in a database made before it, outside every
    // copy's transaction, so that copies started at once do not wait on it.
    static void prepare(db::Connection& connection);

    // Nothing when no copy noted one (a database copied before it was kept).
    static std::optional<std::string> stored(db::Connection& connection, const std::string& table,
                                             std::int16_t company);
    static void note(db::Connection& connection, const std::string& table, std::int16_t company,
                     const std::string& selection);

    // A selection the ERP listed nothing for, kept beside the one the rows
    // are of: true the first time it is noted, so that it is logged once;
    // forgotten once the ERP lists rows again.
    static bool noteUnlisted(db::Connection& connection, const std::string& table, std::int16_t company,
                             const std::string& selection);
    static void forgetUnlisted(db::Connection& connection, const std::string& table, std::int16_t company);
};

}  // namespace qel
