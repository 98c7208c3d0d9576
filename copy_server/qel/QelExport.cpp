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
#include "copy_server/suite/MirrorTable.h"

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
// A journal is a run's file in the making; its committed sections become the
// file under this name, which a kill during the copy may leave behind.
constexpr const char* kPublishing = ".pub.part";
// A journal section: "<!--section TABLE LUTM LENGTH-->" and then LENGTH bytes
// of table elements; the length is written last, so a section cut short by a
// kill shows a length of 0 or one beyond the end of the file.
constexpr const char* kSectionMark = "<!--section ";
constexpr std::size_t kLengthDigits = 10;
// A journal that never got its first line is left from a job killed at once.
constexpr auto kStaleEmptyJournal = std::chrono::minutes(1);

// Every record text is parsed keeping its values as they are: blank-only
// texts, carriage returns and tabs in attributes included.
constexpr unsigned kRecordParse = pugi::parse_ws_pcdata | pugi::parse_escapes;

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

std::uint64_t sizeOf(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// Open-file-description locks: byte 0 is held by the job writing a journal
// for as long as it lives, byte 1 by whoever recovers it.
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
        std::string lutm;
        std::uint64_t body = 0;
        std::uint64_t size = 0;
    };
    std::uint64_t headEnd = 0;
    std::vector<Section> sections;
    bool cutShort = false;  // ends in a section whose writing never finished
};

std::optional<Journal> readJournal(int fd, const std::string& path) {
    const std::uint64_t size = sizeOf(fd);
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(size, 256)), '\0');
    readAll(fd, text.data(), text.size(), 0, path);
    static const std::regex head(R"(^<\?xml version="1\.0"\?><VOMasterData COMP="-?\d+" TIME="\d{14}">)");
    std::smatch match;
    if (!std::regex_search(text, match, head))
        return std::nullopt;
    Journal journal;
    journal.headEnd = static_cast<std::uint64_t>(match.length(0));
    static const std::regex mark(R"(^<!--section ([^ ]+) (\d{14}) (\d{10})-->)");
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

// The file of a journal's sections: written beside it, then given its final name.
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
    if (fs::exists(finalName) || std::rename(temp.c_str(), finalName.c_str()) != 0) {
        ::unlink(temp.c_str());
        raiseFileError("Could not name", finalName);
    }
}

