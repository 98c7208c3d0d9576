#include "copy_server/qel/QelExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "common/automation/Object.h"
#include "common/db/ByteLock.h"
#include "common/db/Connection.h"
#include "copy_server/ExportFolderAdvice.h"
#include "copy_server/engine/MirrorTable.h"
#include "copy_server/qel/QelFolderOwner.h"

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
// Written after a journal's last section once its file is on the disk and
// before the file gets its name: "<!--published TIME-->". The sections
// before it are the file of that TIME, whether a consumer took the file away
// or a kill left it under its temporary name; they are never published again.
constexpr const char* kPublishedMark = "<!--published ";

// What the operator does about a leftover that cannot be published.
constexpr const char* kGiveAccess =
    "give the account that runs the copies read and write access to it and to the folder";
constexpr const char* kFreeTheFolder = "make room in the folder or give write access to it";

// Every record text is parsed keeping its values as they are: blank-only
// texts, carriage returns and tabs in attributes included.
constexpr unsigned kRecordParse = pugi::parse_ws_pcdata | pugi::parse_escapes;

const std::regex& singleTemporary() {
    // <table>-<stamp>.xml.<mark>.part; from earlier versions <table>-<stamp>.xml.<lutm>.part
    // and <table>-<stamp>-2.xml.<lutm>.part
    static const std::regex name(
        R"((.*)-(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d)(-\d+)?\.xml\.([0-9a-f]{16}|\d{14})\.part)");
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

[[noreturn]] void raiseFileError(const std::string& what, const std::string& path, int error = errno) {
    automation::raise(kFileError, "Save XML", what + " " + path + ": " + std::strerror(error));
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
        if (n == 0)
            automation::raise(kFileError, "Save XML", "Could not read " + path + ": the file ends early");
        if (n < 0)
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

void nameFile(const std::string& from, const std::string& to) {
    std::error_code error;
    if (fs::exists(to, error))
        raiseFileError("Could not name", to, EEXIST);
    if (std::rename(from.c_str(), to.c_str()) != 0)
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

// Byte 0 of a journal is held by the job that writes it for as long as that
// job lives.
bool heldByItsWriter(int fd) { return db::byteLockedElsewhere(fd, 0).value_or(false); }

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
    std::string publishedTime;  // the TIME its sections were published with; "" while they are not
    std::uint64_t end() const { return sections.empty() ? headEnd : sections.back().body + sections.back().size; }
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
    static const std::regex published(R"(^<!--published (\d{14})-->)");
    for (std::uint64_t at = journal.headEnd; at < size;) {
        text.assign(static_cast<std::size_t>(std::min<std::uint64_t>(size - at, 160)), '\0');
        readAll(fd, text.data(), text.size(), at, path);
        if (!std::regex_search(text, match, mark)) {
            if (!journal.sections.empty() && std::regex_search(text, match, published))
                journal.publishedTime = match[1].str();
            else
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

// The head of a document with another TIME.
std::string retimed(std::string head, const std::string& time) {
    const std::size_t at = head.find("TIME=\"");
    if (at != std::string::npos && at + 6 + time.size() <= head.size())
        head.replace(at + 6, time.size(), time);
    return head;
}

std::string fileOfTime(const std::string& folder, const std::string& time) {
    return folder + "/" + TimeStamp("FileName", dateOfStamp(time)) + ".xml";
}

// The document a journal's sections make, through `out` (with `time` for its TIME, when given).
void writeJournalFile(int fd, const std::string& journalPath, const Journal& journal, const std::string& time,
                      const std::function<void(std::string_view)>& out) {
    std::string head(static_cast<std::size_t>(journal.headEnd), '\0');
    readAll(fd, head.data(), head.size(), 0, journalPath);
    out(time.empty() ? head : retimed(head, time));
    for (const Journal::Section& section : journal.sections)
        copyRange(fd, section.body, section.size, journalPath, out);
    out(kDocumentEnd);
}

// Written whole and on the disk; nothing of it is left when that fails.
void writeWhole(const std::string& path, const std::function<void(FileWriter&)>& write) {
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        raiseFileError("Could not create", path);
    try {
        FileWriter writer(out, 0, path);
        write(writer);
        writer.flush();
        syncFile(out, path);
        ::close(out);
    } catch (...) {
        ::close(out);
        ::unlink(path.c_str());
        throw;
    }
}

// The journal's sections marked as the file of `time`, on the disk. When
// that fails the mark is taken back and the unnamed file removed; only if the
// mark cannot be taken back does the file stay for whoever finds the mark.
void markJournalPublished(int fd, const std::string& journalPath, const Journal& journal, const std::string& time,
                   const std::string& unnamed) {
    const std::uint64_t end = journal.end();
    // A dead job's last section that never committed goes first: the mark follows the published ones.
    if (sizeOf(fd) > end && ::ftruncate(fd, static_cast<off_t>(end)) != 0) {
        const int error = errno;
        ::unlink(unnamed.c_str());
        raiseFileError("Could not write", journalPath, error);
    }
    try {
        writeAll(fd, std::string(kPublishedMark) + time + "-->", end, journalPath);
        syncFile(fd, journalPath);
    } catch (...) {
        if (::ftruncate(fd, static_cast<off_t>(end)) == 0)
            ::unlink(unnamed.c_str());
        throw;
    }
}

// A journal's sections as the file of `time`: written beside its final name,
// marked published in the journal, then named. A kill after the mark leaves
// a file that whoever finds the mark names (namePublished); the sections are
// never published twice, even when a consumer took the file away before the
// journal was emptied.
void publishJournal(int fd, const std::string& journalPath, const Journal& journal, const std::string& folder,
                    const std::string& time) {
    const std::string finalName = fileOfTime(folder, time);
    const std::string unnamed = finalName + kPublishing;
    writeWhole(unnamed, [&](FileWriter& writer) {
        writeJournalFile(fd, journalPath, journal, time == journal.time ? "" : time,
                         [&](std::string_view piece) { writer.put(piece); });
    });
    std::error_code error;
    if (fs::exists(finalName, error)) {
        ::unlink(unnamed.c_str());
        raiseFileError("Could not name", finalName, EEXIST);
    }
    // Its name on the disk before the mark: a crash after the mark must find the file.
    try {
        syncFolder(folder);
    } catch (...) {
        ::unlink(unnamed.c_str());
        throw;
    }
    markJournalPublished(fd, journalPath, journal, time, unnamed);
    nameFile(unnamed, finalName);
    syncFolder(folder);
}

// Whether two files hold the same bytes.
bool sameContent(const std::string& a, const std::string& b);

// A journal marked published whose file a kill left unnamed: the file gets its name.
void namePublished(const std::string& folder, const std::string& publishedTime) {
    const std::string finalName = fileOfTime(folder, publishedTime);
    const std::string unnamed = finalName + kPublishing;
    struct stat info {};
    if (::lstat(unnamed.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    std::error_code error;
    if (fs::exists(finalName, error)) {
        // The file put back under its name (a consumer that restored it) is the file.
        if (!sameContent(unnamed, finalName))
            raiseFileError("Could not name", finalName, EEXIST);
        ::unlink(unnamed.c_str());
        return;
    }
    nameFile(unnamed, finalName);
    syncFolder(folder);
}

// Whether `finalName` is the journal's own file, published by a job that
// ended before it could remove the journal.
bool isPublicationOf(const std::string& finalName, int fd, const std::string& journalPath, const Journal& journal) {
    std::ifstream in(finalName, std::ios::binary);
    if (!in)
        return false;
    bool same = true;
    std::string read;
    writeJournalFile(fd, journalPath, journal, "", [&](std::string_view piece) {
        if (!same)
            return;
        read.resize(piece.size());
        same = in.read(read.data(), static_cast<std::streamsize>(read.size())) && read == piece;
    });
    return same && in.peek() == std::char_traits<char>::eof();
}

// Whether `finalName` exists and holds exactly the journal's sections.
bool publishedAs(const std::string& finalName, int fd, const std::string& journalPath, const Journal& journal) {
    std::error_code error;
    return fs::exists(finalName, error) && isPublicationOf(finalName, fd, journalPath, journal);
}

// Whether the committed sections of a live run's journal (those before
// `committedEnd`) were published by another copy that ended before it
// emptied the journal.
bool committedPartPublished(int fd, const std::string& journalPath, std::uint64_t committedEnd,
                            const std::string& finalName) {
    std::optional<Journal> journal = readJournal(fd, journalPath);
    if (!journal)
        return false;
    if (!journal->publishedTime.empty())
        return true;
    std::erase_if(journal->sections,
                  [&](const Journal::Section& section) { return section.body + section.size > committedEnd; });
    return !journal->sections.empty() && publishedAs(finalName, fd, journalPath, *journal);
}

// Whether two files hold the same bytes.
bool sameContent(const std::string& a, const std::string& b) {
    std::ifstream one(a, std::ios::binary), other(b, std::ios::binary);
    if (!one || !other)
        return false;
    std::string left(kBlockSize, '\0'), right(kBlockSize, '\0');
    while (true) {
        one.read(left.data(), static_cast<std::streamsize>(left.size()));
        other.read(right.data(), static_cast<std::streamsize>(right.size()));
        if (one.gcount() != other.gcount() ||
            std::memcmp(left.data(), right.data(), static_cast<std::size_t>(one.gcount())) != 0)
            return false;
        if (one.gcount() == 0 || !one || !other)
            return !one && !other && one.gcount() == other.gcount();
    }
}

// A single-table document of an earlier version under a new TIME: retimed in
// place, then renamed, so it is published once however often a kill repeats it.
void publishRetimed(const std::string& path, const std::string& finalName, const std::string& time) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        raiseFileError("Could not open", path);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(sizeOf(fd), 512)), '\0');
    readAll(fd, head.data(), head.size(), 0, path);
    const std::string changed = retimed(head, time);
    writeAll(fd, changed, 0, path);
    syncFile(fd, path);
    nameFile(path, finalName);
    syncFolder(fs::path(finalName).parent_path().string());
}

// Whose file it is: a leftover of an earlier copy, or the run's own journal.
enum class Whose { EarlierCopy, ThisRun };

[[noreturn]] void raiseNotPublished(const std::string& path, std::int16_t company, const std::string& action,
                                    Whose whose = Whose::EarlierCopy) {
    const automation::Error cause = automation::currentError();
    automation::raise(kSaveFailed, "Save XML",
                      "The export file " + path + (whose == Whose::ThisRun ? " of this run" : " of an earlier copy") +
                          " could not be published (" +
                          cause.description() + "); no Qel table of company " + std::to_string(company) +
                          " is copied until it is, so that no file comes after a newer one: " + action);
}

// The same for a failed call whose errno tells the reason.
[[noreturn]] void raiseNotPublished(const std::string& what, const std::string& path, std::int16_t company,
                                    const std::string& action, int error = errno, Whose whose = Whose::EarlierCopy) {
    try {
        raiseFileError(what, path, error);
    } catch (...) {
        raiseNotPublished(path, company, action, whose);
    }
}

std::string moveAway(const std::string& finalName) {
    return "move " + finalName + " out of the way (it is another file than this one)";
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
        if (m_log) {
            const automation::Error error = automation::currentError();
            m_log(error);
            if (error.number() == kFolderMissing) {
                const std::string folder = folderOf(company);
                const std::string advice =
                    folder.empty() ? fendrow::unsetExportFoldersAdvice(company, m_logFolder)
                                   : fendrow::missingExportFolderAdvice(folder);
                m_log(automation::Error(fendrow::kAdviceNumber, "Initialize XML Document", advice));
            }
        }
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
// second after the latest, at once. A TIME only has to come after every
// earlier one; waiting for the clock would hold the export lock (and on
// SQLite the database's write lock) for up to a second.
std::string QelExport::nextStamp(const std::string& latestInFolder) {
    const std::string latest = std::max(latestInFolder, m_register->last().stamp);
    const std::string now = TimeStamp("Attribute", DateTime::now());
    return now > latest ? now : TimeStamp("Attribute", dateOfStamp(latest).addSeconds(1));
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
    // Committed sections that nobody published are never cut off: the run
    // stops exporting until its journal is published. Another copy that
    // published them and ended before it emptied the journal leaves them
    // published: the run goes on with a new file.
    if (m_journalFd >= 0 && m_committedEnd > 0 && sizeOf(m_journalFd) >= m_committedEnd &&
        !committedPartPublished(m_journalFd, m_journalName, m_committedEnd, m_journalFile)) {
        errno = EEXIST;
        raiseNotPublished("Could not start a new file after", m_journalName, m_register->company(),
                          moveAway(m_journalFile) + "; the run's committed sections are published when it ends "
                          "or by the next Qel copy of the company",
                          EEXIST, Whose::ThisRun);
    }
    if (m_journalFd < 0) {
        m_journalName = m_folder + "/run-" + QelExportRegister::newMark() + ".xml.part";
        m_journalFd = ::open(m_journalName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (m_journalFd < 0)
            raiseFileError("Could not create the export file", m_journalName);
        // Held while the run lives: a journal nobody holds is left over.
        db::lockByte(m_journalFd, 0, false);
        syncFolder(m_folder);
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
        releaseHeldLock();
        return;
    }
    m_committing = false;
    std::string named;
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
                    named = m_pendingMark;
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
    m_register->unlock();
    m_lockHeld = false;
    // After the lock: on SQLite a copy waiting for the lock holds the database's write lock.
    markPublished(named);
}

void QelExport::markPublished(const std::string& mark) {
    if (mark.empty())
        return;
    try {
        m_register->published(mark);
    } catch (...) {
        // Only the check for lost files reads it, and that also finds the file by its TIME.
        if (m_log)
            m_log(automation::currentError());
    }
}

void QelExport::releaseHeldLock() {
    if (!m_lockHeld)
        return;
    m_lockHeld = false;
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
    // After the lock, as in finish.
    markPublished(publishOwnJournal());
    m_open = false;
    clearElements();
    m_scratch.reset();
}

// The run's journal as its file; the mark of its last section when this published it.
std::string QelExport::publishOwnJournal() {
    m_register->lock();
    const Unlocking unlocking{*m_register};
    std::string named;
    if (m_committedEnd > 0 && sizeOf(m_journalFd) >= m_committedEnd && sameFile(m_journalFd, m_journalName)) {
        std::optional<Journal> journal = readJournal(m_journalFd, m_journalName);
        if (!journal)
            automation::raise(kSaveFailed, "Save XML", "The export journal " + m_journalName + " cannot be read");
        std::erase_if(journal->sections,
                      [&](const Journal::Section& section) { return section.body + section.size > m_committedEnd; });
        if (!journal->publishedTime.empty()) {
            // Another copy published it and ended before it emptied the journal.
            m_journalFile = fileOfTime(m_folder, journal->publishedTime);
            try {
                namePublished(m_folder, journal->publishedTime);
            } catch (...) {
                const std::string journalName = m_journalName;
                abandonJournal();
                raiseNotPublished(journalName, m_register->company(), moveAway(m_journalFile), Whose::ThisRun);
            }
            named = m_lastMark;
        } else if (!journal->sections.empty()) {
            try {
                if (!publishedAs(m_journalFile, m_journalFd, m_journalName, *journal))
                    publishJournal(m_journalFd, m_journalName, *journal, m_folder, journal->time);
            } catch (...) {
                // Left to the next job, which publishes it once it can.
                const std::string journalName = m_journalName;
                abandonJournal();
                std::error_code taken;
                raiseNotPublished(journalName, m_register->company(),
                                  fs::exists(m_journalFile, taken) ? moveAway(m_journalFile) : kFreeTheFolder,
                                  Whose::ThisRun);
            }
            named = m_lastMark;
        }
        m_fileName = m_journalFile;
    }
    if (sameFile(m_journalFd, m_journalName))
        ::unlink(m_journalName.c_str());
    ::close(m_journalFd);
    m_journalFd = -1;
    m_committedEnd = 0;
    m_lastMark.clear();
    return named;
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

bool QelExport::recoverLeftovers(std::int16_t company) {
    const std::string folder = folderOf(company);
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error))
        return false;
    QelExportRegister& reg = registerOf(company);
    reg.lock();
    const std::string saved = m_folder;
    m_folder = folder;
    m_registerWritten = false;
    try {
        settleFolder(false);
    } catch (...) {
        m_folder = saved;
        const Unlocking unlocking{reg};
        throw;
    }
    m_folder = saved.empty() ? folder : saved;
    if (!m_registerWritten) {
        reg.unlock();
        return false;
    }
    // The register's row, written in the copy's transaction, stays locked
    // until that ends; a copy that took the export lock meanwhile would wait
    // for the row while holding the lock this copy needs at its commit.
    m_lockHeld = true;
    return true;
}

// A committed leftover of an earlier version, published after the others.
struct QelExport::Stale {
    std::string path;
    std::string time;   // yyyymmddhhnnss of its old name or TIME
    std::string table;  // "" for a journal of the run of all tables
    std::optional<Journal> journal;
};

// Under the export lock nobody else of the database stamps, writes or
// names a file of the company (and no other database exports into the
// folder): a temporary file of a single-table job is a leftover, committed
// when it carries the register's mark; a journal whose job is gone holds
// committed sections, but its last only when that carries the mark; so
// does the journal of a live run (whose session, and with it the lock, the
// server may have ended before its commit), which becomes a file before
// any later stamp (with `publishLiveRuns`). Leftovers of earlier
// versions, named by a last update time, get a TIME after every other file.
// Nothing that holds committed changes is removed before it is published:
// what cannot be published stops the copy.
std::string QelExport::settleFolder(bool publishLiveRuns) {
    const std::int16_t company = m_register->company();
    const bool folderClaimedNow = claimFolder();
    const QelExportRegister::Last last = m_register->last();
    std::string latest;
    // Whether the file of the register's mark is published or left over.
    bool markFound = last.published || last.mark.empty();
    std::vector<fs::path> singles;
    std::vector<fs::path> journals;
    std::vector<fs::path> unnamed;  // files of committed changes a kill left before their name
    std::error_code error;
    fs::directory_iterator list(m_folder, error);
    if (error)
        automation::raise(kSaveFailed, "Save XML",
                          "Could not list the export folder " + m_folder + ": " + error.message() +
                              "; no Qel table of company " + std::to_string(company) +
                              " is copied until it can: give the account that runs the copies read, write and "
                              "search access to the folder");
    for (const fs::directory_entry& entry : list) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".part")) {
            const std::string stamp = stampOfName(name);
            latest = std::max(latest, stamp);
            markFound = markFound || (!stamp.empty() && stamp == last.stamp);
        } else if (std::regex_match(name, runJournal())) {
            journals.push_back(entry.path());
        } else if (name.ends_with(kPublishing)) {
            unnamed.push_back(entry.path());
        } else if (QelFolderOwner::isTemporary(name)) {
            QelFolderOwner::sweep(entry.path().string());
        } else if (std::regex_match(name, singleTemporary())) {
            singles.push_back(entry.path());
        }
    }
    std::vector<Stale> stale;
    for (const fs::path& path : singles)
        settleSingle(path, last, latest, markFound, stale);
    std::sort(journals.begin(), journals.end());
    for (const fs::path& path : journals)
        settleJournal(path, publishLiveRuns, last, latest, markFound, stale);
    // After every file of this version: a consumer has taken files of later TIMEs already.
    std::sort(stale.begin(), stale.end(),
              [](const Stale& a, const Stale& b) { return a.time < b.time; });
    for (const Stale& leftover : stale)
        latest = publishStale(leftover, latest);
    // Those a journal marked published are named by now; the others were
    // cut short before the mark, and their journals are published anew.
    for (const fs::path& path : unnamed)
        fs::remove(path, error);
    // The file of the mark is gone. Its leftover is removed only once it is
    // published, and the owner file only with the folder: in a folder that
    // kept its owner file, the file got its name and the consumer took it.
    if (!markFound) {
        if (m_log && folderClaimedNow)
            m_log(automation::Error(
                kSaveFailed, "Save XML",
                "Lost export data: the export file of the copy committed with TIME " + last.stamp + " (mark " +
                    last.mark + ") is neither in " + m_folder + " nor left over; its changes are in the local "
                    "tables but reached no file. Load the consumer of company " + std::to_string(company) +
                    " afresh from the local tables"));
        m_register->published(last.mark);
        m_registerWritten = true;
    }
    return latest;
}

void QelExport::settleSingle(const fs::path& path, const QelExportRegister::Last& last, std::string& latest,
                             bool& markFound, std::vector<Stale>& stale) {
    const std::int16_t company = m_register->company();
    const std::string name = path.filename().string();
    std::smatch match;
    std::regex_match(name, match, singleTemporary());
    const std::string table = match[1].str();
    const std::string finalName = (path.parent_path() / (name.substr(0, name.size() - match[4].length() - 6))).string();
    const std::string id = match[4].str();
    std::error_code ignored;
    if (id.size() == 14) {
        // An earlier version's: committed when the table's last update time is the one it names.
        if (m_lutmOf && lutmStamp(m_lutmOf(table)) == id)
            stale.push_back({path.string(), std::regex_replace(match[2].str(), std::regex(R"(\D)"), ""), table,
                             std::nullopt});
        else
            fs::remove(path, ignored);
        return;
    }
    if (id != last.mark) {
        // Rolled back: its changes are read again.
        fs::remove(path, ignored);
        return;
    }
    markFound = true;
    if (fs::exists(finalName, ignored)) {
        // A copy of the file put back under its final name (a consumer that
        // restored it) is the file: its changes are published.
        if (!sameContent(path.string(), finalName))
            raiseNotPublished("Could not name", path.string(), company, moveAway(finalName), EEXIST);
        fs::remove(path, ignored);
    } else {
        try {
            nameFile(path.string(), finalName);
            syncFolder(m_folder);
        } catch (...) {
            raiseNotPublished(path.string(), company, kFreeTheFolder);
        }
    }
    latest = std::max(latest, stampOfName(finalName));
    if (!last.published) {
        m_register->published(last.mark);
        m_registerWritten = true;
    }
}

void QelExport::settleJournal(const fs::path& path, bool publishLiveRuns, const QelExportRegister::Last& last,
                              std::string& latest, bool& markFound, std::vector<Stale>& stale) {
    const std::int16_t company = m_register->company();
    const std::string name = path.string();
    if (m_journalFd >= 0 && sameFile(m_journalFd, name)) {
        markFound = true;
        // The run sees the mark when it stamps its next section or ends.
        nameOwnPublished();
        return;
    }
    const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        raiseNotPublished("Could not open", name, company, kGiveAccess);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const bool live = heldByItsWriter(fd);
    std::optional<Journal> journal;
    try {
        journal = readJournal(fd, name);
    } catch (...) {
        raiseNotPublished(name, company, kGiveAccess);
    }
    if (journal && !journal->publishedTime.empty()) {
        bool holdsMark = false;
        for (const Journal::Section& section : journal->sections)
            holdsMark = holdsMark || section.id == last.mark;
        settlePublished(fd, name, journal->publishedTime, holdsMark, live, last, latest, markFound);
        return;
    }
    if (live && !publishLiveRuns) {
        // Its run publishes it, or the next copy that stamps a file.
        markFound = true;
        return;
    }
    if (!journal) {
        // Cut short before its head was whole: it holds no section.
        if (!live)
            ::unlink(name.c_str());
        return;
    }
    const bool earlierVersion = !path.filename().string().starts_with("run-");
    for (const Journal::Section& section : journal->sections)
        markFound = markFound || section.id == last.mark;
    // A live run's last section too: the server may have ended the run's
    // session (and with it the export lock) before the section's commit.
    if (!journal->cutShort && !journal->sections.empty() && !(live && journal->sections.back().id.size() == 14)) {
        const Journal::Section& final = journal->sections.back();
        const bool committed = final.id.size() == 14 ? m_lutmOf && lutmStamp(m_lutmOf(final.table)) == final.id
                                                      : final.id == last.mark;
        if (!committed)
            journal->sections.pop_back();
    }
    if (journal->sections.empty()) {
        if (live) {
            if (::ftruncate(fd, 0) != 0)
                raiseNotPublished("Could not empty", name, company, kGiveAccess);
        } else {
            ::unlink(name.c_str());
        }
        return;
    }
    if (earlierVersion && !live) {
        stale.push_back({name, journal->time, "", std::move(journal)});
        return;
    }
    const std::string finalName = m_folder + "/" + TimeStamp("FileName", dateOfStamp(journal->time)) + ".xml";
    std::error_code ignored;
    if (!fs::exists(finalName, ignored)) {
        try {
            publishJournal(fd, name, *journal, m_folder, journal->time);
        } catch (...) {
            raiseNotPublished(name, company, kFreeTheFolder);
        }
    } else if (!isPublicationOf(finalName, fd, name, *journal)) {
        raiseNotPublished("Could not name", name, company, moveAway(finalName), EEXIST);
    }
    latest = std::max(latest, journal->time);
    retireSettledJournal(fd, name, live, journal->sections.back().id == last.mark, last);
}

// A journal whose sections are in a file: the register notes the file of
// the last mark published, and the journal is emptied (a live run's, whose
// job starts a new file with its next section) or removed.
void QelExport::retireSettledJournal(int fd, const std::string& name, bool live, bool holdsLastMark,
                                     const QelExportRegister::Last& last) {
    if (holdsLastMark && !last.published) {
        m_register->published(last.mark);
        m_registerWritten = true;
    }
    if (live) {
        if (::ftruncate(fd, 0) != 0)
            raiseNotPublished("Could not empty", name, m_register->company(), kGiveAccess);
    } else {
        ::unlink(name.c_str());
    }
}

// A journal whose sections a copy published and marked so before it ended:
// the file a kill left unnamed gets its name, the sections are never
// published again, and the journal is emptied (a live run's, which then
// starts a new file) or removed.
void QelExport::settlePublished(int fd, const std::string& name, const std::string& publishedTime, bool holdsMark,
                                bool live, const QelExportRegister::Last& last, std::string& latest,
                                bool& markFound) {
    try {
        namePublished(m_folder, publishedTime);
    } catch (...) {
        raiseNotPublished(name, m_register->company(), moveAway(fileOfTime(m_folder, publishedTime)));
    }
    latest = std::max(latest, publishedTime);
    markFound = markFound || holdsMark;
    retireSettledJournal(fd, name, live, holdsMark, last);
}

// The run's own journal, marked published by a copy that ended before it
// named the file: named now, before anything removes unnamed files.
void QelExport::nameOwnPublished() {
    if (sizeOf(m_journalFd) <= m_committedEnd)
        return;
    const std::optional<Journal> journal = readJournal(m_journalFd, m_journalName);
    if (!journal || journal->publishedTime.empty())
        return;
    try {
        namePublished(m_folder, journal->publishedTime);
    } catch (...) {
        raiseNotPublished(m_journalName, m_register->company(),
                          moveAway(fileOfTime(m_folder, journal->publishedTime)), Whose::ThisRun);
    }
}

// A committed leftover of an earlier version: published with the next free
// TIME, so that a consumer that keeps the latest TIME it took still takes it.
std::string QelExport::publishStale(const Stale& leftover, const std::string& latest) {
    const std::int16_t company = m_register->company();
    const std::string stamp = nextStamp(latest);
    const std::string stampName = TimeStamp("FileName", dateOfStamp(stamp)) + ".xml";
    const std::string finalName = m_folder + "/" + (leftover.table.empty() ? stampName : leftover.table + "-" + stampName);
    try {
        if (leftover.journal) {
            const int fd = ::open(leftover.path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0)
                raiseFileError("Could not open", leftover.path);
            struct Closer {
                int fd;
                ~Closer() { ::close(fd); }
            } closer{fd};
            publishJournal(fd, leftover.path, *leftover.journal, m_folder, stamp);
        } else {
            publishRetimed(leftover.path, finalName, stamp);
        }
    } catch (...) {
        std::error_code taken;
        raiseNotPublished(leftover.path, company, fs::exists(finalName, taken) ? moveAway(finalName) : kFreeTheFolder);
    }
    ::unlink(leftover.path.c_str());
    m_register->advance(stamp);
    m_registerWritten = true;
    return stamp;
}

// One database exports into a folder: the register, the export lock and the
// marks are the database's, so a second one would take the first one's
// leftovers for rolled back ones and stamp TIMEs that tie with its files.
// The first database whose copy settles the folder owns it.
bool QelExport::claimFolder() {
    if (!m_identity)
        m_identity = m_register->databaseIdentity();
    return QelFolderOwner(m_folder, m_register->company()).claim(*m_identity);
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
