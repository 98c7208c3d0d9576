#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "common/automation/DateTime.h"
#include "common/automation/Error.h"
#include "common/automation/Variant.h"

namespace qel {

// A table element of the export document; false when there is none.
struct TableNode {
    int index = -1;
    explicit operator bool() const { return index >= 0; }
    friend bool operator==(TableNode, TableNode) = default;
};

// The Qel export document of one job (one copy, or the run of all Qel
// tables): opened at a copy's first change, one table element per copy,
// saved into the company's export folder. The file is written under a
// temporary name and gets its final name only once the copy's rows are
// committed, so that no file is ever visible for changes that were rolled
// back, and no file is ever overwritten. Every record element is kept as the
// text the XML library writes for it once parsed, so the document in memory
// is about the size of its file, however many changes it holds.
class QelExport {
public:
    using Logger = std::function<void(const automation::Error&)>;

    // `allTables`: the run of all Qel tables (one file for the run, named by its stamp).
    QelExport(std::string webDirectory, std::string masterDataDirectory, bool allTables, Logger log);
    ~QelExport();
    QelExport(const QelExport&) = delete;
    QelExport& operator=(const QelExport&) = delete;

    bool isOpen() const { return m_open; }
    bool allTables() const { return m_allTables; }
    // The company's export folder; "" when the directories are not set.
    std::string folderOf(std::int16_t company) const;
    // XMLFileName: the final path of the open (or last saved) document.
    const std::string& fileName() const { return m_fileName; }
    const std::string& tempFileName() const { return m_tempName; }

    // The last update time the copy of a single-table job writes when it
    // commits; it names the temporary file, so that a job that finds the file
    // left over can tell whether its rows were committed.
    void setPendingLutm(std::optional<automation::DateTime> lutm) { m_pendingLutm = lutm; }

    // QELInitializeXMLDocument: the new table element, or none after a
    // failure (logged here; 2040 when the folder is missing or not set).
    TableNode QELInitializeXMLDocument(const std::string& table, std::int16_t company);
    // GetServiceCenterNodeToUpdate: the table element of that service center.
    TableNode GetServiceCenterNodeToUpdate(const std::string& table, const std::string& serviceCenter);
    // addRecordNodetoXML: appends the record element of `text`; a blank text adds nothing.
    void addRecordNodetoXML(TableNode parent, const std::string& text);
    // SaveAndCloseXMLDocument: in a single-table job the document is written
    // to its temporary file (renamed by finish); in the run of all tables only
    // with `allQelClose`, and then renamed at once. 2050 on failure.
    void SaveAndCloseXMLDocument(bool allQelClose = false);
    // The outcome of the single-table copy's transaction: committed gives the
    // saved file its final name; rolled back removes it.
    void finish(bool committed);

    // XMLTableNode: the element that receives the records of the current copy.
    TableNode XMLTableNode;

    // The run of all tables: the last update time each changed-only copy
    // would write, written only once the run's file is saved, and only where
    // lutm still holds the value that copy started from.
    struct PendingLutm {
        std::string table;
        std::optional<automation::DateTime> from;
        automation::DateTime to;
    };
    std::vector<PendingLutm> pendingLutms;

    // A point to go back to when a table of the run of all tables fails.
    struct Mark {
        bool open = false;
        std::size_t tables = 0;
        std::size_t pendingLutms = 0;
    };
    Mark mark() const;
    void rollbackTo(const Mark& mark);

    // The document as it would be saved.
    std::string text() const;

private:
    struct TableElement {
        std::string name;
        std::optional<std::string> serviceCenter;
        // The record elements as saved, in blocks of a fixed capacity: a
        // growing string would hold its old and new buffer at once.
        std::vector<std::string> records;
    };

    void reserveFile(const std::string& folder, const std::string& table, const automation::DateTime& stamp);
    void writeDocument(const std::string& path);
    void write(const std::function<void(std::string_view)>& out) const;
    void discard();

    std::string m_web;
    std::string m_master;
    bool m_allTables;
    Logger m_log;
    bool m_open = false;
    std::string m_company;
    std::string m_time;
    std::vector<TableElement> m_tables;
    pugi::xml_document m_record;  // reused to parse each record text
    std::string m_fileName;
    std::string m_tempName;
    bool m_saved = false;  // written to m_tempName, not yet renamed
    std::optional<automation::DateTime> m_pendingLutm;
};

// TimeStamp: "yyyy-mm-dd hh-nn-ss" for "FileName", "yyyymmddhhnnss" otherwise.
std::string TimeStamp(std::string_view kind, const automation::DateTime& at);
// XMLEscape: & ' " < > as entities, the ampersand first.
std::string XMLEscape(std::string_view text);
bool IsPrimaryKey(const std::vector<std::string>& names, std::string_view fieldName);
// The text of a value in an export element: "" for Null, dates and numbers in
// their usual text form. Characters XML cannot hold (control characters other
// than tab, line feed and carriage return) become "?", and `replaced` says so.
std::string exportText(const automation::Variant& value, bool* replaced = nullptr);

// RecordsettoXMLString over the columns of a stored row (name, value) in the
// table's order. `replaced` as for exportText. Raises 2060 (logged first).
std::string RecordsettoXMLString(const std::vector<std::string>& keys,
                                 const std::vector<std::pair<std::string, automation::Variant>>& row,
                                 const std::string& status, const QelExport::Logger& log, bool* replaced = nullptr);
// DeleteInfotoXMLString: the empty element of a deleted record. Raises 2060 (logged first).
std::string DeleteInfotoXMLString(const std::vector<std::string>& keys, const std::vector<automation::Variant>& values,
                                  const std::string& status, const QelExport::Logger& log, bool* replaced = nullptr);

// Temporary export files a job of `table` left behind in `folder`: a file
// whose copy committed (the table's last update time is the one it names)
// gets its final name; any other is removed. Returns the files renamed.
std::vector<std::string> recoverLeftoverFiles(const std::string& folder, const std::string& table,
                                              const std::optional<automation::DateTime>& lutm);

}  // namespace qel
