/*
 * Records which local database exports into a folder through an owner file that holds one line,
 * the text of a DatabaseIdentity, which parse() reads back. A claim reads that line. When there is
 * none, it writes the owner file whole under a temporary name, holds the file's first byte while
 * doing so, and links it into place so it never overwrites another copy's. When there is one, it
 * raises unless the line names the same database, and rewrites the file when this database's
 * identity tells more. The sweep removes temporary names whose first byte nobody holds. Every
 * failure raises 2050 with advice, except syncFolder's, which raises 75.
 */
#include "copy_server/qel/QelFolderOwner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>

#include "common/automation/Error.h"
#include "common/db/ByteLock.h"
#include "copy_server/qel/QelExportRegister.h"
#include "copy_server/qel/QelText.h"

namespace qel {

namespace {

constexpr std::int32_t kFileError = 75;
constexpr std::int32_t kSaveFailed = 2050;
// Only this many bytes are read: an owner file with no line end in its first 4096 bytes counts as
// cut short.
constexpr std::size_t kLongestOwner = 4096;

constexpr const char* kGiveAccess =
    "give the account that runs the copies read and write access to it and to the folder";

// Keeps the text before the first '\n' and strips trailing CR, spaces and tabs: "database x
// \r\nmore" gives "database x". Without a '\n' the whole text is kept.
std::string trimmedFirstLine(std::string text) {
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

// A value unknown on either side does not tell the two apart: nullopt against "public" is equal,
// "a" against "b" is not.
bool equalWhereBothTell(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return !a || !b || *a == *b;
}

}  // namespace

// Flushes the folder itself, so that a link or rename just made in it is on the disk before the
// caller goes on.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        automation::raise(kFileError, "Save XML", "Could not open " + folder + ": " + std::strerror(errno));
    const int result = ::fsync(fd);
    // errno is taken before close(), which could change it.
    const int error = errno;
    ::close(fd);
    if (result != 0)
        automation::raise(kFileError, "Save XML", "Could not write " + folder + ": " + std::strerror(error));
}

// Tabs, line ends and DEL become '?', so the text stays on one line of a message. The cut is
// decided on the original length: with limit 5, "abcdefg" keeps its first five characters and then
// gets "...".
std::string printableText(const std::string& text, std::size_t limit) {
    std::string shown = xmlCharacters(text.size() > limit ? text.substr(0, limit) : text);
    for (char& c : shown)
        if (c == '\t' || c == '\n' || c == '\r' || c == '\x7f')
            c = '?';
    return text.size() > limit ? shown + "..." : shown;
}

// Must stay in the form parse() reads. An SQLite file with device 2049 and inode 17 gives "SQLite
// database /d/x.db (device 2049, inode 17)". A PostgreSQL database with no port known gives "(port
// )", which parse still accepts.
std::string DatabaseIdentity::text() const {
    switch (engine) {
    case Engine::SQLite: {
        std::string text = "SQLite database " + name;
        if (device && inode)
            text += " (device " + std::to_string(*device) + ", inode " + std::to_string(*inode) + ")";
        return text;
    }
    case Engine::PostgreSQL: {
        std::string text = "PostgreSQL database " + name;
        if (schema)
            text += ", schema " + *schema;
        text += " (port " + port.value_or("");
        if (system)
            text += ", system " + *system;
        return text + ")";
    }
    case Engine::Other:
        break;
    }
    return "database " + name;
}

// The lazy name group lets the optional device, schema or system part match instead of being
// swallowed into the name. regex_match requires the whole line to match.
std::optional<DatabaseIdentity> DatabaseIdentity::parse(const std::string& text) {
    static const std::regex sqlite(R"(SQLite database (.+?)(?: \(device (\d{1,20}), inode (\d{1,20})\))?)");
    static const std::regex postgres(
        R"(PostgreSQL database (.+?)(?:, schema (.*?))? \(port (\d*)(?:, system (\d{1,24}))?\))");
    static const std::regex other(R"(database (.+))");
    std::smatch match;
    DatabaseIdentity identity;
    if (std::regex_match(text, match, sqlite)) {
        identity.engine = Engine::SQLite;
        identity.name = match[1].str();
        if (match[2].matched) {
            identity.device = std::stoull(match[2].str());
            identity.inode = std::stoull(match[3].str());
        }
        return identity;
    }
    if (std::regex_match(text, match, postgres)) {
        identity.engine = Engine::PostgreSQL;
        identity.name = match[1].str();
        if (match[2].matched)
            identity.schema = match[2].str();
        identity.port = match[3].str();
        if (match[4].matched)
            identity.system = match[4].str();
        return identity;
    }
    if (std::regex_match(text, match, other)) {
        identity.name = match[1].str();
        return identity;
    }
    return std::nullopt;
}

// Two SQLite identities are the same when both know device and inode and these agree (a hard link
// or another mount of the file), or when their paths are equal. PostgreSQL needs equal name and
// port. Schema and system differ only when both sides name them.
bool DatabaseIdentity::sameDatabase(const DatabaseIdentity& other) const {
    if (engine != other.engine)
        return false;
    switch (engine) {
    case Engine::SQLite:
        return (device && inode && other.device && other.inode && *device == *other.device &&
                *inode == *other.inode) ||
               name == other.name;
    case Engine::PostgreSQL:
        // An owner file of an earlier version names no schema: the first
        // schema of that database to copy after the upgrade keeps the folder.
        return name == other.name && port == other.port && equalWhereBothTell(schema, other.schema) &&
               equalWhereBothTell(system, other.system);
    case Engine::Other:
        break;
    }
    return name == other.name;
}

// Decides whether the owner file is rewritten with this identity. For SQLite, that is when the
// stored line lacks the inode, or when the path is the same but the file at it has another device
// or inode. For PostgreSQL, it is when this identity adds a schema or system the stored line
// lacks.
bool DatabaseIdentity::tellsMoreThan(const DatabaseIdentity& stored) const {
    if (engine == Engine::SQLite)
        return inode && (!stored.inode || (name == stored.name && (*inode != *stored.inode || *device != *stored.device)));
    if (engine == Engine::PostgreSQL)
        return (schema && !stored.schema) || (system && !stored.system);
    return false;
}

bool QelFolderOwner::isTemporary(const std::string& name) {
    // Matches the temporary names writeTemporary makes: newMark() yields 16 hex digits.
    static const std::regex temporary(R"(\.qel-owner\.[0-9a-f]{16}\.part)");
    return std::regex_match(name, temporary);
}

void QelFolderOwner::sweep(const std::string& path) {
    // O_NOFOLLOW keeps a symbolic link from being followed. A name that cannot be opened is left
    // alone.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // Its claim holds the file's first byte until it has linked or renamed it.
    if (db::byteLockedElsewhere(fd, 0) == false)
        ::unlink(path.c_str());
    ::close(fd);
}

bool QelFolderOwner::claim(const DatabaseIdentity& database) {
    // create() returns false when another copy linked the owner file first, or swept this one's
    // temporary file. The next round then reads the file again. Three such rounds raise.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<std::string> held = readOwner();
        if (!held) {
            if (create(database))
                return true;
            continue;  // made by another copy meanwhile: read it
        }
        const std::optional<DatabaseIdentity> owner = DatabaseIdentity::parse(*held);
        if (!owner)
            raiseOdd("does not name a database as a Qel copy writes it (it holds \"" + printableText(*held) + "\")");
        // A truncated line can still parse as a database name, so the missing line end is checked
        // separately.
        if (!m_ownerLineEnded)
            raiseOdd("was cut short (it holds \"" + printableText(*held) + "\" without the line end every copy writes)");
        if (!database.sameDatabase(*owner))
            automation::raise(
                kSaveFailed, "Save XML",
                "The export folder " + m_folder + " belongs to the " + printableText(owner->text()) + "; the " +
                    database.text() + " does not export into it, and no Qel table of company " +
                    std::to_string(m_company) +
                    " is copied: give this database an export folder of its own (tsparameters.webdirectory and "
                    "tsparameters.masterdatadirectory). Only if this database is that one moved or restored, "
                    "and the other no longer exports, remove " + path() +
                    " (after its consumer took the files), and this database's next Qel copy takes the folder");
        if (database.tellsMoreThan(*owner))
            replace(database);
        // False: the folder was already owned by this database, so it is not new.
        return false;
    }
    if (m_sweptMeanwhile)
        automation::raise(kSaveFailed, "Save XML",
                          "Could not make the owner file " + path() + ": the copies of another company whose export "
                          "folder is " + m_folder + " too removed it while it was being made; no Qel table of company " +
                          std::to_string(m_company) + " is copied until the folder's owner is known: give each "
                          "company an export folder of its own, or run the copy again");
    // Made and removed again by someone else meanwhile.
    raiseFileError("Could not keep", path(), EAGAIN);
}

