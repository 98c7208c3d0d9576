/*
 * Copies the job company's single parameter record from the ERP into the local table and replaces
 * every row there. copyByMode reads the record through the manager's Show chain in shownRecord,
 * deletes the table, fills one row through a MirrorTable from the companyParameters member and
 * adds the company number as COMP. In mode 2 the same row is also written as an "I" element into
 * an export document, which is opened before the delete. finishWithTransaction ties the document's
 * beforeCommit and finish to the engine's transaction. Any error inside the try is handed to
 * failFullCopy, which logs it, closes the manager and raises it again.
 */
#include "copy_server/qel/CompanyParametersCopy.h"

#include "common/automation/Error.h"
#include "copy_server/AuditMargin.h"
#include "copy_server/engine/MirrorTable.h"
#include "copy_server/qel/QelCopy.h"

namespace qel {

using automation::DateTime;
using automation::ObjectPtr;
using automation::Variant;

namespace {

// Error source for both the XML initialisation failure and failFullCopy's re-raised error.
constexpr const char* kSource = "QEL - Copy Company Parameters";
// Used both for CreateObject and as the member's managerProgId, so the created manager and the one
// the member describes stay the same.
constexpr const char* kManager = "Zt7qQELtccomCompanyParameters.CompanyParametersManager";

// FillQELCompanyParametersRecord. The five discount levels all take the first
// level's control: the copy reads no getter of the other levels.
copyengine::CopyMember companyParameters(const std::string& table) {
    // The dispatch name is the job's table, so the DELETE, the MirrorTable insert and the lutm
    // update all act on that one table; COMP is not a getter column and is supplied by the
    // MirrorTable's extra column list.
    return {.name = "CompanyParameters",
            .dispatchName = table,
            .managerProgId = kManager,
            .recordProgId = {},  // the record is shown, never created
            .keys = {"TRMD"},
            .columns = {{"TRMD", "getTravelCostMethod"},
                        {"CCur", "getCurrency"},
                        {"UNDI", "getDistanceUnit"},
                        {"SPDI", "getSalesRateforMileage"},
                        {"TRAS", "getSalesRateForTravelTime"},
                        {"SPSM", "getSalesPriceSearchMethod"},
                        {"TRML", "getCostingByDistance"},
                        {"TRTM", "getCostingByTravelTime"},
                        {"SEA1", "getLaborRateSearchPath1"},
                        {"SEA2", "getLaborRateSearchPath2"},
                        {"SEA3", "getLaborRateSearchPath3"},
                        {"SEA4", "getLaborRateSearchPath4"},
                        {"SEA5", "getLaborRateSearchPath5"},
                        {"SEA6", "getLaborRateSearchPath6"},
                        {"BRTY", "getBreakType"},
                        {"SMMD", "getSalesMatrixForManualDefinition"},
                        {"SDPB", "getDefaultSalesPriceBook"},
                        {"SSPB", "getDefaultServicePriceBook"},
                        {"SPDT", "getSalesPriceDateType"},
                        {"SPRC", "getPriceControl"},
                        {"NMDL", "getNumberOfDiscountLevels"},
                        {"SLV1", "getLevel1DiscountControl"},
                        {"SLV2", "getLevel1DiscountControl"},
                        {"SLV3", "getLevel1DiscountControl"},
                        {"SLV4", "getLevel1DiscountControl"},
                        {"SLV5", "getLevel1DiscountControl"},
                        {"LCUR", "getReferenceCurrencyOfTheCompany"},
                        {"UNTD", "getTimeDurationUnit"},
                        {"UNTM", "getBaseTimeUnitForHour"},
                        {"UNLR", "getLaborRateTimeUnit"},
                        {"DFPB", "getDiscountFromPriceBook"}}};
}

// The parameter record: Show, its record set, its record; Nothing when the company has none.
Variant shownRecord(automation::Object& manager, std::int16_t company) {
    // requireObject raises, naming the call, when Show or its record set returns no object; only
    // the final getCompanyParameters result may be Nothing.
    const ObjectPtr shown = automation::requireObject(manager.call("Show", company), "Show");
    const ObjectPtr recordSet =
        automation::requireObject(shown->call("getRecordSetCompanyParameters"), "getRecordSetCompanyParameters");
    return recordSet->call("getCompanyParameters");
}

// CopyQELCompanyParametersByMode. The delete and the new row are one
// transaction (the engine's), so a failed copy leaves the old row.
void copyByMode(fendrow::clsDataCopy& engine, const std::string& table, const std::string& busComponent,
                std::int16_t mode) {
    // Reset first, so the counts logged below are 0 or 1 for this job.
    engine.InsertedCount = 0;
    ObjectPtr manager;
    try {
        const std::int16_t company = GetCompanyNumber(engine, busComponent);
        // Before anything moves lutm: the files earlier jobs left between their commit and the final name.
        if (exportOf(engine).recoverLeftovers(company))
            finishWithTransaction(engine);
        manager = automation::CreateObject(kManager);
        manager->call("Initialize", busComponent);
        const Variant record = shownRecord(*manager, company);
        // Stored on the engine before the Nothing check, but the last update time is only written
        // once a row has been inserted.
        engine.PendingLutm = fendrow::settledNow();
        // No record: the table keeps its rows, no export is opened, and neither the last update
        // time nor the counts are written.
        if (record.isNothing()) {
            manager->call("Close");
            return;
        }
        QelExport* xml = nullptr;
        // The export opens before the DELETE, so a document that cannot be initialised fails the
        // copy while the old row is still there.
        if (mode == 2) {
            xml = &exportOf(engine);
            xml->XMLTableNode = xml->QELInitializeXMLDocument(table, company);
            if (!xml->XMLTableNode)
                automation::raise(2030, kSource, " Could not initialize XML");
            finishWithTransaction(engine);
        }
        engine.DbConnection->Execute("DELETE FROM " + table);
        const copyengine::CopyMember member = companyParameters(table);
        // {"COMP"} adds the company column to the mirrored columns; its value is set after fill.
        copyengine::MirrorTable local(*engine.DbConnection, member, engine.DbPlatform, {"COMP"});
        copyengine::Row row = local.fill(*automation::requireObject(record, "record"), true);
        row.values[local.columnIndex("COMP")] = Variant(company);
        local.insert(row);
        ++engine.InsertedCount;
        if (xml) {
            // Errors while building the element are logged through the engine and do not stop the
            // copy.
            const QelExport::Logger log = [&engine](const automation::Error& error) { engine.LogError(error); };
            // The element is built from the stored row, so it carries the values as written, keyed
            // by TRMD and marked as inserted.
            xml->addRecordNodetoXML(xml->XMLTableNode, RecordsettoXMLString({"TRMD"}, local.storedRow(row), "I", log));
        }
        engine.UpdateLastUpdateTime(table, engine.PendingLutm);
        engine.LogCounts(table, engine.InsertedCount, 0, 0);
        if (xml)
            xml->SaveAndCloseXMLDocument(false);
        manager->call("Close");
    } catch (...) {
        // manager is still null when the failure comes before CreateObject; failFullCopy closes it
        // only when there is one.
        failFullCopy(engine, manager, {kSource, failedText("Company Parameters")});
    }
}

}  // namespace

// Sync methods other than 1 and 2 leave the table, the export and the counts untouched.
void CopyQELCompanyParameters(fendrow::clsDataCopy& engine, const std::string& table, const std::string& busComponent,
                              std::int16_t syncMethod) {
    if (syncMethod == 1 || syncMethod == 2)
        copyByMode(engine, table, busComponent, syncMethod);
}

}  // namespace qel
