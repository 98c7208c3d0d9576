/*
 * Adapts the copy server's clsDataCopy engine to the CopyHost interface by forwarding each call to
 * the held engine reference. Two calls do more than forward: connection() raises when the engine
 * has no connection, and filterFlag() turns an unset mask into 0.
 */
#include "copy_server/engine/DataCopyHost.h"

namespace copyengine {

db::Connection& DataCopyHost::connection() {
    // Raises ObjectVariableNotSet rather than dereferencing an absent connection, so
    // employeeCalendarCodes() also fails with this named error.
    if (!m_engine.DbConnection)
        automation::raise(automation::ErrorNumber::ObjectVariableNotSet, "DataCopy", "No database connection");
    return *m_engine.DbConnection;
}

void DataCopyHost::updateLastUpdateTime(const std::string& table, automation::DateTime value) {
    m_engine.UpdateLastUpdateTime(table, value);
}

void DataCopyHost::logCounts(const std::string& table, std::int32_t inserted, std::int32_t updated,
                             std::int32_t deleted) {
    m_engine.LogCounts(table, inserted, updated, deleted);
}

automation::ObjectPtr DataCopyHost::lastUpdateJavaDate(const std::string& table) {
    return m_engine.GetLastUpdateJavaDate(table);
}

std::int32_t DataCopyHost::filterFlag(const std::string& table) {
    const automation::Variant mask = m_engine.GetFilterFlag(table);
    // A Null or Empty mask counts as no filter bits, 0; any other value is converted to a 32-bit
    // integer.
    return mask.isNull() || mask.isEmpty() ? 0 : mask.toInt32();
}

std::vector<std::string> DataCopyHost::employeeCalendarCodes() {
    std::vector<std::string> codes;
    m_engine.getEmployeeCalenderList(connection(), codes);
    return codes;
}

}  // namespace copyengine