// The first line of the owner file; none when there is no owner file.
std::optional<std::string> QelFolderOwner::readOwner() {
    struct stat info {};
    // lstat does not follow links, so a symbolic link at the owner's path is refused rather than
    // read through.
    if (::lstat(path().c_str(), &info) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        raiseFileError("Could not read", path(), errno);
    }
    if (S_ISDIR(info.st_mode))
        raiseOdd("is a folder");
    if (S_ISLNK(info.st_mode))
        raiseOdd("is a symbolic link");
    if (!S_ISREG(info.st_mode))
        raiseOdd("is not a regular file");
    const int in = ::open(path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        // Removed between lstat and open: treated as having no owner file.
        if (errno == ENOENT)
            return std::nullopt;
        raiseFileError("Could not read", path(), errno);
    }
    std::string text(kLongestOwner, '\0');
    const ssize_t n = ::read(in, text.data(), text.size());
    const int readError = errno;
    ::close(in);
    if (n < 0)
        raiseFileError("Could not read", path(), readError);
    text.resize(static_cast<std::size_t>(n));
    // Every copy ends the line it writes: a file without its line end was cut short.
    m_ownerLineEnded = text.find('\n') != std::string::npos;
    text = trimmedFirstLine(text);
    if (text.empty())
        raiseOdd("is empty");
    return text;
}

