#pragma once

#include <cstdint>
#include <filesystem>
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
#include "copy_server/qel/QelExportRegister.h"
#include "copy_server/qel/QelFolderOwner.h"
#include "copy_server/qel/QelText.h"

namespace db {
class Connection;
}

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
// copy commits. Inside the copy's transaction, under the company's export
// lock, the copy stamps its changes (the file's TIME, later than every file
// of the folder) and writes them to the disk: a single-table job its whole
// document under a temporary name that carries the copy's mark, the run of
// all tables one section of its journal. The mark goes into the local
// database in the same transaction, so a temporary file left behind by a
// job that ended early tells by its mark alone whether its copy committed.
// Once committed, the file gets its final name before the lock is given up.
// No file is ever visible for changes that were rolled back, none is ever
// overwritten, every committed change reaches one, and the files of a
// company appear in the order of their TIME, which is the order in which
// their changes were committed.
class QelExport {
public:
    using Logger = std::function<void(const automation::Error&)>;

    // `allTables`: the run of all Qel tables (one file for the run, named by
    // its stamp). `connection`: the job's local database, which holds the
    // export register (the copies' transactions run on it).
    QelExport(std::string webDirectory, std::string masterDataDirectory, bool allTables, Logger log,
              db::Connection& connection);
    ~QelExport();
    QelExport(const QelExport&) = delete;
    QelExport& operator=(const QelExport&) = delete;

    bool isOpen() const { return m_open; }
    bool allTables() const { return m_allTables; }
    // The company's export folder; "" when the directories are not set.
    std::string folderOf(std::int16_t company) const;
    // XMLFileName: the final path of the last file written ("" before).
    const std::string& fileName() const { return m_fileName; }

    // The last update time of a table, for temporary files left by an
    // earlier version of the program, which named them by it.
    // The job's log folder, which the advice on unset export folders fills in.
    void setLogFolder(std::string logFolder) { m_logFolder = std::move(logFolder); }
    void setLutmOf(std::function<std::optional<automation::DateTime>(const std::string&)> lutmOf) {
        m_lutmOf = std::move(lutmOf);
    }

    // QELInitializeXMLDocument: the new table element, or none after a
    // failure (logged here; 2040 when the folder is missing or not set).
    TableNode QELInitializeXMLDocument(const std::string& table, std::int16_t company);
    // GetServiceCenterNodeToUpdate: the table element of that service center.
    TableNode GetServiceCenterNodeToUpdate(const std::string& table, const std::string& serviceCenter);
    // addRecordNodetoXML: appends the record element of `text`; a blank text adds nothing.
    void addRecordNodetoXML(TableNode parent, const std::string& text);
    // SaveAndCloseXMLDocument: the copy's elements are complete and go to
    // the disk when its transaction commits (beforeCommit); with
    // `allQelClose` the run's journal becomes its file. 2050 on failure.
    void SaveAndCloseXMLDocument(bool allQelClose = false);

    // Inside the copy's transaction, right before it commits: stamps and
    // writes the copy's elements (nothing when it saved none). Raises 2050;
    // the transaction must then roll back. The export lock stays held until finish.
    void beforeCommit();
    // The outcome of the copy's transaction. Committed: a single-table
    // document gets its final name, a section of the run stays. Rolled back:
    // the temporary file goes, the section is cut off, the copy's elements
    // not written are dropped.
    void finish(bool committed);

    // Under the company's export lock: the files that jobs which ended early
    // left in the folder are published (committed ones) or removed (rolled
    // back ones) before the copy of `company` moves any last update time.
    // Raises 2050 when a committed file cannot be published (no copy may go
    // on before it is, or the file would come after newer ones), and when
    // the folder belongs to another database. True when the register was
    // written in the copy's transaction: the export lock then stays held
    // until finish(), which the caller must see called.
    bool recoverLeftovers(std::int16_t company);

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
    struct Stale;

    QelExportRegister& registerOf(std::int16_t company);
    TableNode addElement(const std::string& table, std::optional<std::string> serviceCenter);
    // Writes the table elements (start tag, records, end tag) through `out`.
    void writeElements(const std::function<void(std::string_view)>& out) const;
    std::string head(const std::string& time) const;
    // The leftovers of the folder settled; the latest stamp the folder's names hold.
    std::string settleFolder(bool publishLiveRuns);
    void settleSingle(const std::filesystem::path& path, const QelExportRegister::Last& last, std::string& latest,
                      bool& markFound, std::vector<Stale>& stale);
    void settleJournal(const std::filesystem::path& path, bool publishLiveRuns, const QelExportRegister::Last& last,
                       std::string& latest, bool& markFound, std::vector<Stale>& stale);
    void settlePublished(int fd, const std::string& name, const std::string& publishedTime, bool holdsMark, bool live,
                         const QelExportRegister::Last& last, std::string& latest, bool& markFound);
    void retireSettledJournal(int fd, const std::string& name, bool live, bool holdsLastMark,
                              const QelExportRegister::Last& last);
    void nameOwnPublished();
    std::string publishStale(const Stale& leftover, const std::string& latest);
    // True when the folder's owner file was made now (the folder is new or was emptied).
    bool claimFolder();
    void markPublished(const std::string& mark);
    void releaseHeldLock();
    std::string nextStamp(const std::string& latestInFolder);
    void writeSingle(const std::string& stamp, const std::string& mark);
    void writeSection(const std::string& mark);
    bool journalContinues(const QelExportRegister::Last& last) const;
    void startJournalFile(const std::string& stamp);
    void publishRun();
    std::string publishOwnJournal();
    void abandonJournal();
    void clearElements();
    void discard();

    std::string m_web;
    std::string m_master;
    std::string m_logFolder;
    bool m_allTables;
    Logger m_log;
    db::Connection& m_connection;
    std::function<std::optional<automation::DateTime>(const std::string&)> m_lutmOf;
    std::unique_ptr<QelExportRegister> m_register;
    bool m_open = false;
    bool m_ready = false;       // the current copy's elements are complete
    bool m_committing = false;  // beforeCommit ran: the export lock is held until finish
    bool m_lockHeld = false;    // recoverLeftovers wrote the register: the lock is held until finish
    bool m_registerWritten = false;
    std::optional<DatabaseIdentity> m_identity;  // the database's, as the folder's owner file names it
    std::string m_company;
    std::string m_folder;
    std::vector<TableElement> m_tables;
    std::unordered_map<std::string, std::size_t> m_byServiceCenter;  // table + '\0' + center → element
    std::unique_ptr<Scratch> m_scratch;
    pugi::xml_document m_record;  // reused to parse each record text
    std::string m_printed;        // reused for each record as it is written
    std::string m_fileName;
    std::string m_tempName;         // single-table job: written, not yet named
    std::string m_pendingMark;      // the mark of the commit under way
    // The run of all tables: its journal, the committed end of it, the TIME
    // and final name of the file it makes, the mark of its last committed section.
    std::string m_journalName;
    int m_journalFd = -1;
    std::uint64_t m_committedEnd = 0;
    std::uint64_t m_sectionEnd = 0;
    std::string m_journalTime;
    std::string m_journalFile;
    std::string m_lastMark;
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

}  // namespace qel
