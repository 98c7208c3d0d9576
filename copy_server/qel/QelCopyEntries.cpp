/*
 * Builds the copy server's entry table for the Qel family: one entry per member from qelMembers,
 * each running a QelCopy for that member under the member's dispatch name, plus the company
 * parameters copy, the run of all Qel tables, and a preparing entry that readies the export
 * register and the company selection on the engine's connection.
 */
#include "copy_server/qel/QelCopyEntries.h"

#include <vector>

#include "copy_server/qel/CompanyParametersCopy.h"
#include "copy_server/qel/CompanySelection.h"
#include "copy_server/qel/QelAllTables.h"
#include "copy_server/qel/QelCopy.h"
#include "copy_server/qel/QelExportRegister.h"
#include "copy_server/clsDataCopy.h"

namespace qel {

namespace {

void memberEntry(fendrow::clsDataCopy& engine, const std::string& table, const std::string& busComponent,
                 std::int16_t syncMethod) {
    // The name is lowered before the lookup, so any letter case finds the member; an unknown table
    // raises subscript out of range.
    const QelMember* member = findQelMember(automation::toLower(table));
    if (!member)
        automation::raise(automation::ErrorNumber::SubscriptOutOfRange, "RunTableCopy", "Table not found");
    QelCopy(engine, *member).entry(table, busComponent, syncMethod);
}

// Uses only the engine's connection; the table, bus component and sync method are ignored.
void prepareQelCopies(fendrow::clsDataCopy& engine, const std::string&, const std::string&, std::int16_t) {
    QelExportRegister::prepare(*engine.DbConnection);
    CompanySelection::prepare(*engine.DbConnection);
}

std::vector<fendrow::CopyEntry> buildEntries() {
    std::vector<fendrow::CopyEntry> entries;
    for (const QelMember& member : qelMembers())
        entries.push_back({member.copy.dispatchName, &memberEntry});
    // The company parameters have a copy of their own.
    entries.push_back({"erpparameters", &CopyQELCompanyParameters});
    entries.push_back({fendrow::kAllQelTablesEntry, &CopyAllQELTables});
    entries.push_back({fendrow::kPrepareQelEntry, &prepareQelCopies});
    return entries;
}

}  // namespace

std::span<const fendrow::CopyEntry> qelCopyEntries() {
    // Built once, on the first call; the static vector outlives every returned span.
    static const std::vector<fendrow::CopyEntry> entries = buildEntries();
    return entries;
}

}  // namespace qel
