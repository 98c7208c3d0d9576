/*
 * Runs the erpsim command-line tool as a child process and checks its commands against the store
 * files they write. These commands are create, add-company, change, show and fault. erpsim()
 * builds a shell command with every argument quoted and reads standard output through a pipe.
 * Standard error goes to a file in the test's folder, and the run returns with the exit status.
 * Status 0 means success, 1 a refusal about the store or its data, and 2 a command line that is
 * not understood. The DemoDataShape tests populate the fixture's store directly and check that
 * full-range listings count every record, that awkward values occur, and that records refer to
 * each other.
 */
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "common/erp/DemoData.h"
#include "common/erp/Entity.h"
#include "common/erp/ErpErrors.h"
#include "tests/erp/ErpTestStore.h"

using automation::Variant;

namespace {

struct ToolRun {
    // Stays -1 when the child did not exit normally.
    int status = -1;
    std::string out;
    std::string err;
};

// Single-quotes the text for the shell. Each quote inside becomes '\'' (close, escaped quote,
// reopen), so "it's" becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

ToolRun erpsim(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
    // The tool's path comes from the ERPSIM_PATH macro.
    std::string command = shellQuoted(ERPSIM_PATH);
    for (const std::string& argument : arguments)
        command += " " + shellQuoted(argument);
    const std::string errFile = (folder / "stderr.txt").string();
    // popen reads only standard output, so standard error goes to a file that each run overwrites
    // and that is read back after pclose.
    command += " 2>" + shellQuoted(errFile);
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t read = 0;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, read);
    const int status = pclose(pipe);
    // A child ended by a signal gives -1, which matches no expected status.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errFile);
    std::ostringstream text;
    text << err.rdbuf();
    run.err = text.str();
    return run;
}

std::string fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

