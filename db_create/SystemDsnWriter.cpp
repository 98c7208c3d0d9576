#include "db_create/SystemDsnWriter.h"

#include <odbcinst.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/automation/Error.h"
#include "common/automation/Variant.h"
#include "common/config/AtomicFile.h"
#include "db_create/OdbcIniText.h"
#include "db_create/RunStopped.h"
#include "db_create/StopSignals.h"

// Exported by libodbcinst (and used by `odbcinst -j`) but declared only in
// its private header: the folder of the system files, ODBCSYSINI honoured,
// and the name of the drivers' file, ODBCINSTINI honoured. Each may answer
// with its own cached text instead of filling the buffer.
extern "C" {
char* odbcinst_system_file_path(char* buffer);
char* odbcinst_system_file_name(char* buffer);
}

namespace dbcreate {

namespace {

constexpr const char* kSource = "Create Database";
constexpr std::int32_t kDsnError = 9999;
// The section of odbc.ini that lists the data sources; a DSN of that name
// would replace it.
constexpr std::string_view kDataSourceList = "ODBC Data Sources";
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
// A new odbc.ini, as the installer makes it under the usual umask.
constexpr mode_t kNewFileMode = 0644;
// unixODBC's own tools rewrite odbc.ini in place without the lock: a file
// changed this recently may be half written, so a read is taken once the file
// has been left alone that long since...
constexpr auto kQuietTime = std::chrono::milliseconds(200);
// ...or, after this long, the first read of a whole file unchanged meanwhile
// that ends in a line break, as every writer ends it (a half written one ends
// where the writer's buffer did); the check before the rename still tells a
// later change.
constexpr auto kLongestWaitForQuiet = std::chrono::milliseconds(500);
// A file never read whole and unchanged in this long is given up on.
constexpr auto kLongestRead = std::chrono::seconds(30);
// After its write, the entry is looked for again this much later: a program
// that read the file before the write and writes its own version after it
// (unixODBC's tools read, change and write back within milliseconds) has
// done so by then, and the entry it dropped is written again.
constexpr auto kSettleAfterWrite = std::chrono::milliseconds(350);
// How often a wait looks up for Cancel and stop signals.
constexpr auto kWaitStep = std::chrono::milliseconds(2);
// Registrations of the entry before it is reported as lost to another writer.
constexpr int kAttempts = 5;
// New versions of the file met just before the rename before giving up.
constexpr int kChangesMet = 100;

[[noreturn]] void refuse(const std::string& description) { automation::raise(kDsnError, kSource, description); }

// Every wait of a registration on another program: told through keepWaiting
// with what it waits for, given up at once on Cancel or a stop signal held
// back meanwhile (RunStopped). `written`: the entry is in the file already,
// which the run must know when it stops.
class OtherProgramWait {
public:
    explicit OtherProgramWait(const SystemDsnWriter::KeepWaiting& keepWaiting) : m_keepWaiting(keepWaiting) {}

    void lookUp(const std::string& what) const {
        if (StopSignals::stopPending())
            throw RunStopped{"The run was stopped while " + lowerFirst(what), m_written};
        if (m_keepWaiting && !m_keepWaiting(what))
            throw RunStopped{"The run was cancelled while " + lowerFirst(what), m_written};
    }
    // Sleeps `span`, looking up meanwhile.
    void pause(std::chrono::nanoseconds span, const std::string& what) const {
        const auto end = std::chrono::steady_clock::now() + span;
        for (;;) {
            lookUp(what);
            const auto now = std::chrono::steady_clock::now();
            if (now >= end)
                return;
            std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(end - now, kWaitStep));
        }
    }
    // Sleeps `span`, looking up only for stop signals: a short pause of the
    // run's own, not a wait on another program, so nothing is told.
    void settle(std::chrono::nanoseconds span) const {
        const auto end = std::chrono::steady_clock::now() + span;
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            if (StopSignals::stopPending())
                throw RunStopped{"The run was stopped while it checked the DSN file after writing it", m_written};
            std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(end - now, kWaitStep));
        }
    }
    void entryWritten() { m_written = true; }
    bool written() const { return m_written; }

private:
    static std::string lowerFirst(std::string text) {
        if (!text.empty())
            text.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
        return text;
    }

    const SystemDsnWriter::KeepWaiting& m_keepWaiting;
    bool m_written = false;
};

std::string heldOpenText(const std::string& path) {
    return "Waiting for another program to close the DSN file '" + path + "', which it holds open for writing";
}

