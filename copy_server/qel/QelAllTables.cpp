/*
 * Runs every QEL table listed in tstables, in ascending id, through the engine's own single-table
 * copy. Each table's outcome is reported separately, and one export document is shared across all
 * the tables.
 */
#include "copy_server/qel/QelAllTables.h"

#include <vector>

#include "common/db/Statement.h"
#include "copy_server/modDeclarations.h"
#include "copy_server/qel/QelCopy.h"

namespace qel {

namespace {

std::vector<std::int16_t> qelTableIds(db::Connection& connection) {
    db::Statement query(connection, "SELECT tableid FROM tstables WHERE appname = 'QEL' ORDER BY tableid ASC");
    query.execute();
    std::vector<std::int16_t> ids;
    while (query.fetch())
        ids.push_back(query.value(0).toInt16());
    query.closeCursor();
    return ids;
}

}  // namespace

void CopyAllQELTables(fendrow::clsDataCopy& engine, const std::string&, const std::string& busComponent,
                      std::int16_t syncMethod) {
    const std::vector<std::int16_t> ids = qelTableIds(*engine.DbConnection);
    // Dropping the engine's export makes the first table that needs one create it afresh, and each
    // later table reuses it.
    engine.XMLExport.reset();
    for (const std::int16_t id : ids) {
        engine.TableLogPath = engine.tableLogPathOf(id);
        // Every table's log gets its own date line before its first error.
        engine.LogHeaderWritten = false;
        engine.ReadQELProperties(id);
        jobs::TableCopyResult result = jobs::TableCopyResult::CopyDone;
        // result stays CopyDone unless RunTableCopy changes it; any value besides the two failures
        // is reported as complete.
        engine.RunTableCopy(engine.connectionString(), engine.localDatabase(), id, syncMethod, engine.logFolder(),
                            busComponent, result);
        switch (result) {
        case jobs::TableCopyResult::CopyAlreadyInProgress:
            engine.raiseAlreadyInProgress(id);
            break;
        case jobs::TableCopyResult::CopyFailed:
            engine.raiseError(id, -1, engine.failureMessage());
            break;
        default:
            engine.raiseComplete(id);
            break;
        }
    }
    // Only a changed-only run that opened a document saves it, once, after every table has been
    // copied.
    if (syncMethod == 2 && engine.XMLExport && engine.XMLExport->isOpen())
        engine.XMLExport->SaveAndCloseXMLDocument(true);
    engine.raiseDone();
}

}  // namespace qel
