#include "tests/qel/QelFixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <pugixml.hpp>

#include "copy_server/IDataCopyEvents.h"
#include "copy_server/clsDataCopy.h"
#include "copy_server/modDeclarations.h"
#include "copy_server/qel/QelCopyEntries.h"
#include "copy_server/suite/SuiteCopyEntries.h"

namespace qeltest {

using automation::Variant;
namespace fs = std::filesystem;

namespace {

class Recorder : public fendrow::IDataCopyEvents {
public:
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
        outcome.inserted = i.toInt32();
        outcome.updated = u.toInt32();
        outcome.deleted = d.toInt32();
    }
    void DataCopyAlreadyInProgress(const Variant&, const Variant& table) override {
        events.push_back("in progress " + table.toString());
        outcome.message = "in progress";
    }
    void DataCopydone() override { events.push_back("done"); }

private:
    std::function<void(const std::string&)> m_onStarted;
};

fendrow::CopyEntryTables entryTables() { return {suite::suiteCopyEntries(), qel::qelCopyEntries()}; }

void settle(std::int16_t syncMethod) {
    // The ERP stamps a change a moment before the engine's clock reads the window end.
    if (syncMethod == 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

}  // namespace

QelFixture::QelFixture(testsupport::TestEngine engine) : SuiteFixture(engine) {
    fs::create_directories(exportFolder());
    local().Execute("DELETE FROM tsparameters");
    local().Execute("INSERT INTO tsparameters (comp, webdirectory, masterdatadirectory) VALUES (?, ?, ?)",
                    {kCompany, (dir().path() / "web").string(), "/master"});
}

std::string records(const std::string& file, const std::string& table) {
    const std::size_t begin = file.find("<" + table + ">");
    const std::size_t end = file.find("</" + table + ">");
    if (begin == std::string::npos || end == std::string::npos)
        return "<no " + table + " element in " + file + ">";
    return file.substr(begin + table.size() + 2, end - begin - table.size() - 2);
}

std::string strictParseErrors(const std::string& path) {
    int out[2];
    if (::pipe(out) != 0)
        return "no pipe";
    const pid_t child = ::fork();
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
    for (const auto& entry : fs::directory_iterator(exportFolder(company), error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string QelFixture::fileText(const std::string& name, std::int32_t company) const {
    std::ifstream in(exportFolder(company) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

suitetest::Outcome QelFixture::copyQel(const std::string& table, std::int16_t syncMethod, const std::string& bus) {
    settle(syncMethod);
    Recorder recorder;
    fendrow::g_AllQELMode = false;
    fendrow::clsDataCopy engine(entryTables());
    engine.setListener(&recorder);
    engine.StartDataCopy(connectionString(), "", tableId(table), syncMethod, dir().path().string(), bus,
                         Variant(std::int16_t{1}));
    lastEvents = recorder.events;
    return recorder.outcome;
}

Events QelFixture::copyAll(std::int16_t syncMethod, std::function<void(const std::string& tableId)> onStarted) {
    settle(syncMethod);
    Recorder recorder(std::move(onStarted));
    fendrow::g_AllQELMode = true;
    {
        fendrow::clsDataCopy engine(entryTables());
        engine.setListener(&recorder);
        try {
            engine.CopyAllQELTables(connectionString(), "", syncMethod, dir().path().string(), kBus,
                                    Variant(std::int16_t{1}));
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
    erp::Values record = store().find(e, company, erp::Store::keysOf(e, changes)).value();
    for (const auto& [code, v] : fields)
        record[static_cast<std::size_t>(e.fieldByCode(code))] = changes[static_cast<std::size_t>(e.fieldByCode(code))];
    store().update(e, company, record);
}

std::string QelFixture::lutm(const std::string& table) {
    return value("SELECT lutm FROM tstables WHERE tablename = ?", {table});
}

std::vector<std::string> QelFixture::tableElements(const std::string& file) {
    pugi::xml_document doc;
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

}  // namespace qeltest