std::string changingText(const std::string& path) {
    return "Waiting for another program to finish changing the DSN file '" + path + "'";
}

// A line break would start a new key or section in odbc.ini; a NUL would cut
// the value short.
bool breaksIniLine(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// unixODBC reads a section's name without the white space around it, so such
// a name would never be found as written; control characters break lines or
// hide in them.
bool unfitName(std::string_view name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    }
    return !name.empty() &&
           (kWhiteSpace.find(name.front()) != std::string_view::npos || kWhiteSpace.find(name.back()) != std::string_view::npos);
}

std::string systemFolder() {
    std::array<char, 4096> buffer{};
    const char* folder = odbcinst_system_file_path(buffer.data());
    return folder ? folder : buffer.data();
}

std::string driverFile() {
    std::array<char, 4096> buffer{};
    const char* name = odbcinst_system_file_name(buffer.data());
    return (std::filesystem::path(systemFolder()) / (name ? name : buffer.data())).string();
}

// The whole file; none when there is no file of that name. Raises when it is
// there but cannot be read: a file not read is never written over.
std::optional<std::string> readWhole(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 && errno == ENOENT)
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    if (file)
        text << file.rdbuf();
    if (!file || file.bad())
        refuse("The DSN file '" + path + "' cannot be read");
    return text.str();
}

// A text of odbc.ini and the version of the file it was read from.
struct ReadOdbcIni {
    std::string text;
    config::FileVersion version;  // a default one: there was no file
    bool underLease = false;      // known whole: no writer had the file open
};

std::chrono::nanoseconds sinceChange(const config::FileVersion& version) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::chrono::seconds(now.tv_sec - version.changed.tv_sec) +
           std::chrono::nanoseconds(now.tv_nsec - version.changed.tv_nsec);
}

// SIGIO is how the kernel asks a lease back; the lease is given back at once
// anyway, so the signal, whose default ends the program, is ignored meanwhile.
class LeaseSignalIgnored {
public:
    LeaseSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGIO, &ignore, &m_before);
    }
    ~LeaseSignalIgnored() { ::sigaction(SIGIO, &m_before, nullptr); }
    LeaseSignalIgnored(const LeaseSignalIgnored&) = delete;
    LeaseSignalIgnored& operator=(const LeaseSignalIgnored&) = delete;

private:
    struct sigaction m_before {};
};

enum class Lease { Read, HeldOpen, Changed, Unavailable };

// unixODBC's tools rewrite odbc.ini in place and keep it open for writing
// from the truncation to the last byte. The kernel grants a read lease only
// while no process has the file open for writing, and holds back a writer's
// open until the lease is given back: a text read under one is a whole
// version, never a writer's half. Unavailable where the kernel grants no
// lease (another owner's file, a file system without leases).
Lease readUnderLease(const std::string& path, ReadOdbcIni& read) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Lease::Unavailable;
    const LeaseSignalIgnored ignored;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EAGAIN ? Lease::HeldOpen : Lease::Unavailable;
    }
    struct stat status {};
    std::string text;
    bool whole = ::fstat(fd, &status) == 0;
    for (char buffer[1 << 16]; whole;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0 && errno != EINTR)
            whole = false;
        else if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
    }
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    const std::optional<config::FileVersion> now = config::versionOf(path);
    // Still the file at that name: a file put in its place meanwhile is read again.
    if (!whole || !now || now->inode != status.st_ino || now->device != status.st_dev ||
        text.size() != static_cast<std::size_t>(now->size))
        return Lease::Changed;
    read = ReadOdbcIni{std::move(text), *now, true};
    return Lease::Read;
}

