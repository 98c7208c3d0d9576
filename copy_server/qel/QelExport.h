#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "common/automation/DateTime.h"
#include "common/automation/Error.h"
#include "common/automation/Variant.h"
#include "copy_server/qel/QelText.h"

namespace qel {

// A table element of the export document; false when there is none.
struct TableNode {
    int index = -1;
    explicit operator bool() const { return index >= 0; }
    friend bool operator==(TableNode, TableNode) = default;
};

// The Qel export document of one job (one copy, or the run of all Qel
// tables): opened at a copy's first change, one table element per copy,
// saved into the company's export folder.
//
// The record elements go to a scratch file as they come, so memory does not
// grow with the document; the table elements are written out of it when a
// copy ends. A single-table job writes its whole document under a temporary
// name that gets its final name only once the copy's rows are committed. The
// run of all tables keeps one journal file: each table's elements are
// appended as one section, on the disk before that table's copy commits,
// and cut off again when it rolls back; the run's end (or the next job, for a
// run that never got there) turns the journal's committed sections into the
// file. No file is ever visible for changes that were rolled back, none is
// ever overwritten, and every committed change reaches one.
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

    // The last update time the copy writes when it commits: it names the
    // temporary file of a single-table job, and marks a table's section of
    // the run of all tables, so that a later job that finds the file left
    // over can tell whether those rows were committed.
    void setPendingLutm(std::optional<automation::DateTime> lutm) { m_pendingLutm = lutm; }

    // QELInitializeXMLDocument: the new table element, or none after a
    // failure (logged here; 2040 when the folder is missing or not set).
    TableNode QELInitializeXMLDocument(const std::string& table, std::int16_t company);
    // GetServiceCenterNodeToUpdate: the table element of that service center.
    TableNode GetServiceCenterNodeToUpdate(const std::string& table, const std::string& serviceCenter);
    // addRecordNodetoXML: appends the record element of `text`; a blank text adds nothing.
    void addRecordNodetoXML(TableNode parent, const std::string& text);
    // SaveAndCloseXMLDocument: in a single-table job the document is written
    // to its temporary file (renamed by finish); in the run of all tables the
    // copy's elements are appended to the journal, and with `allQelClose` the
    // journal becomes the run's file. 2050 on failure.
    void SaveAndCloseXMLDocument(bool allQelClose = false);
    // The outcome of the copy's transaction. Single-table job: committed
    // gives the saved file its final name; rolled back removes it. Run of all
    // tables: committed keeps the copy's section; rolled back cuts it off and
    // drops the copy's elements not saved yet.
    void finish(bool committed);

    // XMLTableNode: the element that receives the records of the current copy.
    TableNode XMLTableNode;

    // The document as it would be saved now (the elements of the current copy).
    std::string text() const;

private:
    struct Chunk {
        std::uint64_t offset;
        std::uint64_t size;
    };
    struct TableElement {
        std::string name;
        std::optional<std::string> serviceCenter;
        std::vector<Chunk> records;  // where its record elements lie in the scratch file
    };
    class Scratch;

    void reserveFile(const std::string& folder, const std::string& table);
    void openFile(const std::string& name, const std::string& temp);
    TableNode addElement(const std::string& table, std::optional<std::string> serviceCenter);
    // Writes the table elements (start tag, records, end tag) through `out`.
    void writeElements(const std::function<void(std::string_view)>& out) const;
    std::string head() const;
    void saveSingle();
    void appendSection();
    void publishJournal();
    void clearElements();
    void discard();
    void closeFile();

    std::string m_web;
    std::string m_master;
    bool m_allTables;
    Logger m_log;
    bool m_open = false;
    std::string m_company;
    std::string m_time;
    std::vector<TableElement> m_tables;
    std::unordered_map<std::string, std::size_t> m_byServiceCenter;  // table + '\0' + center → element
    std::unique_ptr<Scratch> m_scratch;
    pugi::xml_document m_record;  // reused to parse each record text
    std::string m_printed;        // reused for each record as it is written
    std::string m_fileName;
    std::string m_tempName;
    int m_fd = -1;                  // the temporary file or the journal
    bool m_saved = false;           // single-table job: written to m_tempName, not yet renamed
    std::uint64_t m_committedEnd = 0;  // journal: its size after the last committed section
    std::optional<automation::DateTime> m_pendingLutm;
};

// TimeStamp: "yyyy-mm-dd hh-nn-ss" for "FileName", "yyyymmddhhnnss" otherwise.
std::string TimeStamp(std::string_view kind, const automation::DateTime& at);
bool IsPrimaryKey(const std::vector<std::string>& names, std::string_view fieldName);

// RecordsettoXMLString over the columns of a stored row (name, value) in the
// table's order. `replaced` as for exportText. Raises 2060 (logged first).
std::string RecordsettoXMLString(const std::vector<std::string>& keys,
                                 const std::vector<std::pair<std::string, automation::Variant>>& row,
                                 const std::string& status, const QelExport::Logger& log, bool* replaced = nullptr);
// DeleteInfotoXMLString: the empty element of a deleted record. Raises 2060 (logged first).
std::string DeleteInfotoXMLString(const std::vector<std::string>& keys, const std::vector<automation::Variant>& values,
                                  const std::string& status, const QelExport::Logger& log, bool* replaced = nullptr);

// The table's last update time as the local database holds it.
using LutmOf = std::function<std::optional<automation::DateTime>(const std::string& table)>;

// Temporary export files that jobs left behind in `folder`, taken care of
// before the copy of `table` (under its guard) moves its last update time:
// a file of a single-table job of `table` whose copy committed (the table's
// last update time `lutm` is the one it names) gets its final name, any
// other of that table is removed; the journal of a run of all tables that
// ended early becomes a file of its committed sections (`lutmOf` tells
// whether its last section committed), or is removed when it has none.
// Returns the files published. Raises when a file that only this table's
// last update time decides cannot be published: the copy must not go on.
std::vector<std::string> recoverLeftoverFiles(const std::string& folder, const std::string& table,
                                              const std::optional<automation::DateTime>& lutm,
                                              const LutmOf& lutmOf = nullptr);

}  // namespace qel
