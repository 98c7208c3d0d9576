#include "copy_server/qel/QelExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include "common/automation/Object.h"
#include "common/db/Connection.h"
#include "copy_server/engine/MirrorTable.h"

namespace qel {

using automation::DateTime;
using automation::Variant;

namespace fs = std::filesystem;

namespace {

// Error numbers of the export, as the copies' error handlers pass them on.
constexpr std::int32_t kFileError = 75;
constexpr std::int32_t kFolderMissing = 2040;
constexpr std::int32_t kSaveFailed = 2050;
constexpr std::int32_t kStringFailed = 2060;
constexpr std::int32_t kObjectNotSet = 91;

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr const char* kDocumentEnd = "</VOMasterData>";
// A file of committed changes is written under this name beside its final
// one, which a kill during the writing may leave behind.
constexpr const char* kPublishing = ".pub.part";
// A journal section: "<!--section TABLE MARK LENGTH-->" and then LENGTH bytes
// of table elements; the length is written last, so a section cut short by a
// kill shows a length of 0 or one beyond the end of the file. (Journals of
// an earlier version name the table's new last update time in place of the mark.)
constexpr const char* kSectionMark = "<!--section ";
constexpr std::size_t kLengthDigits = 10;
// A stamp this far ahead of the clock is not waited for: the clock went back.
constexpr std::int64_t kLongestWait = 2;

// Every record text is parsed keeping its values as they are: blank-only
// texts, carriage returns and tabs in attributes included.
constexpr unsigned kRecordParse = pugi::parse_ws_pcdata | pugi::parse_escapes;

const std::regex& singleTemporary() {
    // <table>-<stamp>.xml.<mark>.part, or .<lutm>.part from an earlier version
    static const std::regex name(R"((.*(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d)\.xml)\.([0-9a-f]{16}|\d{14})\.part)");
    return name;
}
const std::regex& runJournal() {
    // run-<mark>.xml.part, or <stamp>.xml.part from an earlier version
    static const std::regex name(R"(run-[0-9a-f]{16}\.xml\.part|\d{4}-\d\d-\d\d \d\d-\d\d-\d\d(-\d+)?\.xml\.part)");
    return name;
}
const std::regex& publishedName() {
    static const std::regex name(R"(.*(\d{4})-(\d\d)-(\d\d) (\d\d)-(\d\d)-(\d\d)\.xml)");
    return name;
}

std::string stampOfName(const std::string& name) {
    std::smatch match;
    if (!std::regex_match(name, match, publishedName()))
        return "";
    return match[1].str() + match[2].str() + match[3].str() + match[4].str() + match[5].str() + match[6].str();
}

DateTime dateOfStamp(const std::string& stamp) {
    const auto part = [&](std::size_t at, std::size_t length) { return std::stoi(stamp.substr(at, length)); };
    return DateTime::fromParts(part(0, 4), part(4, 2), part(6, 2), part(8, 2), part(10, 2), part(12, 2));
}

std::string lutmStamp(const std::optional<DateTime>& lutm) {
    return lutm ? lutm->format("yyyymmddhhnnss") : std::string(14, '0');
}

[[noreturn]] void raiseFileError(const std::string& what, const std::string& path) {
    automation::raise(kFileError, "Save XML", what + " " + path + ": " + std::strerror(errno));
}

template <class Body>
std::string buildLogged(const char* source, const QelExport::Logger& log, Body&& body) {
    try {
        return body();
    } catch (...) {
        if (log)
            log(automation::currentError());
        automation::raise(kStringFailed, source, " Error creating XML String");
    }
}

void writeAll(int fd, std::string_view data, std::uint64_t offset, const std::string& path) {
    while (!data.empty()) {
        const ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            raiseFileError("Could not write", path);
        data.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
}

void readAll(int fd, char* data, std::size_t size, std::uint64_t offset, const std::string& path) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            raiseFileError("Could not read", path);
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
}

// Copies `size` bytes from `offset` of a file to `out`, a block at a time.
void copyRange(int fd, std::uint64_t offset, std::uint64_t size, const std::string& path,
               const std::function<void(std::string_view)>& out) {
    std::string block;
    while (size > 0) {
        block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kBlockSize)));
        readAll(fd, block.data(), block.size(), offset, path);
        out(block);
        offset += block.size();
        size -= block.size();
    }
}