// The file as no other program is writing it: read under a lease where the
// kernel grants one. Elsewhere taken only when it is the same file, as long as
// its size says, and unchanged from before the read to after it; and then
// once it has been left alone for kQuietTime, or, when that does not come
// soon, once it ends in a line break. Every wait is told and may be given up
// (OtherProgramWait); one that lasts kLongestRead fails naming its cause.
ReadOdbcIni readSettled(const std::string& path, const OtherProgramWait& wait) {
    const auto patience = std::chrono::steady_clock::now() + kLongestWaitForQuiet;
    const auto giveUp = std::chrono::steady_clock::now() + kLongestRead;
    const auto failIfTooLong = [&giveUp, &path, &wait](bool heldOpen) {
        if (std::chrono::steady_clock::now() <= giveUp)
            return;
        // After the write it is the check that could not read the file.
        if (heldOpen)
            refuse("The DSN file '" + path + "' was held open for writing by another program for " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kLongestRead).count()) +
                   " seconds" + (wait.written() ? "" : "; nothing was written into it"));
        refuse("The DSN file '" + path + "' keeps being changed by another program");
    };
    for (Lease lease = Lease::Changed; lease != Lease::Unavailable;) {
        ReadOdbcIni read;
        lease = readUnderLease(path, read);
        if (lease == Lease::Read)
            return read;
        if (lease != Lease::Unavailable) {
            wait.lookUp(lease == Lease::HeldOpen ? heldOpenText(path) : changingText(path));
            failIfTooLong(lease == Lease::HeldOpen);
            std::this_thread::sleep_for(kWaitStep);
        }
    }
    for (;;) {
        const std::optional<config::FileVersion> before = config::versionOf(path);
        if (!before)
            refuse("The DSN file '" + path + "' cannot be read: " + std::strerror(errno));
        ReadOdbcIni read{before->inode == 0 ? std::string() : readWhole(path).value_or(""), *before};
        if (config::versionOf(path) != std::optional(*before) ||
            read.text.size() != static_cast<std::size_t>(before->size)) {
            wait.lookUp(changingText(path));
            failIfTooLong(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const std::chrono::nanoseconds quietFor = sinceChange(*before);
        // A time ahead of the clock says nothing about a writer now.
        if (before->inode == 0 || quietFor < std::chrono::nanoseconds(0) || quietFor >= kQuietTime)
            return read;
        if (std::chrono::steady_clock::now() >= patience && read.text.ends_with('\n'))
            return read;
        const std::chrono::nanoseconds toWait = std::min<std::chrono::nanoseconds>(
            kQuietTime - quietFor, patience - std::chrono::steady_clock::now());
        wait.pause(std::max<std::chrono::nanoseconds>(toWait, std::chrono::milliseconds(1)), changingText(path));
        if (config::versionOf(path) == std::optional(*before) && sinceChange(*before) >= kQuietTime)
            return read;
        failIfTooLong(false);
    }
}

// Keys as a reader of the file gets them back: white space trimmed.
std::vector<std::pair<std::string, std::string>> asRead(std::vector<std::pair<std::string, std::string>> keys) {
    const auto trim = [](std::string& text) {
        text.erase(0, std::min(text.size(), text.find_first_not_of(kWhiteSpace)));
        text.erase(text.find_last_not_of(kWhiteSpace) + 1);
    };
    for (auto& [key, value] : keys) {
        trim(key);
        trim(value);
    }
    return keys;
}

std::string lockFile() { return systemFolder() + "/.odbc.ini.lock"; }

// One registration at a time: the lock is held from reading odbc.ini until
// its new version is in place, and released when the process ends, however.
// While another program holds it, the wait is told, looks up for a stop, and
// ends after a limit.
class RegistrationTurn {
public:
    explicit RegistrationTurn(const SystemDsnWriter::KeepWaiting& keepWaiting) {
        const std::string path = lockFile();
        m_fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (m_fd < 0)
            refuse("The lock file '" + path + "' cannot be opened: " + std::strerror(errno));
        if (struct stat status {}; ::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(m_fd);
            refuse("The lock file '" + path + "' is not a regular file");
        }
        const std::string what = "Waiting for another program to finish with the DSN file '" +
                                 SystemDsnWriter::systemDataSourceFile() + "' (it holds '" + path + "')";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(SystemDsnWriter::kTurnLimitSeconds);
        while (!taken()) {
            if (StopSignals::stopPending())
                giveUp("The run was stopped while waiting for another program to finish with the DSN file");
            if (keepWaiting && !keepWaiting(what))
                giveUp("The run was cancelled while waiting for another program to finish with the DSN file");
            if (std::chrono::steady_clock::now() > limit) {
                ::close(m_fd);
                refuse("The DSN file stayed locked by another program for " +
                       std::to_string(SystemDsnWriter::kTurnLimitSeconds) + " seconds ('" + path + "')");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~RegistrationTurn() { ::close(m_fd); }
    RegistrationTurn(const RegistrationTurn&) = delete;
    RegistrationTurn& operator=(const RegistrationTurn&) = delete;

private:
    bool taken() {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EWOULDBLOCK || errno == EINTR)
            return false;
        const int error = errno;
        ::close(m_fd);
        refuse("The lock file '" + lockFile() + "' cannot be locked: " + std::strerror(error));
    }
    [[noreturn]] void giveUp(const std::string& reason) {
        ::close(m_fd);
        throw RunStopped{reason};
    }

    int m_fd = -1;
};

// The installer keeps what it has read for some seconds and forgets it only
// when it writes. A write of nothing into /dev/null (which the installer takes
// as a file of its own) makes this process read the new odbc.ini.
void forgetCachedDsns() {
    SQLWritePrivateProfileString("ODBC Data Sources", nullptr, nullptr, "/dev/null");
}

// The sections of the last version of odbc.ini this run took for whole. A
// later read not taken under a lease that lacks one of them (but the run's
// own) may be a writer's half, not a version to build on: it is read again
// until the section is back; a section another program removed meanwhile
// fails the run instead of being guessed at. A read under a lease is whole:
// what it lacks, a writer took out.
class LastWholeVersion {
public:
    explicit LastWholeVersion(std::string ownSection) : m_own(std::move(ownSection)) {}

    ReadOdbcIni readWithAllOf(const std::string& path, const OtherProgramWait& wait) {
        const auto giveUp = std::chrono::steady_clock::now() + kLongestRead;
        for (;;) {
            ReadOdbcIni read = readSettled(path, wait);
            const OdbcIniText ini(read.text);
            const std::vector<std::string> missing = read.underLease ? std::vector<std::string>{} : missingFrom(ini);
            if (missing.empty()) {
                remember(ini);
                return read;
            }
            if (std::chrono::steady_clock::now() > giveUp)
                refuse("The DSN file '" + path + "' no longer holds '" + missing.front() +
                       "', which it held when this run read it: another program is writing it or removed it; " +
                       "it was left as it is: run again");
            wait.pause(std::chrono::milliseconds(20), changingText(path));
        }
    }
    void remember(const OdbcIniText& ini) { m_sections = ini.sectionNames(); }

private:
    std::vector<std::string> missingFrom(const OdbcIniText& ini) const {
        const std::vector<std::string> now = ini.sectionNames();
        std::vector<std::string> missing;
        for (const std::string& name : m_sections) {
            const auto same = [&name](const std::string& other) { return automation::equalsIgnoreCase(other, name); };
            if (!automation::equalsIgnoreCase(name, m_own) && std::none_of(now.begin(), now.end(), same))
                missing.push_back(name);
        }
        return missing;
    }

    std::string m_own;
    std::vector<std::string> m_sections;
};

// Whether a file put in place of the existing one would keep its owner and
// group: only an account that may give them to it.
bool replacementKeepsOwner(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || ::geteuid() == 0)
        return true;
    if (status.st_uid != ::geteuid())
        return false;
    if (status.st_gid == ::getegid())
        return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
    groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(static_cast<int>(groups.size()), groups.data()))));
    return std::find(groups.begin(), groups.end(), status.st_gid) != groups.end();
}