int lineCount(const std::string& text) {
    // Counts newline characters, so a last line without one is not counted.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

class Erpsim : public ErpTestStore {
protected:
    // Stores made here lie in the fixture's folder, so TearDown removes them.
    std::string storePath(const char* name) const { return (m_folder / name).string(); }
};

TEST_F(Erpsim, CreatesChangesAndShowsAStore) {
    const std::string path = storePath("demo.erp");
    // Creates company 42 for the bus component "demo bus", with 50 rows per entity from seed 3.
    const ToolRun created = erpsim({"create", path, "--bus-component", "demo bus", "--company", "42", "--rows", "50", "--seed", "3"}, m_folder);
    ASSERT_EQ(created.status, 0) << created.err;

    const auto store = erp::Store::open(path);
    EXPECT_EQ(store->companyOf("demo bus"), std::optional<std::int32_t>(42));
    // The company's own record appears once, and entities without key fields hold one record.
    // Every other entity except Calendars holds exactly 50.
    for (const erp::Entity& e : erp::EntityCatalog::instance().entities()) {
        if (e.name() == "Zt7qQELtcemmCompanies")  // the company's own record
            EXPECT_EQ(store->count(e, 42), 1);
        else if (e.name() != "Calendars")
            EXPECT_EQ(store->count(e, 42), e.keyFields().empty() ? 1 : 50) << e.name();
    }
    // Calendars is only required to reach 50.
    EXPECT_GE(store->count(entity("Calendars"), 42), 50);
    // Creating a store writes no audit rows.
    EXPECT_EQ(store->auditCount(), 0);

    // The lowercase entity name is accepted, and the output names the entity as the catalog spells
    // it.
    const ToolRun changed = erpsim({"change", path, "--entity", "serviceorders", "--inserts", "3", "--updates", "2", "--deletes", "1"}, m_folder);
    ASSERT_EQ(changed.status, 0) << changed.err;
    EXPECT_EQ(changed.out, "ServiceOrders: 3 inserted, 2 updated, 1 deleted\n");
    // 50 + 3 inserted − 1 deleted = 52.
    EXPECT_EQ(store->count(entity("ServiceOrders"), 42), 52);
    const auto audit = store->auditPage(entity("ServiceOrders"), 42, 0, erp::Store::nowUtc() + 1, 0, -1, 100);
    std::string actions;
    for (const erp::AuditRow& row : audit)
        actions += row.action;
    // One audit row per change, six in all: one delete, two updates, three inserts.
    EXPECT_EQ(actions, "DUUIII");

    const ToolRun summary = erpsim({"show", path}, m_folder);
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_NE(summary.out.find("ServiceOrders\t52\n"), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("audit rows\t6\n"), std::string::npos) << summary.out;
    const ToolRun rows = erpsim({"show", path, "--entity", "Skills"}, m_folder);
    ASSERT_EQ(rows.status, 0) << rows.err;
    // The header lists the company and the entity's field codes.
    EXPECT_EQ(lineCount(rows.out), 51);  // a header and one line per record
    EXPECT_EQ(rows.out.substr(0, rows.out.find('\n')), "company\tskll\tdesc\tclrt");
}

// A second company goes into an existing store beside the first, which
// keeps its data; a company or bus component the store holds is refused and
// the store stays byte for byte as it was.
TEST_F(Erpsim, AddsACompanyToAnExistingStoreAndRefusesOneItHolds) {
    const std::string path = storePath("two.erp");
    // Creates company 100 with 20 rows, then adds company 200 with 30 rows. Each company keeps its
    // own counts.
    ASSERT_EQ(erpsim({"create", path, "--bus-component", "plant1", "--company", "100", "--rows", "20"}, m_folder).status, 0);
    const ToolRun added =
        erpsim({"add-company", path, "--bus-component", "plant2", "--company", "200", "--rows", "30", "--seed", "5"},
               m_folder);
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_NE(added.out.find("company 200 (bus component plant2)"), std::string::npos) << added.out;
    {
        const auto store = erp::Store::open(path);
        EXPECT_EQ(store->companyOf("plant1"), std::optional<std::int32_t>(100));
        EXPECT_EQ(store->companyOf("plant2"), std::optional<std::int32_t>(200));
        EXPECT_EQ(store->count(entity("Skills"), 100), 20);
        EXPECT_EQ(store->count(entity("Skills"), 200), 30);
        EXPECT_EQ(store->auditCount(), 0);
    }
    // Bytes saved to prove that the refused runs below leave the file unchanged.
    const std::string before = fileBytes(path);
    struct Case {
        const char* name;
        const char* bus;
        const char* company;
    } const cases[] = {{"a company it holds", "plant3", "200"}, {"a bus component it holds", "plant1", "300"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun refused =
            erpsim({"add-company", path, "--bus-component", c.bus, "--company", c.company, "--rows", "5"}, m_folder);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("already"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("nothing was written"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(fileBytes(path), before);
    // add-company does not create a store that is missing.
    const ToolRun missing =
        erpsim({"add-company", storePath("none.erp"), "--bus-component", "b", "--company", "1", "--rows", "1"}, m_folder);
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(std::filesystem::exists(storePath("none.erp")));
}

TEST_F(Erpsim, ChangesTheOneCompanyParametersRecordInPlace) {
    const std::string path = storePath("qel.erp");
    ASSERT_EQ(erpsim({"create", path, "--bus-component", "b", "--company", "5", "--rows", "20", "--seed", "2"}, m_folder).status, 0);
    // The store already holds this entity's single record, so the two inserts are skipped and only
    // the update is applied.
    const ToolRun changed = erpsim({"change", path, "--entity", "zt7qqeltccomcompanyparameters", "--inserts", "2",
                                    "--updates", "1", "--seed", "4"}, m_folder);
    ASSERT_EQ(changed.status, 0) << changed.err;
    EXPECT_EQ(changed.out, "Zt7qQELtccomCompanyParameters: 0 inserted, 1 updated, 0 deleted\n");
    const ToolRun shown = erpsim({"show", path, "--entity", "Zt7qQELtccomCompanyParameters"}, m_folder);
    ASSERT_EQ(shown.status, 0) << shown.err;
    // A header plus the one record.
    EXPECT_EQ(lineCount(shown.out), 2);
    EXPECT_TRUE(shown.out.starts_with("company\ttrmd\tccur")) << shown.out;
    const ToolRun deleted = erpsim({"change", path, "--entity", "Zt7qQELtccomCompanyParameters", "--deletes", "1"}, m_folder);
    EXPECT_EQ(deleted.out, "Zt7qQELtccomCompanyParameters: 0 inserted, 0 updated, 1 deleted\n");
    // Once the record has been deleted, three inserts add only one, because the entity holds one
    // record per company.
    const ToolRun inserted = erpsim({"change", path, "--entity", "Zt7qQELtccomCompanyParameters", "--inserts", "3"}, m_folder);
    EXPECT_EQ(inserted.out, "Zt7qQELtccomCompanyParameters: 1 inserted, 0 updated, 0 deleted\n");
}

// A number the store holds outside its field's range (written into the file
// by other means) is named with its field, not read as another key that the
// store then cannot find: each command that reads it ends with status 1.
TEST_F(Erpsim, NamesANumberOutsideItsFieldsRangeInsteadOfCrashing) {
    const std::string path = storePath("range.erp");
    // Creates a store with 6 rows per entity, then writes 40000 into every "malv" value of the
    // entity's table with SQLite directly.
    ASSERT_EQ(erpsim({"create", path, "--bus-component", "b", "--company", "1", "--rows", "6"}, m_folder).status, 0);
    const std::string table = erp::EntityCatalog::instance().require("Zt7qQELtdpcgMatrixSequences").tableName();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string sql = "UPDATE \"" + table + "\" SET malv = 40000";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // Confirms that rows were changed, so the commands below really meet the value.
    EXPECT_GT(sqlite3_changes(db), 0);
    sqlite3_close(db);
    const std::vector<std::vector<std::string>> commands = {
        {"change", path, "--entity", "Zt7qQELtdpcgMatrixSequences", "--updates", "2"},
        {"change", path, "--entity", "Zt7qQELtdpcgMatrixSequences", "--deletes", "1"},
        {"show", path, "--entity", "Zt7qQELtdpcgMatrixSequences"},
    };
    // Updating, deleting and showing all stop with status 1, and the message names the value, the
    // field and its 16-bit range.
    for (const std::vector<std::string>& command : commands) {
        const ToolRun run = erpsim(command, m_folder);
        EXPECT_EQ(run.status, 1) << command[0] << " " << command.back() << ": " << run.err;
        EXPECT_NE(run.err.find("The store holds 40000 in the field malv, a 16-bit number from -32768 to 32767"),
                  std::string::npos)
            << run.err;
    }
}

TEST_F(Erpsim, TheSameSeedMakesTheSameData) {
    for (const char* name : {"a.erp", "b.erp"})
        ASSERT_EQ(erpsim({"create", storePath(name), "--bus-component", "x", "--company", "1", "--rows", "300", "--seed", "9"}, m_folder).status, 0);
    const ToolRun a = erpsim({"show", storePath("a.erp"), "--entity", "ServiceOrderActivities"}, m_folder);
    const ToolRun b = erpsim({"show", storePath("b.erp"), "--entity", "ServiceOrderActivities"}, m_folder);
    // A header plus 300 records.
    EXPECT_EQ(lineCount(a.out), 301);
    // Equal output shows that the same seed gives the same data.
    EXPECT_EQ(a.out, b.out);
}

TEST_F(Erpsim, RefusesBadCommandsWithAClearMessage) {
    const std::string path = storePath("s.erp");
    ASSERT_EQ(erpsim({"create", path, "--bus-component", "b", "--company", "1", "--rows", "2"}, m_folder).status, 0);
    const std::string notAStore = storePath("notes.txt");
    // An existing file that is not a store. create must refuse it and leave its text alone.
    std::ofstream(notAStore) << "not a database, and it must stay as it is\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    } cases[] = {
        {{"show", storePath("missing.erp")}, 1, "ERP store not found"},
        {{"change", path, "--entity", "Nope", "--inserts", "1"}, 1, "Unknown entity 'Nope'"},
        {{"show", path, "--entity", "Nope"}, 1, "Unknown entity 'Nope'"},
        {{"create", path, "--bus-component", "b", "--company", "1", "--rows", "2"}, 1, "exists already"},
        {{"create", path, "--bus-component", "another bus", "--company", "2", "--rows", "2"}, 1, "exists already"},
        {{"create", storePath("t.erp"), "--bus-component", "b", "--company", "1", "--rows", "ten"}, 2, "not a whole number"},
        {{"create", storePath("t.erp"), "--bus-component", "b", "--rows", "5"}, 2, "--company is required"},
        {{"change", path, "--inserts", "-1"}, 2, "outside"},
        {{"change", path, "--colour", "red"}, 2, "unknown option --colour"},
        {{"fault", path, "--member", "List", "--number", "x1"}, 2, "not a whole number"},
        {{"fault", path, "--member", "List", "--answer", "sometimes"}, 2, "not one of empty, nothing, unbounded"},
        {{"fault", path, "--member", "List"}, 2, "--number is required"},
        {{"create", notAStore, "--bus-component", "b", "--company", "1", "--rows", "2"}, 1, "exists already"},
        {{"fault", path, "--member", "Nosuch", "--number", "5"}, 2, "'Nosuch' is no member"},
        {{"create", storePath("no/such/folder/x.erp"), "--bus-component", "b", "--company", "1", "--rows", "2"}, 1, "cannot be opened"},
        {{"explode", path}, 2, "unknown command"},
        {{}, 2, "no command"},
    };
    const std::string storeBefore = fileBytes(path);
    for (const Case& c : cases) {
        const ToolRun run = erpsim(c.arguments, m_folder);
        // The last case has no arguments, so it has no command name to show.
        const std::string shown = c.arguments.empty() ? "" : c.arguments[0];
        EXPECT_EQ(run.status, c.status) << shown << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << ": " << run.err;
    }
    // No case created t.erp: each failed create, whether from a bad value or a missing option,
    // wrote nothing.
    EXPECT_FALSE(std::filesystem::exists(storePath("t.erp")));
    // Neither a second company nor a fault went into the existing store.
    EXPECT_EQ(fileBytes(path), storeBefore);
    // The refused create did not add "another bus" to the store.
    EXPECT_EQ(erpsim({"show", path}, m_folder).out.find("another bus"), std::string::npos);
    std::ifstream kept(notAStore);
    std::string line;
    std::getline(kept, line);
    EXPECT_EQ(line, "not a database, and it must stay as it is");
}

TEST_F(Erpsim, AFaultSetByTheToolFailsTheMiddlewareUntilCleared) {
    // The middleware and the tool share the fixture's store file at m_path, so a fault written by
    // the tool reaches this process's managers.
    insert("Skills", {{"skll", "S1"}});
    ASSERT_EQ(erpsim({"fault", m_path, "--member", "nextElement", "--call", "1", "--number", "1234", "--description", "Bridge gone"}, m_folder).status, 0);
    const auto manager = this->manager("Skills.SkillsManager");
    const auto listing = manager->call("List", "", maxKey(4)).toObject();
    // The first nextElement fails with the number the tool set.
    EXPECT_EQ(errorNumberOf([&] { listing->call("nextElement"); }), 1234);
    // After --clear, a new listing reads its first element without error.
    ASSERT_EQ(erpsim({"fault", m_path, "--clear"}, m_folder).status, 0);
    EXPECT_NO_THROW(this->manager("Skills.SkillsManager")->call("List", "", maxKey(4)).toObject()->call("nextElement"));

    const ToolRun odd = erpsim({"fault", m_path, "--member", "List", "--call", "2", "--answer", "empty"}, m_folder);
    ASSERT_EQ(odd.status, 0) << odd.err;
    EXPECT_EQ(odd.out, "Call 2 of List will answer empty\n");
    EXPECT_NE(erpsim({"show", m_path}, m_folder).out.find("fault\tList call 2 answers empty\n"), std::string::npos);
    const auto skills = this->manager("Skills.SkillsManager");
    // The first List after this fault was set still finds S1, and the second is answered empty.
    EXPECT_TRUE(skills->call("List", "", maxKey(4)).toObject()->call("hasMoreElements").toBool());
    EXPECT_FALSE(skills->call("List", "", maxKey(4)).toObject()->call("hasMoreElements").toBool());
}

class DemoDataShape : public ErpTestStore {};

TEST_F(DemoDataShape, EveryGeneratedRecordLiesWithinTheFullKeyRangesOfItsListing) {
    // Seed 5, 400 rows per entity, for company 7.
    erp::DemoData(5).populate(*m_store, Company, 400);
    for (const erp::Entity& e : erp::EntityCatalog::instance().entities()) {
        const erp::Listing* listing = e.listing("List");
        // The listing is looked up first, but entities that are shown rather than listed are
        // skipped before it is required.
        if (!e.descriptor().showRecordSet.empty())
            continue;  // shown, never listed
        ASSERT_TRUE(listing) << e.name();
        automation::Args bounds;
        // Each range field adds a lower and an upper bound chosen by its type. Text runs from ""
        // to maxKey(width), and other number fields from 0 to 99999.9999, so a negative number
        // would fall outside.
        for (int field : listing->rangeFields) {
            const erp::FieldDescriptor& f = e.field(field);
            if (f.type == erp::FieldType::Text) {
                bounds.push_back(Variant(""));
                bounds.push_back(Variant(maxKey(f.width)));
            } else if (f.type == erp::FieldType::DateTimeText) {
                bounds.push_back(Variant("1970-01-01 00:00:00"));
                bounds.push_back(Variant("2038-01-19 08:44:07"));
            } else if (f.type == erp::FieldType::DateText) {
                bounds.push_back(Variant("1753-01-01"));
                bounds.push_back(Variant("2038-12-31"));
            } else if (f.type == erp::FieldType::JavaDate) {
                bounds.push_back(Variant("1753-01-01 00:00:00"));
                bounds.push_back(Variant("9999-12-31 00:00:00"));
            } else {
                bounds.push_back(Variant(0.0));
                bounds.push_back(Variant(99999.9999));
            }
        }
        const auto manager = this->manager(e.descriptor().managerProgId);
        const Variant answer = manager->callWith("List", bounds);
        // Entities without a list object answer an enumeration, which is counted by draining it,
        // with Nothing counting 0. The others report the size of their named record set.
        const std::int64_t listed =
            e.descriptor().listObject.empty()
                ? static_cast<std::int64_t>(drain(answer, [](automation::Object&) { return std::string(); }).size())
                : answer.toObject()->call("getRecordSet" + std::string(e.descriptor().listObject)).toObject()
                      ->call("size" + std::string(e.descriptor().listObject)).toInt32();
        // Full ranges must list every stored record of the company.
        EXPECT_EQ(listed, m_store->count(e, Company)) << e.name();
    }
}

TEST_F(DemoDataShape, TextsAndKeysReachTheAwkwardCases) {
    // 2000 rows from seed 11, so that each rare case below shows up at least once.
    erp::DemoData(11).populate(*m_store, Company, 2000);
    bool quoteInKey = false, nonAscii = false, emptyDate = false, lineZero = false, lineTop = false;
    // For ServiceObjects, the second value must somewhere hold a quote, and the third must reach
    // both 0 and 9999.
    m_store->forEachRecord(entity("ServiceObjects"), Company, [&](std::int32_t, const erp::Values& record) {
        quoteInKey = quoteInKey || record[1].toString().find('\'') != std::string::npos;
        lineZero = lineZero || record[2].toInt32() == 0;
        lineTop = lineTop || record[2].toInt32() == 9999;
    });
    m_store->forEachRecord(entity("ServiceOrders"), Company, [&](std::int32_t, const erp::Values& record) {
        for (const Variant& value : record) {
            if (value.type() == automation::VarType::String)
                for (unsigned char c : value.toString())
                    nonAscii = nonAscii || c >= 0x80;
            // Any date before 1 February 1900 counts as an empty date here.
            if (value.type() == automation::VarType::Date)
                emptyDate = emptyDate || value.toDate() < automation::DateTime::fromParts(1900, 2, 1);
        }
    });
    EXPECT_TRUE(quoteInKey);
    EXPECT_TRUE(nonAscii);
    EXPECT_TRUE(emptyDate);
    EXPECT_TRUE(lineZero);
    EXPECT_TRUE(lineTop);
}

TEST_F(DemoDataShape, QelInstalledBaseHangsTogetherAndKeepsItsDatesAsText) {
    erp::DemoData(17).populate(*m_store, Company, 300);
    // The centers set starts with "", so a configuration without a center still passes the check
    // below.
    std::set<std::string> centers{""}, configurations;
    m_store->forEachRecord(entity("Zt7qQELtsmdmServiceCenters"), Company,
                           [&](std::int32_t, const erp::Values& record) { centers.insert(record[0].toString()); });
    const erp::Entity& qelConfigurations = entity("Zt7qQELtscfgConfigurations");
    const int center = qelConfigurations.fieldByCode("cwoc");
    int withCenter = 0;
    m_store->forEachRecord(qelConfigurations, Company, [&](std::int32_t, const erp::Values& record) {
        configurations.insert(record[0].toString());
        EXPECT_TRUE(centers.contains(record[static_cast<size_t>(center)].toString()));
        // At least one configuration must name a real center.
        withCenter += record[static_cast<size_t>(center)].toString().empty() ? 0 : 1;
    });
    EXPECT_GT(withCenter, 0);
    // The first value of each of these entities must be the code of an existing configuration.
    for (const char* part : {"Zt7qQELtscfgObjects", "Zt7qQELtscfgConfigurationTopObjects",
                             "Zt7qQELtscfgObjectRelations", "Zt7qQELtscfgConfigurationVersions"})
        m_store->forEachRecord(entity(part), Company, [&](std::int32_t, const erp::Values& record) {
            EXPECT_TRUE(configurations.contains(record[0].toString())) << part;
        });
    const erp::Entity& objects = entity("Zt7qQELtscfgObjects");
    bool blankDate = false;
    m_store->forEachRecord(objects, Company, [&](std::int32_t, const erp::Values& record) {
        const std::string installed = record[static_cast<size_t>(objects.fieldByCode("indt"))].toString();
        blankDate = blankDate || installed == " ";
        // The installation date is stored as text: either a single space, or ten characters with
        // '/' as the fifth.
        EXPECT_TRUE(installed == " " || (installed.size() == 10 && installed[4] == '/')) << installed;
    });
    EXPECT_TRUE(blankDate);
    // DemoData writes exactly one record of this entity for the company.
    EXPECT_EQ(m_store->count(entity("Zt7qQELtccomCompanyParameters"), Company), 1);
}