// Written whole under a name of its own, held until it is linked or renamed.
// The file is made without a name, locked, and only then named, so that the
// sweep of a copy of another company whose folder is this one never takes it
// for a half-made file of an ended copy. Where the folder's file system cannot
// make a file without a name, the file is named at once; a sweep between its
// making and its lock is then seen at the link, and the claim tries again.
std::string QelFolderOwner::writeTemporary(const DatabaseIdentity& database, int& fd) {
    // The random mark keeps concurrent claims from writing under the same temporary name.
    const std::string temp = path() + "." + QelExportRegister::newMark() + ".part";
    // O_TMPFILE makes a file in the folder with no name. Where that fails, the named file is made
    // with O_EXCL, so it is never one that already exists.
    fd = ::open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    const bool unnamed = fd >= 0;
    if (!unnamed)
        fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        raiseFileError("Could not create", temp, errno);
    // Held until close(): sweep() leaves alone any temporary file whose first byte is held.
    db::lockByte(fd, 0, false);
    const std::string text = database.text() + "\n";
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0) {
        const int error = n < 0 ? errno : (errno ? errno : EIO);
        if (!unnamed)
            ::unlink(temp.c_str());
        ::close(fd);
        raiseFileError("Could not write", temp, error);
    }
    if (unnamed) {
        // Linking the descriptor's /proc entry with AT_SYMLINK_FOLLOW gives the unnamed file its
        // temporary name.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            const int error = errno;
            ::close(fd);
            raiseFileError("Could not create", temp, error);
        }
    }
    return temp;
}

// Whether the file open on `fd` lost its last name (another copy's sweep removed it).
bool QelFolderOwner::removedMeanwhile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_nlink == 0;
}

bool QelFolderOwner::create(const DatabaseIdentity& database) {
    int fd = -1;
    const std::string temp = writeTemporary(database, fd);
    // Linked: a reader never sees half of it, and a second claim finds it taken.
    const int linked = ::link(temp.c_str(), path().c_str());
    const int linkError = errno;
    // ENOENT with no links left on the open file means another copy's sweep removed the temporary
    // name before the link.
    const bool swept = linked != 0 && linkError == ENOENT && removedMeanwhile(fd);
    ::unlink(temp.c_str());
    ::close(fd);
    if (linked == 0) {
        syncFolder(m_folder);
        return true;
    }
    if (linkError != EEXIST && !swept)
        raiseFileError("Could not create", path(), linkError);
    m_sweptMeanwhile = m_sweptMeanwhile || swept;
    return false;
}

void QelFolderOwner::replace(const DatabaseIdentity& database) {
    int fd = -1;
    const std::string temp = writeTemporary(database, fd);
    // rename() replaces the owner file in one step: a reader sees either the old line or the new
    // one, both whole.
    const int renamed = ::rename(temp.c_str(), path().c_str());
    const int error = errno;
    if (renamed != 0)
        ::unlink(temp.c_str());
    ::close(fd);
    if (renamed != 0)
        raiseFileError("Could not write", path(), error);
    syncFolder(m_folder);
}

void QelFolderOwner::raiseOdd(const std::string& what) {
    automation::raise(kSaveFailed, "Save XML",
                      "The owner file " + path() + " of the export folder " + what +
                          ", so the database that exports into the folder is not known, and no Qel table of "
                          "company " + std::to_string(m_company) + " is copied: remove it once you know that no "
                          "other database exports into " + m_folder + ", and the next Qel copy of company " +
                          std::to_string(m_company) + " names its database in it");
}

void QelFolderOwner::raiseFileError(const std::string& what, const std::string& path, int error) {
    automation::raise(kSaveFailed, "Save XML",
                      what + " " + path + ": " + std::strerror(error) + "; no Qel table of company " +
                          std::to_string(m_company) + " is copied until the folder's owner is known: " + kGiveAccess);
}

}  // namespace qel