// The new version of odbc.ini, put in place whole when that keeps the file's
// owner and group; written into the file itself when another account's
// registration would make the file its own (as unixODBC's tools write it; a
// reader here takes a read under a lease, so never a half). Either way only
// over the version read, and never cut off by a stop signal halfway.
config::WriteResult writeKeepingOwner(const std::string& path, const std::string& text,
                                      const config::FileVersion& expected) {
    const StopSignals::Hold hold;
    if (expected.inode == 0 || replacementKeepsOwner(path))
        return config::writeFileAtomically(path, text, kNewFileMode, expected);
    if (config::versionOf(path) != std::optional(expected))
        return config::WriteResult{false, "changed meanwhile", true};
    return config::writeFileInPlace(path, text);
}

}  // namespace

std::string SystemDsnWriter::systemDataSourceFile() {
    return (std::filesystem::path(systemFolder()) / "odbc.ini").string();
}

bool SystemDsnWriter::write(const DsnEntry& entry, const KeepWaiting& keepWaiting,
                            const std::function<void()>& onTurn) {
    check(entry);
    checkWritable();
    const std::string path = systemDataSourceFile();
    std::vector<std::pair<std::string, std::string>> keys{{"Driver", entry.driver}};
    keys.insert(keys.end(), entry.attributes.begin(), entry.attributes.end());
    const RegistrationTurn turn(keepWaiting);
    OtherProgramWait wait(keepWaiting);
    bool replaced = false;
    // A program that does not take the turn may rewrite the file at any
    // moment: a version that changed before the rename is read again, and an
    // entry that is gone from the file afterwards is written again.
    int changesMet = 0;
    bool writtenOnce = false;
    bool databaseInPlace = false;
    LastWholeVersion lastWhole(entry.name);
    try {
        for (int attempt = 1; attempt <= kAttempts;) {
            const ReadOdbcIni found = lastWhole.readWithAllOf(path, wait);
            // What the DSN reaches is put in place once the file could be
            // read, so a run stopped while it waits for the file leaves no
            // database without its DSN.
            if (!databaseInPlace && onTurn)
                onTurn();
            databaseInPlace = true;
            OdbcIniText ini(found.text);
            // Once written, a section of the name may be this run's own.
            if (const bool there = ini.removeSection(entry.name); !writtenOnce)
                replaced = there;
            ini.appendSection(entry.name, keys);
            const config::WriteResult written = writeKeepingOwner(path, ini.text(), found.version);
            if (written.changedMeanwhile && ++changesMet < kChangesMet)
                continue;
            if (!written)
                refuse("The DSN file cannot be written: " + written.reason);
            writtenOnce = true;
            wait.entryWritten();
            lastWhole.remember(ini);
            forgetCachedDsns();
            // Reported only when still there after the settle, read as a whole version.
            wait.settle(kSettleAfterWrite);
            if (OdbcIniText(readSettled(path, wait).text).keysOf(entry.name) == asRead(keys))
                return replaced;
            ++attempt;
        }
    } catch (const automation::Error&) {
        if (!writtenOnce)
            throw;
        automation::raise(kWrittenButUncheckedError, kSource,
                          "'" + entry.name + "' was written into the DSN file '" + path +
                              "', but could not be confirmed there afterwards: " +
                              automation::currentError().description() + ". Look for the section [" + entry.name +
                              "] in the file: when another program's write dropped it, register the DSN again.");
    }
    refuse("'" + entry.name + "' is not in the DSN file '" + path + "': another program wrote an older version of " +
           "the file over it " + std::to_string(kAttempts) + " times (unixODBC's own tools, such as odbcinst, do not " +
           "wait for this program's lock)");
}