bool sameFile(int fd, const std::string& path) {
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// The journal of a run of all tables that ended without making it its file:
// every section but the last committed (a run starts a table's section only
// once the table before has committed or cut its own); the last one did when
// its table's last update time is the one it names. Nothing is done while
// the run that writes it lives. A journal that cannot be made a file stays
// for a later job; only the copy of its last table, which would move the
// last update time that decides it, must not go on.
std::optional<std::string> recoverJournal(const fs::path& path, const std::string& table, const LutmOf& lutmOf) {
    const std::string name = path.string();
    const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (heldByItsWriter(fd) || !lockByte(fd, 1, F_OFD_SETLKW) || !sameFile(fd, name))
        return std::nullopt;
    const std::string finalName = name.substr(0, name.size() - std::strlen(".part"));
    std::optional<Journal> journal = readJournal(fd, name);
    if (!journal) {
        std::error_code error;
        const auto age = fs::file_time_type::clock::now() - fs::last_write_time(path, error);
        // Empty, it may be a run's that has not locked it yet.
        if (sizeOf(fd) > 0 || (!error && age > kStaleEmptyJournal))
            ::unlink(name.c_str());
        return std::nullopt;
    }
    const bool decidedByThisTable = !journal->cutShort && !journal->sections.empty() &&
                                    journal->sections.back().table == table;
    if (!journal->cutShort && !journal->sections.empty()) {
        const Journal::Section& last = journal->sections.back();
        if (lutmStamp(lutmOf(last.table)) != last.lutm)
            journal->sections.pop_back();
    }
    if (journal->sections.empty() || fs::exists(finalName)) {
        ::unlink(name.c_str());
        return std::nullopt;
    }
    try {
        publish(fd, name, *journal, finalName);
    } catch (...) {
        if (decidedByThisTable)
            throw;
        return std::nullopt;
    }
    ::unlink(name.c_str());
    return finalName;
}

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

QelExport::QelExport(std::string webDirectory, std::string masterDataDirectory, bool allTables, Logger log)
    : m_web(std::move(webDirectory)), m_master(std::move(masterDataDirectory)), m_allTables(allTables),
      m_log(std::move(log)) {}

QelExport::~QelExport() {
    if (m_tempName.empty()) {
        closeFile();
        return;
    }
    // A single-table document never saved, or saved for a copy that never
    // committed, leaves no file; nor does a journal without a committed section.
    if (m_allTables ? m_committedEnd <= head().size() : !m_saved)
        discard();
    closeFile();
}

std::string QelExport::folderOf(std::int16_t company) const {
    // The two directories are joined as stored, without a separator.
    const std::string base = m_web + m_master;
    return base.empty() ? std::string() : base + "/" + std::to_string(company);
}

std::string QelExport::head() const {
    return "<?xml version=\"1.0\"?><VOMasterData COMP=\"" + m_company + "\" TIME=\"" + m_time + "\">";
}

namespace {

// A name is taken by its file and by every temporary file of it.
bool nameTaken(const std::string& name) {
    if (fs::exists(name))
        return true;
    const fs::path path(name);
    const std::string prefix = path.filename().string() + ".";
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(path.parent_path(), error))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            return true;
    return false;
}

void waitForNextSecond(const DateTime& stamp) {
    while (DateTime::now() <= stamp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

// One reading of the clock names the file and stamps the document. A name
// already taken opens the document in the next second instead: the names then
// sort in the order the documents were written, and their TIME differs.
void QelExport::reserveFile(const std::string& folder, const std::string& table) {
    for (;;) {
        const DateTime stamp = DateTime::now();
        const std::string name = folder + "/" + (m_allTables ? "" : table + "-") + TimeStamp("FileName", stamp) + ".xml";
        if (!nameTaken(name)) {
            const std::string temp = name + (m_allTables ? "" : "." + lutmStamp(m_pendingLutm)) + ".part";
            const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                m_fd = fd;
                m_fileName = name;
                m_tempName = temp;
                m_time = TimeStamp("Attribute", stamp);
                return;
            }
            if (errno != EEXIST)
                automation::raise(kFileError, "Initialize XML Document",
                                  "Could not create the export file " + temp + ": " + std::strerror(errno));
        }
        waitForNextSecond(stamp);
    }
}

TableNode QelExport::QELInitializeXMLDocument(const std::string& table, std::int16_t company) {
    try {
        const std::string folder = folderOf(company);
        std::error_code error;
        if (folder.empty() || !fs::is_directory(folder, error))
            automation::raise(kFolderMissing, "Initialize XML Document",
                              "Could not initialize XML. Directory -" + folder + " - does not exist");
        if (!m_open) {
            m_company = std::to_string(company);
            auto scratch = std::make_unique<Scratch>(folder);
            reserveFile(folder, table);
            m_scratch = std::move(scratch);
            m_saved = false;
            m_open = true;
            clearElements();
            if (m_allTables) {
                try {
                    // Held while the run lives: a journal nobody holds is left over.
                    lockByte(m_fd, 0, F_OFD_SETLK);
                    const std::string text = head();
                    writeAll(m_fd, text, 0, m_tempName);
                    m_committedEnd = text.size();
                } catch (...) {
                    discard();
                    throw;
                }
            }
        }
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

void QelExport::saveSingle() {
    FileWriter writer(m_fd, 0, m_tempName);
    writer.put(head());
    writeElements([&](std::string_view piece) { writer.put(piece); });
    writer.put(kDocumentEnd);
    writer.flush();
    if (::ftruncate(m_fd, static_cast<off_t>(writer.end())) != 0)
        raiseFileError("Could not write", m_tempName);
    // On the disk before the copy commits: a crash after the commit finds the file whole.
    syncFile(m_fd, m_tempName);
}

// The copy's elements as one section of the journal, on the disk before the
// copy commits. The journal must still be the one in the folder: elements
// written into a file removed with its folder would reach no one.
void QelExport::appendSection() {
    if (m_tables.empty())
        return;
    if (!sameFile(m_fd, m_tempName)) {
        errno = ENOENT;
        raiseFileError("The export file is gone:", m_tempName);
    }
    const std::string mark =
        kSectionMark + m_tables.front().name + " " + lutmStamp(m_pendingLutm) + " " + std::string(kLengthDigits, '0');
    FileWriter writer(m_fd, m_committedEnd, m_tempName);
    writer.put(mark + "-->");
    writeElements([&](std::string_view piece) { writer.put(piece); });
    writer.flush();
    const std::uint64_t body = m_committedEnd + mark.size() + 3;
    char length[kLengthDigits + 1];
    std::snprintf(length, sizeof length, "%0*llu", static_cast<int>(kLengthDigits),
                  static_cast<unsigned long long>(writer.end() - body));
    writeAll(m_fd, std::string_view(length, kLengthDigits), m_committedEnd + mark.size() - kLengthDigits, m_tempName);
    syncFile(m_fd, m_tempName);
    clearElements();
}

void QelExport::publishJournal() {
    if (m_committedEnd > head().size()) {
        std::optional<Journal> journal = readJournal(m_fd, m_tempName);
        if (!journal)
            automation::raise(kSaveFailed, "Save XML", "The export journal " + m_tempName + " cannot be read");
        // A section that could not be cut off after its copy rolled back stays out.
        std::erase_if(journal->sections, [&](const Journal::Section& section) {
            return section.body + section.size > m_committedEnd;
        });
        publish(m_fd, m_tempName, *journal, m_fileName);
    }
    ::unlink(m_tempName.c_str());
    m_tempName.clear();
    closeFile();
}

void QelExport::SaveAndCloseXMLDocument(bool allQelClose) {
    try {
        if (!m_open)
            return;
        if (!m_allTables) {
            saveSingle();
            m_saved = true;
        } else if (!allQelClose) {
            appendSection();
            return;
        } else {
            publishJournal();
        }
        m_open = false;
        clearElements();
        m_scratch.reset();
    } catch (...) {
        if (m_log)
            m_log(automation::currentError());
        if (!m_allTables)
            m_saved = false;
        automation::raise(kSaveFailed, "Save XML", "Could not save the XML Document");
    }
}

void QelExport::finish(bool committed) {
    if (m_allTables) {
        if (!m_open)
            return;
        if (committed) {
            m_committedEnd = sizeOf(m_fd);
        } else if (::ftruncate(m_fd, static_cast<off_t>(m_committedEnd)) != 0 && m_log) {
            // The section stays; its table's last update time tells any later job that it never committed.
            m_log(automation::Error(kFileError, "Save XML", "Could not cut off " + m_tempName));
        }
        clearElements();
        return;
    }
    if (m_tempName.empty())
        return;
    if (committed && m_saved) {
        closeFile();
        fs::rename(m_tempName, m_fileName);
        m_tempName.clear();
        m_saved = false;
        return;
    }
    discard();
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
    m_saved = false;
    m_open = false;
    closeFile();
    m_tables.clear();
    m_byServiceCenter.clear();
    XMLTableNode = {};
    m_scratch.reset();
}

void QelExport::closeFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::string QelExport::text() const {
    std::string text;
    if (!m_open)
        return text;
    text = head();
    writeElements([&](std::string_view piece) { text += piece; });
    return text + kDocumentEnd;
}

std::vector<std::string> recoverLeftoverFiles(const std::string& folder, const std::string& table,
                                              const std::optional<DateTime>& lutm, const LutmOf& lutmOf) {
    std::vector<std::string> published;
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error))
        return published;
    const std::string prefix = table + "-";
    static const std::regex temporary(R"((.*\.xml)\.(\d{14})\.part)");
    static const std::regex journal(R"(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d(-\d+)?\.xml\.part)");
    static const std::regex publishing(R"((\d{4}-\d\d-\d\d \d\d-\d\d-\d\d(-\d+)?\.xml)\.pub\.part)");
    std::vector<fs::path> journals;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The published files, however many, cost no more than their names.
        if (!name.ends_with(".part"))
            continue;
        std::smatch match;
        if (std::regex_match(name, journal)) {
            journals.push_back(entry.path());
            continue;
        }
        // Left by a job killed while it published a journal, which is still there.
        if (std::regex_match(name, match, publishing) && !fs::exists(entry.path().parent_path() / (match[1].str() + ".part"))) {
            fs::remove(entry.path(), error);
            continue;
        }
        if (name.rfind(prefix, 0) != 0 || !std::regex_match(name, match, temporary))
            continue;
        const fs::path finalName = entry.path().parent_path() / match[1].str();
        std::error_code ignored;
        if (lutm && match[2].str() == lutmStamp(lutm) && !fs::exists(finalName)) {
            // A committed copy's file: a copy that moved on without it would lose it for good.
            if (std::rename(entry.path().c_str(), finalName.c_str()) != 0)
                raiseFileError("Could not name", finalName.string());
            published.push_back(finalName.string());
        } else {
            fs::remove(entry.path(), ignored);
        }
    }
    if (lutmOf) {
        std::sort(journals.begin(), journals.end());
        for (const fs::path& path : journals)
            if (const std::optional<std::string> name = recoverJournal(path, table, lutmOf))
                published.push_back(*name);
    }
    return published;
}

}  // namespace qel