// Buffered writes to a file from a position on.
class FileWriter {
public:
    FileWriter(int fd, std::uint64_t at, std::string path) : m_fd(fd), m_at(at), m_path(std::move(path)) {}
    void put(std::string_view data) {
        m_buffer.append(data);
        if (m_buffer.size() >= kBlockSize)
            flush();
    }
    void flush() {
        writeAll(m_fd, m_buffer, m_at, m_path);
        m_at += m_buffer.size();
        m_buffer.clear();
    }
    std::uint64_t end() const { return m_at + m_buffer.size(); }

private:
    int m_fd;
    std::uint64_t m_at;
    std::string m_path;
    std::string m_buffer;
};

void syncFile(int fd, const std::string& path) {
    if (::fsync(fd) != 0)
        raiseFileError("Could not write", path);
}

// A name made or changed in a folder lasts a crash only once the folder is on the disk too.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        raiseFileError("Could not open", folder);
    const int result = ::fsync(fd);
    ::close(fd);
    if (result != 0)
        raiseFileError("Could not write", folder);
}

void nameFile(const std::string& from, const std::string& to) {
    std::error_code error;
    if (fs::exists(to, error) || std::rename(from.c_str(), to.c_str()) != 0)
        raiseFileError("Could not name", to);
}

std::uint64_t sizeOf(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

bool sameFile(int fd, const std::string& path) {
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Byte 0 of a journal is held, as an open-file-description lock, by the job
// that writes it for as long as that job lives.
bool lockByte(int fd, off_t byte, int command) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    while (::fcntl(fd, command, &lock) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

bool heldByItsWriter(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// A journal as its sections lie in the file.
struct Journal {
    struct Section {
        std::string table;
        std::string id;  // the copy's mark, or (an earlier version's) the table's new last update time
        std::uint64_t body = 0;
        std::uint64_t size = 0;
    };
    std::string time;
    std::uint64_t headEnd = 0;
    std::vector<Section> sections;
    bool cutShort = false;  // ends in a section whose writing never finished
};

std::optional<Journal> readJournal(int fd, const std::string& path) {
    const std::uint64_t size = sizeOf(fd);
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(size, 256)), '\0');
    readAll(fd, text.data(), text.size(), 0, path);
    static const std::regex head(R"re(^<\?xml version="1\.0"\?><VOMasterData COMP="-?\d+" TIME="(\d{14})">)re");
    std::smatch match;
    if (!std::regex_search(text, match, head))
        return std::nullopt;
    Journal journal;
    journal.time = match[1].str();
    journal.headEnd = static_cast<std::uint64_t>(match.length(0));
    static const std::regex mark(R"(^<!--section ([^ ]+) ([0-9a-f]{16}|\d{14}) (\d{10})-->)");
    for (std::uint64_t at = journal.headEnd; at < size;) {
        text.assign(static_cast<std::size_t>(std::min<std::uint64_t>(size - at, 160)), '\0');
        readAll(fd, text.data(), text.size(), at, path);
        if (!std::regex_search(text, match, mark)) {
            journal.cutShort = true;
            break;
        }
        Journal::Section section{match[1].str(), match[2].str(), at + static_cast<std::uint64_t>(match.length(0)),
                                 std::stoull(match[3].str())};
        if (section.size == 0 || section.body + section.size > size) {
            journal.cutShort = true;
            break;
        }
        at = section.body + section.size;
        journal.sections.push_back(std::move(section));
    }
    return journal;
}

// The file of a journal's sections: written beside it, on the disk, then given its final name.
void publish(int fd, const std::string& journalPath, const Journal& journal, const std::string& finalName) {
    const std::string temp = finalName + kPublishing;
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        raiseFileError("Could not create", temp);
    try {
        FileWriter writer(out, 0, temp);
        const auto put = [&](std::string_view piece) { writer.put(piece); };
        copyRange(fd, 0, journal.headEnd, journalPath, put);
        for (const Journal::Section& section : journal.sections)
            copyRange(fd, section.body, section.size, journalPath, put);
        writer.put(kDocumentEnd);
        writer.flush();
        syncFile(out, temp);
        ::close(out);
    } catch (...) {
        ::close(out);
        ::unlink(temp.c_str());
        throw;
    }
    try {
        nameFile(temp, finalName);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    syncFolder(fs::path(finalName).parent_path().string());
}

[[noreturn]] void raiseNotPublished(const std::string& path, std::int16_t company) {
    const automation::Error cause = automation::currentError();
    automation::raise(kSaveFailed, "Save XML",
                      "The export file " + path + " of an earlier copy could not be published (" +
                          cause.description() + "); no Qel table of company " + std::to_string(company) +
                          " is copied until it is, so that no file comes after a newer one");
}

// Gives the export lock up however the block that took it ends.
struct Unlocking {
    QelExportRegister& held;
    ~Unlocking() {
        try {
            held.unlock();
        } catch (...) {
        }
    }
};

}  // namespace

// The record elements of the open document, in the order they came; each
// table element knows where its records lie. An unnamed file in the export
// folder: nothing is left of it when the job ends, however it ends.
class QelExport::Scratch {
public:
    explicit Scratch(const std::string& folder) : m_path(folder + "/.qel-scratch") {
        m_fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            std::string name = folder + "/.qel-scratch-XXXXXX";
            m_fd = ::mkostemp(name.data(), O_CLOEXEC);
            if (m_fd >= 0)
                ::unlink(name.c_str());
        }
        if (m_fd < 0)
            raiseFileError("Could not create a scratch file in", folder);
    }
    ~Scratch() { ::close(m_fd); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::uint64_t append(std::string_view data) {
        const std::uint64_t at = m_size + m_buffer.size();
        m_buffer.append(data);
        if (m_buffer.size() >= kBlockSize)
            flush();
        return at;
    }
    void read(const Chunk& chunk, const std::function<void(std::string_view)>& out) {
        flush();
        copyRange(m_fd, chunk.offset, chunk.size, m_path, out);
    }
    void clear() {
        m_buffer.clear();
        m_size = 0;
        if (::ftruncate(m_fd, 0) != 0)
            raiseFileError("Could not empty", m_path);
    }

private:
    void flush() {
        if (m_buffer.empty())
            return;
        writeAll(m_fd, m_buffer, m_size, m_path);
        m_size += m_buffer.size();
        m_buffer.clear();
    }

    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::string m_buffer;
};

std::string TimeStamp(std::string_view kind, const DateTime& at) {
    return at.format(kind == "FileName" ? "yyyy-mm-dd hh-nn-ss" : "yyyymmddhhnnss");
}

bool IsPrimaryKey(const std::vector<std::string>& names, std::string_view fieldName) {
    for (const std::string& name : names)
        if (name == fieldName)
            return true;
    return false;
}

std::string RecordsettoXMLString(const std::vector<std::string>& keys,
                                 const std::vector<std::pair<std::string, Variant>>& row, const std::string& status,
                                 const QelExport::Logger& log, bool* replaced) {
    return buildLogged("RecordsettoXMLString", log, [&] {
        auto field = [&](const std::string& name) -> const Variant& {
            for (const auto& [column, value] : row)
                if (automation::equalsIgnoreCase(column, name))
                    return value;
            automation::raise(3265, "RecordsettoXMLString", "Item cannot be found in the collection: " + name);
        };
        const std::string element = automation::toUpper(keys.at(0));
        std::string text = "<" + element;
        for (const std::string& key : keys) {
            const std::string name = automation::toUpper(key);
            text += " " + name + "='" + attributeText(field(name), replaced) + "'";
        }
        text += " STATUS='" + status + "'>";
        if (status != "D") {
            for (const auto& [column, value] : row) {
                const std::string name = automation::toUpper(column);
                if (name == "COMP" || IsPrimaryKey(keys, name) || name == "UPD_FLAG")
                    continue;
                text += "<" + name + ">" + withReferences(XMLEscape(exportText(value, replaced)), false) + "</" +
                        name + ">";
            }
        }
        return text + "</" + element + ">";
    });
}

std::string DeleteInfotoXMLString(const std::vector<std::string>& keys, const std::vector<Variant>& values,
                                  const std::string& status, const QelExport::Logger& log, bool* replaced) {
    return buildLogged("DeleteInfotoXMLString", log, [&] {
        std::string text = "<" + automation::toUpper(keys.at(0)) + " ";
        for (std::size_t i = 0; i < keys.size(); ++i)
            text += keys[i] + "=\"" + attributeText(values.at(i), replaced) + "\" ";
        return text + " STATUS=\"" + status + "\"/>";
    });
}


QelExport::QelExport(std::string webDirectory, std::string masterDataDirectory, bool allTables, Logger log,
                     db::Connection& connection)
    : m_web(std::move(webDirectory)), m_master(std::move(masterDataDirectory)), m_allTables(allTables),
      m_log(std::move(log)), m_connection(connection) {}

QelExport::~QelExport() {
    // Between the writing and the outcome of a commit, what was written stays
    // for the next job, which tells by its mark whether the copy committed.
    if (!m_committing && !m_tempName.empty())
        ::unlink(m_tempName.c_str());
    if (m_journalFd >= 0) {
        // A journal without a committed section leaves nothing; one with
        // committed sections is left to the next job, which publishes it.
        if (m_committedEnd == 0 && !m_committing)
            ::unlink(m_journalName.c_str());
        ::close(m_journalFd);
    }
}

std::string QelExport::folderOf(std::int16_t company) const {
    // The two directories are joined as stored, without a separator.
    const std::string base = m_web + m_master;
    return base.empty() ? std::string() : base + "/" + std::to_string(company);
}

std::string QelExport::head(const std::string& time) const {
    return "<?xml version=\"1.0\"?><VOMasterData COMP=\"" + m_company + "\" TIME=\"" + time + "\">";
}

QelExportRegister& QelExport::registerOf(std::int16_t company) {
    if (!m_register || m_register->company() != company)
        m_register = std::make_unique<QelExportRegister>(m_connection, company);
    return *m_register;
}

TableNode QelExport::QELInitializeXMLDocument(const std::string& table, std::int16_t company) {
    try {
        const std::string folder = folderOf(company);
        std::error_code error;
        if (folder.empty() || !fs::is_directory(folder, error))
            automation::raise(kFolderMissing, "Initialize XML Document",
                              "Could not initialize XML. Directory -" + folder + " - does not exist");
        if (!m_open) {
            m_scratch = std::make_unique<Scratch>(folder);
            m_company = std::to_string(company);
            m_folder = folder;
            registerOf(company);
            m_open = true;
            clearElements();
        }
        m_ready = false;
        return addElement(table, std::nullopt);
    } catch (...) {
        if (m_log)
            m_log(automation::currentError());
        return {};
    }
}

// The elements by table and service center; an element without one yet by its table name alone.
TableNode QelExport::addElement(const std::string& table, std::optional<std::string> serviceCenter) {
    m_byServiceCenter.emplace(serviceCenter ? table + '\0' + *serviceCenter : table, m_tables.size());
    m_tables.push_back({table, std::move(serviceCenter), {}});
    return {static_cast<int>(m_tables.size()) - 1};
}

TableNode QelExport::GetServiceCenterNodeToUpdate(const std::string& table, const std::string& serviceCenter) {
    // In document order: the element the copy opened has no attribute yet and takes this service center.
    const auto open = m_byServiceCenter.find(table);
    const std::size_t found = open == m_byServiceCenter.end() ? m_tables.size() : open->second;
    const auto named = m_byServiceCenter.find(table + '\0' + serviceCenter);
    if (named != m_byServiceCenter.end() && named->second < found)
        return {static_cast<int>(named->second)};
    if (found < m_tables.size()) {
        m_byServiceCenter.erase(open);
        m_tables[found].serviceCenter = serviceCenter;
        m_byServiceCenter[table + '\0' + serviceCenter] = found;
        return {static_cast<int>(found)};
    }
    XMLTableNode = addElement(table, serviceCenter);
    return XMLTableNode;
}

void QelExport::addRecordNodetoXML(TableNode parent, const std::string& text) {
    try {
        if (automation::trimBlanks(text).empty())
            return;
        m_record.reset();
        const pugi::xml_parse_result parsed = m_record.load_buffer(text.data(), text.size(), kRecordParse);
        if (!parsed || !m_record.document_element() || !parent || !m_open ||
            static_cast<std::size_t>(parent.index) >= m_tables.size())
            automation::raise(kObjectNotSet, "RecordNodetoXML", "Object variable or With block variable not set");
        m_printed.clear();
        printElement(m_record.document_element(), m_printed);
        const std::uint64_t at = m_scratch->append(m_printed);
        std::vector<Chunk>& records = m_tables[static_cast<std::size_t>(parent.index)].records;
        if (!records.empty() && records.back().offset + records.back().size == at)
            records.back().size += m_printed.size();
        else
            records.push_back({at, m_printed.size()});
    } catch (...) {
        const automation::Error error = automation::currentError();
        if (m_log)
            m_log(error);
        automation::raiseAgainPlus100(error, "RecordNodetoXML", " Adding node to XML document failed");
    }
}

void QelExport::writeElements(const std::function<void(std::string_view)>& out) const {
    for (const TableElement& table : m_tables) {
        std::string tag = "<" + table.name;
        if (table.serviceCenter) {
            tag += " SERVICECENTER=\"";
            appendEscaped(tag, xmlCharacters(*table.serviceCenter), true);
            tag += "\"";
        }
        if (table.records.empty()) {
            out(tag + "/>");
            continue;
        }
        out(tag + ">");
        for (const Chunk& chunk : table.records)
            m_scratch->read(chunk, out);
        out("</" + table.name + ">");
    }
}


void QelExport::SaveAndCloseXMLDocument(bool allQelClose) {
    try {
        if (!m_open)
            return;
        if (m_allTables && allQelClose) {
            publishRun();
            return;
        }
        m_ready = true;
    } catch (...) {
        if (m_log)
            m_log(automation::currentError());
        automation::raise(kSaveFailed, "Save XML", "Could not save the XML Document");
    }
}

// The latest stamp of the folder and of the register, and the clock: the
// file's TIME is the clock's second when it is later than both, else the
// next second, waited for unless the clock went back.
std::string QelExport::nextStamp(const std::string& latestInFolder) {
    const std::string latest = std::max(latestInFolder, m_register->last().stamp);
    for (;;) {
        const DateTime now = DateTime::now();
        const std::string stamp = TimeStamp("Attribute", now);
        if (stamp > latest)
            return stamp;
        const DateTime last = dateOfStamp(latest);
        if (last.seconds() - now.seconds() >= kLongestWait)
            return TimeStamp("Attribute", last.addSeconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void QelExport::beforeCommit() {
    if (!m_open || !m_ready || (m_allTables && m_tables.empty()))
        return;
    try {
        m_register->lock();
        m_committing = true;
        const std::string latest = settleFolder(true);
        m_pendingMark = QelExportRegister::newMark();
        if (!m_allTables) {
            const std::string stamp = nextStamp(latest);
            writeSingle(stamp, m_pendingMark);
            m_register->record(stamp, m_pendingMark);
            return;
        }
        const QelExportRegister::Last last = m_register->last();
        if (!journalContinues(last))
            startJournalFile(nextStamp(latest));
        writeSection(m_pendingMark);
        m_register->record(m_journalTime, m_pendingMark);
    } catch (...) {
        if (m_log)
            m_log(automation::currentError());
        automation::raise(kSaveFailed, "Save XML", "Could not save the XML Document");
    }
}

void QelExport::writeSingle(const std::string& stamp, const std::string& mark) {
    const std::string name = m_folder + "/" + m_tables.front().name + "-" +
                             TimeStamp("FileName", dateOfStamp(stamp)) + ".xml";
    m_tempName = name + "." + mark + ".part";
    const int fd = ::open(m_tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const std::string failed = m_tempName;
        m_tempName.clear();
        raiseFileError("Could not create the export file", failed);
    }
    try {
        FileWriter writer(fd, 0, m_tempName);
        writer.put(head(stamp));
        writeElements([&](std::string_view piece) { writer.put(piece); });
        writer.put(kDocumentEnd);
        writer.flush();
        // On the disk before the copy commits: a crash after the commit finds the file whole.
        syncFile(fd, m_tempName);
        ::close(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    syncFolder(m_folder);
    m_fileName = name;
}

// The run's file goes on as long as no other copy of the company stamped a
// file since the run's last section, and nobody published the sections yet.
bool QelExport::journalContinues(const QelExportRegister::Last& last) const {
    std::error_code error;
    return m_journalFd >= 0 && m_committedEnd > 0 && !m_lastMark.empty() && last.mark == m_lastMark &&
           sizeOf(m_journalFd) == m_committedEnd && sameFile(m_journalFd, m_journalName) &&
           !fs::exists(m_journalFile, error);
}

void QelExport::startJournalFile(const std::string& stamp) {
    if (m_journalFd >= 0 && !sameFile(m_journalFd, m_journalName))
        abandonJournal();
    if (m_journalFd < 0) {
        m_journalName = m_folder + "/run-" + QelExportRegister::newMark() + ".xml.part";
        m_journalFd = ::open(m_journalName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (m_journalFd < 0)
            raiseFileError("Could not create the export file", m_journalName);
        // Held while the run lives: a journal nobody holds is left over.
        lockByte(m_journalFd, 0, F_OFD_SETLK);
    }
    m_committedEnd = 0;
    m_lastMark.clear();
    if (::ftruncate(m_journalFd, 0) != 0)
        raiseFileError("Could not write", m_journalName);
    const std::string text = head(stamp);
    writeAll(m_journalFd, text, 0, m_journalName);
    m_sectionEnd = text.size();
    m_journalTime = stamp;
    m_journalFile = m_folder + "/" + TimeStamp("FileName", dateOfStamp(stamp)) + ".xml";
}

// The copy's elements as one section of the journal, on the disk before the copy commits.
void QelExport::writeSection(const std::string& mark) {
    const std::uint64_t start = m_committedEnd > 0 ? m_committedEnd : m_sectionEnd;
    const std::string opening = kSectionMark + m_tables.front().name + " " + mark + " " + std::string(kLengthDigits, '0');
    FileWriter writer(m_journalFd, start, m_journalName);
    writer.put(opening + "-->");
    writeElements([&](std::string_view piece) { writer.put(piece); });
    writer.flush();
    const std::uint64_t body = start + opening.size() + 3;
    char length[kLengthDigits + 1];
    std::snprintf(length, sizeof length, "%0*llu", static_cast<int>(kLengthDigits),
                  static_cast<unsigned long long>(writer.end() - body));
    writeAll(m_journalFd, std::string_view(length, kLengthDigits), start + opening.size() - kLengthDigits,
             m_journalName);
    syncFile(m_journalFd, m_journalName);
    m_sectionEnd = writer.end();
}

void QelExport::finish(bool committed) {
    if (!m_committing) {
        // Nothing of the copy reached the disk.
        if (m_allTables)
            clearElements();
        else
            discard();
        m_ready = false;
        return;
    }
    m_committing = false;
    try {
        if (m_allTables) {
            if (committed) {
                m_committedEnd = m_sectionEnd;
                m_lastMark = m_pendingMark;
            } else if (m_journalFd >= 0 && ::ftruncate(m_journalFd, static_cast<off_t>(m_committedEnd)) != 0) {
                // Left to the next job: the section's mark tells it that its copy never committed.
                abandonJournal();
            }
            clearElements();
        } else if (!m_tempName.empty()) {
            if (committed) {
                try {
                    nameFile(m_tempName, m_fileName);
                    syncFolder(m_folder);
                } catch (...) {
                    // The copy committed: its file carries the mark, and the next job names it.
                    if (m_log)
                        m_log(automation::currentError());
                }
                m_tempName.clear();
            }
            discard();
        } else {
            discard();
        }
    } catch (...) {
        if (m_log)
            m_log(automation::currentError());
    }
    m_ready = false;
    m_pendingMark.clear();
    const Unlocking unlocking{*m_register};
}

// The run's end: its committed sections become its file, under the export lock.
void QelExport::publishRun() {
    if (m_journalFd < 0) {
        m_open = false;
        clearElements();
        m_scratch.reset();
        return;
    }
    m_register->lock();
    const Unlocking unlocking{*m_register};
    std::error_code error;
    if (m_committedEnd > 0 && sizeOf(m_journalFd) >= m_committedEnd && sameFile(m_journalFd, m_journalName) &&
        !fs::exists(m_journalFile, error)) {
        std::optional<Journal> journal = readJournal(m_journalFd, m_journalName);
        if (!journal)
            automation::raise(kSaveFailed, "Save XML", "The export journal " + m_journalName + " cannot be read");
        std::erase_if(journal->sections,
                      [&](const Journal::Section& section) { return section.body + section.size > m_committedEnd; });
        if (!journal->sections.empty())
            publish(m_journalFd, m_journalName, *journal, m_journalFile);
        m_fileName = m_journalFile;
    }
    if (sameFile(m_journalFd, m_journalName))
        ::unlink(m_journalName.c_str());
    ::close(m_journalFd);
    m_journalFd = -1;
    m_committedEnd = 0;
    m_lastMark.clear();
    m_open = false;
    clearElements();
    m_scratch.reset();
}

// A journal the run can no longer keep right: given up as if its job had
// ended, so that the next one publishes its committed sections.
void QelExport::abandonJournal() {
    if (m_journalFd >= 0)
        ::close(m_journalFd);
    m_journalFd = -1;
    m_committedEnd = 0;
    m_lastMark.clear();
}

void QelExport::recoverLeftovers(std::int16_t company) {
    const std::string folder = folderOf(company);
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error))
        return;
    QelExportRegister& reg = registerOf(company);
    reg.lock();
    const Unlocking unlocking{reg};
    const std::string saved = m_folder;
    m_folder = folder;
    try {
        settleFolder(false);
    } catch (...) {
        m_folder = saved;
        throw;
    }
    m_folder = saved.empty() ? folder : saved;
}

// Under the export lock nobody else stamps, writes or names a file of the
// company: a temporary file of a single-table job is a leftover, committed
// when it carries the register's mark; a journal whose job is gone holds
// committed sections, but its last only when that carries the mark; the
// journal of a live run holds committed sections only, and becomes a file
// before any later stamp (with `publishLiveRuns`).
std::string QelExport::settleFolder(bool publishLiveRuns) {
    const std::int16_t company = m_register->company();
    const QelExportRegister::Last last = m_register->last();
    std::string latest;
    std::vector<fs::path> journals;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".part")) {
            latest = std::max(latest, stampOfName(name));
            continue;
        }
        std::smatch match;
        if (std::regex_match(name, runJournal())) {
            journals.push_back(entry.path());
            continue;
        }
        if (name.ends_with(kPublishing)) {
            fs::remove(entry.path(), error);
            continue;
        }
        if (!std::regex_match(name, match, singleTemporary()))
            continue;
        const std::string finalName = (entry.path().parent_path() / match[1].str()).string();
        const std::string id = match[3].str();
        bool committed = id == last.mark;
        if (id.size() == 14 && m_lutmOf) {
            const std::string table = match[1].str().substr(0, match[1].str().size() - 24);
            committed = lutmStamp(m_lutmOf(table)) == id;
        }
        std::error_code ignored;
        if (committed && !fs::exists(finalName, ignored)) {
            try {
                nameFile(entry.path().string(), finalName);
                syncFolder(m_folder);
            } catch (...) {
                raiseNotPublished(entry.path().string(), company);
            }
            latest = std::max(latest, stampOfName(finalName));
        } else {
            fs::remove(entry.path(), ignored);
        }
    }
    std::sort(journals.begin(), journals.end());
    for (const fs::path& path : journals) {
        const std::string name = path.string();
        if (m_journalFd >= 0 && sameFile(m_journalFd, name))
            continue;
        const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        const bool live = heldByItsWriter(fd);
        if (live && !publishLiveRuns)
            continue;
        std::optional<Journal> journal = readJournal(fd, name);
        if (journal && !live && !journal->cutShort && !journal->sections.empty()) {
            const Journal::Section& final = journal->sections.back();
            const bool committed = final.id.size() == 14 ? m_lutmOf && lutmStamp(m_lutmOf(final.table)) == final.id
                                                          : final.id == last.mark;
            if (!committed)
                journal->sections.pop_back();
        }
        const std::string finalName = journal ? m_folder + "/" + TimeStamp("FileName", dateOfStamp(journal->time)) + ".xml" : "";
        std::error_code ignored;
        if (journal && !journal->sections.empty() && !fs::exists(finalName, ignored)) {
            try {
                publish(fd, name, *journal, finalName);
            } catch (...) {
                raiseNotPublished(name, company);
            }
        }
        if (journal)
            latest = std::max(latest, journal->time);
        // A live run's journal is emptied for its job, which starts a new file with its next section.
        if (live) {
            if (::ftruncate(fd, 0) != 0)
                raiseNotPublished(name, company);
        } else {
            ::unlink(name.c_str());
        }
    }
    return latest;
}


void QelExport::clearElements() {
    m_tables.clear();
    m_byServiceCenter.clear();
    XMLTableNode = {};
    if (m_scratch)
        m_scratch->clear();
}

void QelExport::discard() {
    if (!m_tempName.empty())
        ::unlink(m_tempName.c_str());
    m_tempName.clear();
    m_open = false;
    m_ready = false;
    m_tables.clear();
    m_byServiceCenter.clear();
    XMLTableNode = {};
    m_scratch.reset();
}

std::string QelExport::text() const {
    std::string text;
    if (!m_open)
        return text;
    text = head(TimeStamp("Attribute", DateTime::now()));
    writeElements([&](std::string_view piece) { text += piece; });
    return text + kDocumentEnd;
}

}  // namespace qel
