#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "copy_server/qel/QelMember.h"
#include "tests/suite/SuiteFixture.h"

namespace qeltest {

using suitetest::kBus;
using suitetest::kCompany;
using suitetest::Rows;

// One report of the engine, as text: "started 19", "complete 19 2/1/0",
// "error 19 <message>", "in progress 19", "done".
using Events = std::vector<std::string>;

// The ERP entities of the Qel tables several cases seed.
inline constexpr const char* kLaborRates = "Zt7qQELtsmdmLaborRates";
inline constexpr const char* kProblems = "Zt7qQELtsclmProblems";
inline constexpr const char* kPaymentModes = "Zt7qQELtsmdmPaymentModes";
inline constexpr const char* kConfigurations = "Zt7qQELtscfgConfigurations";
inline constexpr const char* kCompanyParameters = "Zt7qQELtccomCompanyParameters";

// How often `part` stands in `text` (overlapping ones each count).
std::size_t occurrences(const std::string& text, const std::string& part);
// A file's bytes as they are on disk ("" when it cannot be read).
std::string fileBytes(const std::string& path);

// The suite's fixture (local database by the creation script, ERP store with
// company 100) with the Qel export folders set in tsparameters and made for
// company 100, and jobs run through the engine with the production entry
// tables of both families.
// The records of the one table element of an export file, as text.
std::string records(const std::string& file, const std::string& table);

// What xmllint, run on its own, says against a file: "" when it parses it
// as well-formed XML (characters, encoding and references included).
std::string strictParseErrors(const std::string& path);

class QelFixture : public suitetest::SuiteFixture {
public:
    explicit QelFixture(testsupport::TestEngine engine = testsupport::TestEngine::SQLite);

    // One table's job; the outcome as the suite reports it, the events in `events`.
    suitetest::Outcome copyQel(const std::string& table, std::int16_t syncMethod, const std::string& bus = kBus);
    // The job of table id 128.
    // The run of all Qel tables; onStarted is called as each table's copy starts,
    // outside any table's transaction.
    Events copyAll(std::int16_t syncMethod, std::function<void(const std::string& tableId)> onStarted = nullptr);
    Events lastEvents;
    // The job's database field and platform (2 selects the schema named by the field).
    std::string jobDatabase;
    std::int16_t jobPlatform = 1;
    // The job's connection string, when not the fixture's.
    std::string jobConnection;

    // The company's export folder and the files in it (names, sorted).
    std::string exportFolder(std::int32_t company = kCompany) const;
    std::vector<std::string> exportFiles(std::int32_t company = kCompany) const;
    std::string fileText(const std::string& name, std::int32_t company = kCompany) const;
    // The one export file a job wrote since the last call (fails the test when not exactly one).
    std::string newExport();
    void setDirectories(const automation::Variant& web, const automation::Variant& master);
    void qelInsert(const std::string& entity, const erp::FieldList& fields, std::int32_t company = kCompany);
    void qelUpdate(const std::string& entity, const erp::FieldList& fields, std::int32_t company = kCompany);
    void qelRemove(const std::string& entity, const erp::FieldList& keys, std::int32_t company = kCompany);
    std::string lutm(const std::string& table);
    // The copy server `fendrow` started on its own for one unattended job of
    // this database; its process id.
    // With `account`, it runs under that OS account (through runuser).
    int startCopyServer(const char* fendrow, std::int16_t tableId, std::int16_t syncMethod,
                        const char* account = nullptr);
    // The ERP store of this fixture for the copies that follow (another
    // fixture of the same test may have set its own).
    void useItsStore() const;
    // The names of the table elements of an export file's text, in order.
    static std::vector<std::string> tableElements(const std::string& file);

private:
    std::vector<std::string> m_seen;
};

// A local table as the export describes it: export key texts → column texts
// (COMP and UPD_FLAG left out, names in upper case).
using Image = std::map<std::vector<std::string>, std::map<std::string, std::string>>;
Image imageOf(QelFixture& f, const qel::QelMember& member);

// What the consumer of the export does with one table element: it inserts
// "I" records and updates "M" ones, so an "I" must find no row and an "M" one.
void replay(Image& image, const qel::QelMember& member, pugi::xml_node table);

// A consumer of a company's export folder as the README tells one to read
// it: it takes the files it has not seen yet, in the order of their TIME,
// each read by a strict parser; a file may not carry the TIME of another,
// nor appear after one of a later TIME (it would come too late).
class Consumer {
public:
    // Starts from the local tables as they are (after a full copy).
    Consumer(QelFixture& f, const std::vector<std::string>& tables);
    // Applies the files that appeared since the last call; with `deleting`
    // it removes each file it applied, as consumers do, so a file that
    // appears again under the same name is applied again.
    void takeNewFiles(bool deleting = false);
    // Whether every table it follows equals the local one.
    void expectLocalTables();
    std::size_t filesTaken() const { return m_seen.size(); }
    // What a consumer does after a full copy of `table`: it loads the table
    // afresh from the local one and takes only the files that appear later.
    void reload(const std::string& table);

private:
    QelFixture& m_f;
    std::map<std::string, Image> m_images;
    std::set<std::string> m_seen;
    std::string m_latest;
};

}  // namespace qeltest
