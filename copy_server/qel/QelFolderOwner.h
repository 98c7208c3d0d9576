#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace qel {

// One local database as the owner file of an export folder names it:
// "SQLite database PATH (device D, inode I)" or "PostgreSQL database NAME,
// schema S (port P, system X)". Earlier versions wrote the SQLite form
// without device and inode and the PostgreSQL one without the schema; the
// system part is missing where the account may not read it.
struct DatabaseIdentity {
    enum class Engine { SQLite, PostgreSQL, Other };
    Engine engine = Engine::Other;
    std::string name;  // the file's path, or the PostgreSQL database's name
    std::optional<std::string> schema;
    std::optional<std::string> port;
    std::optional<std::string> system;
    std::optional<std::uint64_t> device;
    std::optional<std::uint64_t> inode;

    std::string text() const;
    // None when `text` is not one of the forms above.
    static std::optional<DatabaseIdentity> parse(const std::string& text);
    // Whether the two name one database: a SQLite file reached by any path
    // (its device and inode), or at the same path; a PostgreSQL schema of the
    // same database and server (parts one side lacks are not compared).
    bool sameDatabase(const DatabaseIdentity& other) const;
    // Whether `stored` lacks what this one tells (an earlier version's form,
    // an account that could not read the system) or names the file an
    // earlier inode: the owner file is then written again.
    bool tellsMoreThan(const DatabaseIdentity& stored) const;
};

// The owner file `.qel-owner` of an export folder: the first database whose
// Qel copy settles the folder writes its identity into it, and the copies of
// every other database are refused. Called under the company's export lock.
class QelFolderOwner {
public:
    QelFolderOwner(std::string folder, std::int16_t company) : m_folder(std::move(folder)), m_company(company) {}

    // Raises 2050 when the folder belongs to another database or its owner
    // file is odd. True when this call made the owner file (the folder is
    // new, or was emptied since the last copy).
    bool claim(const DatabaseIdentity& database);

    // Whether a directory entry is an owner file half made by a claim.
    static bool isTemporary(const std::string& name);
    // Removes a half-made owner file nobody is still writing.
    static void sweep(const std::string& path);

    static constexpr const char* kFileName = ".qel-owner";

private:
    bool create(const DatabaseIdentity& database);
    void replace(const DatabaseIdentity& database);
    std::string writeTemporary(const DatabaseIdentity& database, int& fd);
    static bool removedMeanwhile(int fd);
    std::optional<std::string> readOwner();
    [[noreturn]] void raiseOdd(const std::string& what);
    [[noreturn]] void raiseFileError(const std::string& what, const std::string& path, int error);

    std::string m_folder;
    std::int16_t m_company;
    bool m_sweptMeanwhile = false;
    // Whether the owner file last read ended its line.
    bool m_ownerLineEnded = true;
    std::string path() const { return m_folder + "/" + kFileName; }
};

// A name made or changed in a folder lasts a crash only once the folder is on the disk too.
void syncFolder(const std::string& folder);

// A text from outside for a log line: what is not printable UTF-8 becomes "?".
std::string printableText(const std::string& text, std::size_t limit = 200);

}  // namespace qel
