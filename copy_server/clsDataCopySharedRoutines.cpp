// The routines of clsDataCopy that every copy routine shares: Java dates,
// key ranges, the audit window, the calendar history setting, the full-copy
// record of the order tables and the order-status filter.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "common/automation/Variant.h"
#include "common/db/Statement.h"
#include "copy_server/clsDataCopy.h"
#include "copy_server/modDeclarations.h"

namespace fendrow {

using automation::DateTime;
using automation::ObjectPtr;
using automation::Variant;

namespace {

constexpr char kJavaDateMoniker[] = "java:java.util.Date";
constexpr std::int16_t kDefaultCalendarDays = 60;
constexpr std::int16_t kFullCopy = 1;
constexpr std::int64_t kStatisticsMinChanges = 500;

std::int32_t field(const ObjectPtr& javaDate, std::string_view getter) {
    return javaDate->call(getter).toInt32();
}

// Milliseconds would put a window end between two seconds, so that a change
// in that second could fall outside both windows.
void dropMilliseconds(const ObjectPtr& javaDate) {
    const double millis = javaDate->call("getTime").toDouble();
    javaDate->call("setTime", std::floor(millis / 1000.0) * 1000.0);
}

bool isEmptyJavaDate(const ObjectPtr& javaDate) {
    const std::int32_t year = field(javaDate, "getYear");
    return (year == 0 && field(javaDate, "getMonth") == 0) || year < 0;
}

// The first item of a line as delimited text input reads it.
std::string firstDataItem(std::string_view line) {
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return "";
    if (line[start] == '"') {
        const std::size_t close = line.find('"', start + 1);
        return std::string(line.substr(start + 1, close == std::string_view::npos ? close : close - start - 1));
    }
    const std::size_t end = line.find(',', start);
    return std::string(line.substr(start, end == std::string_view::npos ? end : end - start));
}

}  // namespace

// A Java date with the local date and time given, to the whole second. The
// day is first set to 1 so that no step passes through a day the month does
// not have (the 31st, 29 February), which java.util.Date would roll over.
ObjectPtr clsDataCopy::javaDateOf(const DateTime& local) {
    const DateTime::Parts parts = local.parts();
    ObjectPtr date = automation::GetObject(kJavaDateMoniker);
    date->call("setDate", std::int32_t{1});
    date->call("setYear", std::int32_t(parts.year - 1900));
    date->call("setmonth", std::int32_t(parts.month - 1));
    date->call("setDate", std::int32_t(parts.day));
    date->call("setHours", std::int32_t(parts.hour));
    date->call("setMinutes", std::int32_t(parts.minute));
    date->call("setSeconds", std::int32_t(parts.second));
    dropMilliseconds(date);
    return date;
}

// A Java date of the instant given as UTC, set as one instant so that no
// local field of a daylight-saving change can move it.
ObjectPtr clsDataCopy::javaDateAt(const DateTime& utc) {
    ObjectPtr date = automation::GetObject(kJavaDateMoniker);
    date->call("setTime", static_cast<double>(utc.seconds()) * 1000.0);
    return date;
}

std::string clsDataCopy::QuotedString(std::string_view inString) {
    std::string quoted = "'";
    for (char c : inString) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted + "'";
}

std::string clsDataCopy::MaxKey(std::int16_t width) { return std::string(width > 0 ? width : 0, '\x7f'); }

std::string clsDataCopy::JavaDateToText(const ObjectPtr& javaDate) {
    if (isEmptyJavaDate(javaDate))
        return "";
    return std::to_string(field(javaDate, "getYear") + 1900) + "/" + std::to_string(field(javaDate, "getMonth") + 1) +
           "/" + std::to_string(field(javaDate, "getDate")) + " " + std::to_string(field(javaDate, "getHours")) + ":" +
           std::to_string(field(javaDate, "getMinutes")) + ":" + std::to_string(field(javaDate, "getSeconds"));
}

bool clsDataCopy::JavaDateToDate(const ObjectPtr& javaDate) {
    if (isEmptyJavaDate(javaDate)) {
        ConvertedDate = Variant(std::int16_t{0});
        return false;
    }
    auto part = [&](std::string_view getter, int offset) {
        return automation::CInt(Variant(field(javaDate, getter) + offset));
    };
    ConvertedDate = Variant(DateTime::fromParts(part("getYear", 1900), part("getMonth", 1), part("getDate", 0),
                                                part("getHours", 0), part("getMinutes", 0), part("getSeconds", 0)));
    return true;
}

std::uint8_t clsDataCopy::YesNoToByte(std::int32_t value) { return value == 1 ? 1 : 0; }

ObjectPtr clsDataCopy::GetLastUpdateJavaDate(const std::string& tableName) {
    db::Statement statement(*DbConnection, "SELECT lutm FROM tstables WHERE tablename = ?", db::ResultSize::Small);
    statement.execute({Variant(storedTableName(tableName))});
    if (statement.fetch()) {
        const Variant lutm = statement.value(0);
        statement.closeCursor();
        if (!lutm.isNull() && !lutm.isEmpty() && automation::CDate(lutm) > DateTime::fromParts(1899, 12, 30))
            // A local time the clock showed twice is read as its earlier
            // instant: reading a change twice is harmless, missing it is not.
            return javaDateAt(automation::CDate(lutm).toUtc());
    }
    // No last copy: the whole audit trail, from 1 January 1970 at the clock's time.
    const DateTime::Parts now = DateTime::now().parts();
    return javaDateOf(DateTime::fromParts(1970, 1, 1, now.hour, now.minute, now.second));
}

// One reading of the clock, so that the date and the time belong together.
ObjectPtr clsDataCopy::GetNowJavaDate() { return javaDateAt(DateTime::utcNow()); }

DateTime clsDataCopy::UtcNow() { return DateTime::utcNow(); }

std::int16_t clsDataCopy::ReadCalendarDays() {
    try {
        std::ifstream file(std::filesystem::current_path() / "VUX_CAL.INI");
        std::string line;
        if (!file || !std::getline(file, line))
            return kDefaultCalendarDays;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string item = firstDataItem(line);
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos)
            return kDefaultCalendarDays;
        const std::size_t end = item.find('=', equals + 1);
        const std::string value = item.substr(equals + 1, end == std::string::npos ? end : end - equals - 1);
        const double days = std::floor(automation::Val(value));
        if (days < -32768 || days > 32767)
            return kDefaultCalendarDays;
        return static_cast<std::int16_t>(days);
    } catch (...) {
        return kDefaultCalendarDays;
    }
}

