/*
 * Helpers for the Qel export tests. They run copy jobs through clsDataCopy, with a Recorder
 * turning each engine callback into event text and an Outcome. They also seed and change ERP store
 * records, read the company's export folder and check its files with xmllint. A Consumer snapshots
 * local tables as key-to-column images and replays later export files onto them in TIME order, so
 * the images can be compared with the local tables again. The fixture's m_seen and the Consumer's
 * m_seen and m_latest keep which files were already taken, so each call looks only at files that
 * appeared since.
 */
#include "tests/qel/QelFixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <pugixml.hpp>

#include "common/db/Statement.h"
#include "common/erp/StoreLocation.h"
#include "common/jobs/DataCopyCommandLine.h"
#include "copy_server/IDataCopyEvents.h"
#include "copy_server/qel/QelExport.h"
#include "copy_server/qel/QelText.h"
#include "copy_server/clsDataCopy.h"
#include "copy_server/modDeclarations.h"
#include "copy_server/qel/QelCopyEntries.h"
#include "copy_server/suite/SuiteCopyEntries.h"

namespace qeltest {

using automation::DateTime;
using automation::Variant;
namespace fs = std::filesystem;

namespace {

// Listener for one engine run: every callback appends one line to events; error sets failed and
// message, complete sets complete and the three counts.
class Recorder : public fendrow::IDataCopyEvents {
public:
    // The default null callback means DataCopyStarted only records the event.
    explicit Recorder(std::function<void(const std::string&)> onStarted = nullptr) : m_onStarted(std::move(onStarted)) {}
    Events events;
    suitetest::Outcome outcome;
    void DataCopyStarted(const Variant&, const Variant& table) override {
        events.push_back("started " + table.toString());
        if (m_onStarted)
            m_onStarted(table.toString());
    }
    void DataCopyError(const Variant&, const Variant& table, const Variant&, const Variant& message) override {
        events.push_back("error " + table.toString() + " " + message.toString());
        outcome.failed = true;
        outcome.message = message.toString();
    }
    void DataCopyComplete(const Variant&, const Variant& table, const Variant& i, const Variant& u,
                          const Variant& d) override {
        events.push_back("complete " + table.toString() + " " + i.toString() + "/" + u.toString() + "/" +
                         d.toString());
        outcome.complete = true;
        // The counts arrive as Variants and are read with toInt32, so "2/1/0" in the event text
        // gives inserted 2, updated 1, deleted 0.
        outcome.inserted = i.toInt32();
        outcome.updated = u.toInt32();
        outcome.deleted = d.toInt32();
    }
    void DataCopyAlreadyInProgress(const Variant&, const Variant& table) override {
        events.push_back("in progress " + table.toString());
        // An in-progress report sets only the message and leaves both failed and complete false.
        outcome.message = "in progress";
    }
    void DataCopydone() override { events.push_back("done"); }

private:
    std::function<void(const std::string&)> m_onStarted;
};

// A deleted record's date key as the consumer reads it: "2005/3/1 0:0:0"
// (JavaDateToText) is the date the written records carry as "2005-03-01 00:00:00".
std::string keyText(const std::string& text) {
    // tail catches any character after the sixth number. Such text then makes sscanf return 7, and
    // it comes back unchanged. So does text not in slash form: "2005-03-01 00:00:00" stops at the
    // first '-' with a count of 1.
    int parts[6];
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d%c", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                    &parts[5], &tail) != 6)
        return text;
    return DateTime::fromParts(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]).toText();
}

// Suite entries come first and Qel entries second, so one engine knows the tables of both
// families.
fendrow::CopyEntryTables entryTables() { return {suite::suiteCopyEntries(), qel::qelCopyEntries()}; }

// Only sync method 2 waits; other methods start at once.
void settle(std::int16_t syncMethod) {
    // The ERP stamps a change a moment before the engine's clock reads the window end.
    if (syncMethod == 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

}  // namespace

// The folder is made at construction and tsparameters gets exactly one row. Its webdirectory of
// dir/web and masterdatadirectory of "/master" are what exportFolder joins into
// dir/web/master/<company>.
QelFixture::QelFixture(testsupport::TestEngine engine) : SuiteFixture(engine) {
    fs::create_directories(exportFolder());
    local().Execute("DELETE FROM tsparameters");
    local().Execute("INSERT INTO tsparameters (comp, webdirectory, masterdatadirectory) VALUES (?, ?, ?)",
                    {kCompany, (dir().path() / "web").string(), "/master"});
}

// The next search starts one past the last hit, so matches overlap: "aaa" holds "aa" twice. An
// empty part matches at every position up to the end: "ab" gives 3.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A missing or unreadable file leaves the stream failed, and the range is empty, giving "".
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string records(const std::string& file, const std::string& table) {
    const std::size_t begin = file.find("<" + table + ">");
    const std::size_t end = file.find("</" + table + ">");
    if (begin == std::string::npos || end == std::string::npos)
        return "<no " + table + " element in " + file + ">";
    // The offset skips "<table>": for table "x" found at 0 the records start at 3. Only the first
    // bare opening tag matches, so one with attributes is not found.
    return file.substr(begin + table.size() + 2, end - begin - table.size() - 2);
}

std::string strictParseErrors(const std::string& path) {
    int out[2];
    if (::pipe(out) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    // The child sends both stdout and stderr into the pipe. If exec fails it exits with 127, which
    // the parent reports like any other failure.
    if (child == 0) {
        ::dup2(out[1], STDERR_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::execlp("xmllint", "xmllint", "--noout", "--nonet", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only a normal exit with status 0 counts as clean; a failure with no output still returns a
    // non-empty text.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return "";
    return text.empty() ? "xmllint failed" : text;
}

void QelFixture::setDirectories(const Variant& web, const Variant& master) {
    local().Execute("UPDATE tsparameters SET webdirectory = ?, masterdatadirectory = ?", {web, master});
}

std::string QelFixture::exportFolder(std::int32_t company) const {
    return (dir().path() / "web").string() + "/master/" + std::to_string(company);
}

std::vector<std::string> QelFixture::exportFiles(std::int32_t company) const {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overload makes a missing folder yield an empty list instead of throwing.
    for (const auto& entry : fs::directory_iterator(exportFolder(company), error)) {
        // The folder's owner file is no export file.
        if (!entry.path().filename().string().starts_with("."))
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string QelFixture::fileText(const std::string& name, std::int32_t company) const {
    // A missing file gives an empty stream buffer and so an empty string.
    std::ifstream in(exportFolder(company) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Fresh names are those not in m_seen. m_seen is refreshed before the checks, so the next call
// counts only files written after this one. Each fresh file is run through xmllint, and the text
// of the first in sorted order is returned, or "" if none appeared.
std::string QelFixture::newExport() {
    std::vector<std::string> fresh;
    for (const std::string& name : exportFiles())
        if (std::find(m_seen.begin(), m_seen.end(), name) == m_seen.end())
            fresh.push_back(name);
    m_seen = exportFiles();
    EXPECT_EQ(fresh.size(), 1u) << "new export files: " << fresh.size();
    for (const std::string& name : fresh)
        EXPECT_EQ(strictParseErrors(exportFolder() + "/" + name), "") << name;
    return fresh.empty() ? std::string() : fileText(fresh.front());
}

void QelFixture::useItsStore() const {
    ::setenv(erp::StoreLocation::EnvironmentVariable, dir().file("erp.db").c_str(), 1);
}

suitetest::Outcome QelFixture::copyQel(const std::string& table, std::int16_t syncMethod, const std::string& bus) {
    useItsStore();
    settle(syncMethod);
    Recorder recorder;
    // g_AllQELMode is reset because copyAll sets it, and a single-table job must not run in
    // all-tables mode.
    fendrow::g_AllQELMode = false;
    fendrow::clsDataCopy engine(entryTables());
    engine.setListener(&recorder);
    // jobConnection, when set, replaces the fixture's connection, letting a test point the job at
    // another path to the same database file.
    engine.StartDataCopy(jobConnection.empty() ? connectionString() : jobConnection, jobDatabase, tableId(table), syncMethod, dir().path().string(), bus,
                         Variant(jobPlatform));
    lastEvents = recorder.events;
    return recorder.outcome;
}

Events QelFixture::copyAll(std::int16_t syncMethod, std::function<void(const std::string& tableId)> onStarted) {
    useItsStore();
    settle(syncMethod);
    Recorder recorder(std::move(onStarted));
    // All-tables mode is on only for this run; the inner scope destroys the engine before the flag
    // is cleared again.
    fendrow::g_AllQELMode = true;
    {
        fendrow::clsDataCopy engine(entryTables());
        engine.setListener(&recorder);
        try {
            engine.CopyAllQELTables(connectionString(), jobDatabase, syncMethod, dir().path().string(), kBus,
                                    Variant(jobPlatform));
        } catch (...) {
            recorder.events.push_back("failed " + automation::currentError().description());
        }
    }
    fendrow::g_AllQELMode = false;
    lastEvents = recorder.events;
    return recorder.events;
}

void QelFixture::qelInsert(const std::string& name, const erp::FieldList& fields, std::int32_t company) {
    store().insert(entity(name), company, erp::Store::makeRecord(entity(name), fields));
}

void QelFixture::qelUpdate(const std::string& name, const erp::FieldList& fields, std::int32_t company) {
    const erp::Entity& e = entity(name);
    const erp::Values changes = erp::Store::makeRecord(e, fields);
    // The changes only serve to find the key. value() throws when no record has it, and only the
    // fields named in `fields` are overwritten; the rest keep their stored values.
    erp::Values record = store().find(e, company, erp::Store::keysOf(e, changes)).value();
    for (const auto& [code, v] : fields)
        record[static_cast<std::size_t>(e.fieldByCode(code))] = changes[static_cast<std::size_t>(e.fieldByCode(code))];
    store().update(e, company, record);
}

std::string QelFixture::lutm(const std::string& table) {
    return value("SELECT lutm FROM tstables WHERE tablename = ?", {table});
}

int QelFixture::startCopyServer(const char* fendrow, std::int16_t tableId, std::int16_t syncMethod,
                                const char* account) {
    const std::string commandLine = unattendedJob(*this, tableId, syncMethod);
    useItsStore();
    // The command line is built before fork. The caller gets the pid without a wait and must reap
    // the child itself.
    const pid_t child = ::fork();
    if (child == 0) {
        if (account)
            ::execlp("runuser", "runuser", "-u", account, "--", fendrow, commandLine.c_str(), static_cast<char*>(nullptr));
        else
            ::execl(fendrow, fendrow, commandLine.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

std::vector<std::string> QelFixture::tableElements(const std::string& file) {
    pugi::xml_document doc;
    // The parse result is not checked: text that fails to parse leaves no document element, and
    // the list comes back empty.
    doc.load_string(file.c_str());
    std::vector<std::string> names;
    for (pugi::xml_node table : doc.document_element().children())
        names.push_back(table.name());
    return names;
}

void QelFixture::qelRemove(const std::string& name, const erp::FieldList& keys, std::int32_t company) {
    const erp::Entity& e = entity(name);
    store().remove(e, company, erp::Store::keysOf(e, erp::Store::makeRecord(e, keys)));
}

// Each local row is keyed by its export key texts in exportKeys order. COMP, UPD_FLAG and primary
// key columns are dropped, and every value goes through exportText so it compares equal to the
// text a file carries.
Image imageOf(QelFixture& f, const qel::QelMember& member) {
    db::Statement query(f.local(), "SELECT * FROM " + member.copy.dispatchName);
    query.execute();
    Image image;
    while (query.fetch()) {
        std::map<std::string, std::string> columns;
        std::vector<std::string> key(member.exportKeys.size());
        for (std::size_t i = 0; i < query.columnCount(); ++i) {
            const std::string name = automation::toUpper(query.columnName(i));
            const std::string text = qel::exportText(query.value(i));
            for (std::size_t k = 0; k < member.exportKeys.size(); ++k)
                if (member.exportKeys[k] == name)
                    key[k] = text;
            if (name != "COMP" && name != "UPD_FLAG" && !qel::IsPrimaryKey(member.exportKeys, name))
                columns[name] = text;
        }
        // Rows with equal key texts collapse into one entry, the last fetched.
        image[key] = columns;
    }
    query.closeCursor();
    return image;
}

// "D" erases the key whether or not it is there. Any other status replaces the row with the
// record's child elements; "M" must find the key present and every other status must find it
// absent.
void replay(Image& image, const qel::QelMember& member, pugi::xml_node table) {
    for (pugi::xml_node record : table.children()) {
        std::vector<std::string> key;
        // Key attributes pass through keyText, so a deleted record's slash date matches the dash
        // form stored in the image.
        for (const std::string& name : member.exportKeys)
            key.push_back(keyText(record.attribute(name.c_str()).value()));
        const std::string status = record.attribute("STATUS").value();
        if (status == "D") {
            image.erase(key);
            continue;
        }
        EXPECT_EQ(image.count(key), status == "M" ? 1u : 0u) << status << " " << key.front();
        std::map<std::string, std::string> columns;
        for (pugi::xml_node child : record.children())
            columns[child.name()] = child.text().get();
        image[key] = columns;
    }
}

// Files already in the folder are marked seen, so only files written after this snapshot are
// replayed.
Consumer::Consumer(QelFixture& f, const std::vector<std::string>& tables) : m_f(f) {
    for (const std::string& table : tables)
        m_images[table] = imageOf(f, *qel::findQelMember(table));
    for (const std::string& name : f.exportFiles())
        m_seen.insert(name);
}

void Consumer::reload(const std::string& table) {
    m_images[table] = imageOf(m_f, *qel::findQelMember(table));
    for (const std::string& name : m_f.exportFiles())
        m_seen.insert(name);
}

void Consumer::takeNewFiles(bool deleting) {
    std::vector<std::pair<std::string, std::string>> fresh;  // TIME, name
    for (const std::string& name : m_f.exportFiles()) {
        if (m_seen.count(name) || !name.ends_with(".xml"))
            continue;
        const std::string path = m_f.exportFolder() + "/" + name;
        EXPECT_EQ(strictParseErrors(path), "") << name;
        const std::string text = m_f.fileText(name);
        const std::size_t at = text.find("TIME=\"");
        // The 14 characters after the first TIME=" are the sort key. A file without one gets "",
        // which sorts first and then fails the later-than check.
        fresh.emplace_back(at == std::string::npos ? "" : text.substr(at + 6, 14), name);
    }
    // Pairs sort by TIME and then by name, so files are applied oldest first.
    std::sort(fresh.begin(), fresh.end());
    for (const auto& [time, name] : fresh) {
        SCOPED_TRACE(name);
        m_seen.insert(name);
        // The comparison is strict, so two files with the same TIME fail, as does one older than a
        // file already taken.
        EXPECT_GT(time, m_latest) << "a file of this TIME or later was there before it";
        m_latest = std::max(m_latest, time);
        pugi::xml_document doc;
        // parse_ws_pcdata keeps whitespace-only text, so a column whose value is spaces replays as
        // spaces, not as an empty string.
        ASSERT_TRUE(doc.load_string(m_f.fileText(name).c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
        for (pugi::xml_node table : doc.document_element().children()) {
            const auto image = m_images.find(table.name());
            // Tables this consumer does not follow are skipped.
            if (image != m_images.end())
                replay(image->second, *qel::findQelMember(table.name()), table);
        }
        // Forgetting the deleted name lets a file of the same name be applied again. m_latest
        // still advances, so that file must carry a later TIME.
        if (deleting) {
            std::filesystem::remove(m_f.exportFolder() + "/" + name);
            m_seen.erase(name);
        }
    }
}

// Each followed table is read afresh from the local database and must equal its replayed image.
void Consumer::expectLocalTables() {
    for (const auto& [table, image] : m_images)
        EXPECT_EQ(image, imageOf(m_f, *qel::findQelMember(table))) << table;
}

}  // namespace qeltest
