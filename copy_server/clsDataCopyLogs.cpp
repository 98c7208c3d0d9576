// The per-table log of clsDataCopy: an error record for each failure a
// procedure of the engine catches, and the counts of each successful copy.
#include "copy_server/clsDataCopy.h"

#include "copy_server/ExportFolderAdvice.h"
#include "copy_server/modLogFiles.h"

namespace fendrow {

void clsDataCopy::LogError() { LogError(automation::currentError()); }

void clsDataCopy::LogError(const automation::Error& error) {
    try {
        if (error.number() == kAdviceNumber && !firstTimeAdvised(TableLogPath + '\n' + error.description()))
            return;
        std::vector<std::string> records;
        if (!LogHeaderWritten) {
            records.push_back(delimitedText(dateTimeText()));
            LogHeaderWritten = true;
        }
        writeDatabaseErrors(records);
        records.push_back(delimitedText(error.source()) + "," + delimitedText(error.description()));
        appendLines(TableLogPath, records);
    } catch (...) {
        // A log must never change the outcome of the copy it describes.
    }
}

void clsDataCopy::writeDatabaseErrors(std::vector<std::string>& records) {
    if (!DbConnection)
        return;
    for (const db::OdbcDiagnostic& diagnostic : DbConnection->Errors())
        if (diagnostic.number != 0)
            records.push_back(delimitedText(diagnostic.source) + "," + std::to_string(diagnostic.number) + "," +
                              delimitedText(diagnostic.description));
    DbConnection->clearErrors();
}

void clsDataCopy::LogCounts(const std::string& tableName, std::int32_t inserted, std::int32_t updated,
                            std::int32_t deleted) {
    try {
        const std::string prefix = "Table : " + tableName + " - ";
        std::vector<std::string> records{delimitedText(dateTimeText()),
                                         delimitedText(prefix + std::to_string(inserted) + " records Inserted")};
        if (updated > 0)
            records.push_back(delimitedText(prefix + std::to_string(updated) + " records Updated"));
        if (deleted > 0)
            records.push_back(delimitedText(prefix + std::to_string(deleted) + " records Deleted"));
        // Counts of a copy that may still roll back wait for its commit.
        if (DbConnection && DbConnection->isOpen() && DbConnection->inTransaction())
            m_pendingCountRecords.push_back(std::move(records));
        else
            appendLines(TableLogPath, records);
    } catch (...) {
    }
}

}  // namespace fendrow