void clsDataCopy::CancelAndCloseWorkRecordset() {
    if (!WorkRecordset || WorkRecordset->State() == db::ObjectState::Closed)
        return;
    if (!WorkRecordset->isEOF() && !WorkRecordset->isBOF())
        WorkRecordset->CancelUpdate();
    WorkRecordset->Close();
}

void clsDataCopy::UpdateStatistics(const std::string& tableName) {
    try {
        const std::string name(automation::trimBlanks(tableName));
        requireListedTableName(name);
        DbConnection->Execute("UPDATE STATISTICS " + name);
    } catch (...) {
        LogError();
    }
}

// A full copy rewrote the whole table; a changed-only copy pays for the
// refresh only when it changed a tenth of the table, and at least
// kStatisticsMinChanges rows, so that a handful of changes never cost a
// full-table statistics run (nor the count that decides it).
bool clsDataCopy::statisticsPay(const std::string& tableName, std::int16_t syncMethod) {
    const std::int64_t changes = std::int64_t{InsertedCount} + UpdatedCount + DeletedCount;
    if (changes == 0)
        return false;
    if (syncMethod == kFullCopy)
        return true;
    if (changes < kStatisticsMinChanges)
        return false;
    try {
        const std::string name(automation::trimBlanks(tableName));
        requireListedTableName(name);
        db::Statement count(*DbConnection, "SELECT COUNT(*) FROM " + name, db::ResultSize::Small);
        count.execute();
        return count.fetch() && changes * 10 >= count.value(0).toInt64();
    } catch (...) {
        LogError();
        return false;
    }
}

void clsDataCopy::StartFullSync(const std::string& tableName) {
    const Variant start(UtcNow());
    if (DbConnection->Execute("UPDATE tsfullsyncs SET starttime = ?, finishtime = NULL WHERE tablename = ?",
                              {start, Variant(tableName)}) > 0)
        return;
    DbConnection->Execute("INSERT INTO tsfullsyncs (tablename, starttime, finishtime) VALUES (?, ?, NULL)",
                          {Variant(tableName), start});
}

void clsDataCopy::FinishFullSync(const std::string& tableName) {
    DbConnection->Execute("UPDATE tsfullsyncs SET finishtime = ? WHERE tablename = ?",
                          {Variant(UtcNow()), Variant(tableName)});
}

void clsDataCopy::ClearAuditTable(const std::string& tableName) {
    requireListedTableName(tableName);
    DbConnection->Execute("DELETE FROM " + tableName + "_audit WHERE 1 = 1");
}

Variant clsDataCopy::GetFilterFlag(const std::string& tableName) {
    try {
        db::Statement statement(*DbConnection, "SELECT filterflag FROM tstables WHERE tablename = ?",
                                db::ResultSize::Small);
        statement.execute({Variant(storedTableName(tableName))});
        if (statement.fetch() && !statement.value(0).isNull())
            return statement.value(0);
        return Variant(std::int16_t{0});
    } catch (...) {
        LogError();
        automation::raiseAgainPlus100(automation::currentError(), "Data Copy In Progress",
                                      "Retrieving Filters for table " + tableName + " Failed");
    }
}

Variant clsDataCopy::FilterBitToOrderStatus(std::int32_t bit) {
    static constexpr std::int16_t kOrderStatusOfBit[] = {5, 10, 15, 20, 23, 25, 35};
    if (bit < 0 || bit > 6)
        return Variant(std::int16_t{-1});
    return Variant(kOrderStatusOfBit[bit]);
}

void clsDataCopy::getEmployeeCalenderList(db::Connection& cnDbConnection, std::vector<std::string>& objCalList) {
    const bool sqlServer = DbPlatform == static_cast<std::int16_t>(jobs::DatabasePlatform::SqlServer);
    const std::string noCode = sqlServer ? "''" : "' '";
    // Only SQL Server sorts a union by a column named after its first table.
    const std::string orderBy = cnDbConnection.engine() == db::Engine::SqlServer ? " order by tsmdm140.ccal asc "
                                                                                  : " order by ccal asc ";
    const std::string sql = "SELECT DISTINCT tsmdm140.ccal  FROM tsmdm140 WHERE tsmdm140.ccal <>  " + noCode + " " +
                            " UNION " + " SELECT DISTINCT tsmdm100.ccal  FROM tsmdm100 WHERE tsmdm100.ccal <>  " +
                            noCode + " " + orderBy;
    db::Statement statement(cnDbConnection, sql);
    statement.execute();
    while (statement.fetch())
        objCalList.push_back(statement.value(0).toString());
}

}  // namespace fendrow