void SystemDsnWriter::check(const DsnEntry& entry) {
    if (unfitName(entry.name) || !SQLValidDSN(entry.name.c_str()))
        refuse("'" + entry.name + "' is not a valid DSN name");
    if (automation::equalsIgnoreCase(entry.name, kDataSourceList))
        refuse("'" + entry.name + "' is reserved and cannot name a DSN");
    for (const auto& [key, value] : entry.attributes) {
        if (breaksIniLine(value))
            refuse("The value of '" + key + "' holds a line break or a NUL character");
    }
    if (!driverInstalled(entry.driver))
        refuse(missingDriverText(entry.driver));
}

void SystemDsnWriter::checkWritable() {
    const std::string path = systemDataSourceFile();
    if (const config::WriteResult usable = config::mayReplaceFile(path); !usable)
        refuse("The DSN file cannot be written: " + usable.reason);
    // What is in the file must be read to be kept; the owner's read permission
    // counts even for root, as the write permission does.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 &&
        ((status.st_mode & S_IRUSR) == 0 || ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0))
        refuse("The DSN file '" + path + "' cannot be read by this user");
    // The lock file is made where there is none; one that is there must be a
    // regular file, not a link, that opens for reading.
    const std::string lock = lockFile();
    if (::lstat(lock.c_str(), &status) != 0)
        return;
    if (!S_ISREG(status.st_mode))
        refuse("The lock file '" + lock + "' is not a regular file");
    if (::faccessat(AT_FDCWD, lock.c_str(), R_OK, AT_EACCESS) != 0)
        refuse("The lock file '" + lock + "' cannot be opened: " + std::strerror(errno));
}

// Read here rather than through the installer, which would make an empty
// odbcinst.ini where there is none.
// A folder named by ODBCSYSINI replaces /etc for the drivers' list too, which
// a newcomer who points it at an empty folder of their own does not expect.
std::string SystemDsnWriter::missingDriverText(const std::string& driver) {
    return "The ODBC driver '" + driver + "' is not installed (no section [" + driver + "] in " + driverFile() +
           "; a folder named by ODBCSYSINI needs its own odbcinst.ini, e.g. a copy of /etc/odbcinst.ini)";
}

bool SystemDsnWriter::driverInstalled(const std::string& driver) {
    try {
        const std::optional<std::string> text = readWhole(driverFile());
        if (!text)
            return false;
        for (const std::string& name : OdbcIniText(*text).sectionNames()) {
            if (automation::equalsIgnoreCase(name, driver))
                return true;
        }
    } catch (const automation::Error&) {
        // A drivers' file that cannot be read lists no driver.
    }
    return false;
}

}  // namespace dbcreate
