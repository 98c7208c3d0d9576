#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include <pugixml.hpp>

#include "common/db/Connection.h"
#include "copy_server/qel/QelExport.h"
#include "tests/qel/QelFixture.h"
#include "tests/support/TempDir.h"

namespace {

using automation::DateTime;
using automation::Variant;
using qel::QelExport;
using qeltest::strictParseErrors;
namespace fs = std::filesystem;

using Columns = std::vector<std::pair<std::string, Variant>>;

const Columns kProblem{{"COMP", std::int16_t{100}}, {"CPRL", "P01"},           {"DSCA", "Noise & heat"},
                       {"CLTP", 1},                 {"RPYN", 1},               {"EPYN", 2},
                       {"ESYN", 2},                 {"UPD_FLAG", std::int16_t{0}}};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct TextCase {
    const char* name;
    std::vector<std::string> keys;
    Columns row;
    const char* status;
    const char* expected;
};

TEST(QelRecordText, BuildsTheElementOfAWrittenRow) {
    const TextCase cases[] = {
        {"insert with an ampersand", {"CPRL"}, kProblem, "I",
         "<CPRL CPRL='P01' STATUS='I'><DSCA>Noise &amp; heat</DSCA><CLTP>1</CLTP><RPYN>1</RPYN><EPYN>2</EPYN>"
         "<ESYN>2</ESYN></CPRL>"},
        {"null column and quotes",
         {"CSTN"},
         {{"comp", std::int16_t{1}}, {"cstn", "S'1"}, {"dsca", "a\"b<c>"}, {"adur", Variant::null()}},
         "M",
         "<CSTN CSTN='S&apos;1' STATUS='M'><DSCA>a&quot;b&lt;c&gt;</DSCA><ADUR></ADUR></CSTN>"},
        // Lower-case key names are not recognised as keys: the key also becomes a child.
        {"lower-case key", {"cprl"}, {{"CPRL", "P01"}, {"DSCA", "x"}}, "I",
         "<CPRL CPRL='P01' STATUS='I'><CPRL>P01</CPRL><DSCA>x</DSCA></CPRL>"},
        {"status D has no children", {"COGR", "CPRL"}, {{"COGR", "G1"}, {"CPRL", "P1"}, {"DSCA", "x"}}, "D",
         "<COGR COGR='G1' CPRL='P1' STATUS='D'></COGR>"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(qel::RecordsettoXMLString(c.keys, c.row, c.status, {}), c.expected) << c.name;
}

TEST(QelRecordText, BuildsTheElementOfADeletedRecordWithTwoBlanksBeforeStatus) {
    EXPECT_EQ(qel::DeleteInfotoXMLString({"CPRL"}, {"P02"}, "D", {}), "<CPRL CPRL=\"P02\"  STATUS=\"D\"/>");
    EXPECT_EQ(qel::DeleteInfotoXMLString({"COGR", "cprl"}, {"G&1", "P1"}, "D", {}),
              "<COGR COGR=\"G&amp;1\" cprl=\"P1\"  STATUS=\"D\"/>");
}

TEST(QelRecordText, ReplacesCharactersXmlCannotHoldAndSaysSo) {
    bool replaced = false;
    const std::string text =
        qel::RecordsettoXMLString({"CPRL"}, {{"CPRL", "P\x01"}, {"DSCA", "a\tb\x1f"}}, "I", {}, &replaced);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(text, "<CPRL CPRL='P?' STATUS='I'><DSCA>a\tb?</DSCA></CPRL>");
    replaced = false;
    EXPECT_EQ(qel::DeleteInfotoXMLString({"CPRL"}, {"P\xff"}, "D", {}, &replaced), "<CPRL CPRL=\"P?\"  STATUS=\"D\"/>");
    EXPECT_TRUE(replaced);
    replaced = false;
    qel::RecordsettoXMLString({"CPRL"}, kProblem, "I", {}, &replaced);
    EXPECT_FALSE(replaced);
}

TEST(QelRecordText, FailsWith2060ForAKeyTheRowLacks) {
    std::vector<std::string> logged;
    try {
        qel::RecordsettoXMLString({"NOPE"}, kProblem, "I", [&](const automation::Error& e) {
            logged.push_back(e.description());
        });
        FAIL() << "no error";
    } catch (const automation::Error& error) {
        EXPECT_EQ(error.number(), 2060);
        EXPECT_EQ(error.source(), "RecordsettoXMLString");
        EXPECT_EQ(error.description(), " Error creating XML String");
    }
    EXPECT_EQ(logged.size(), 1u);
}

TEST(QelTimeStamp, GivesTheFileNameAndAttributeForms) {
    const DateTime at = DateTime::fromParts(2004, 3, 5, 9, 7, 3);
    EXPECT_EQ(qel::TimeStamp("FileName", at), "2004-03-05 09-07-03");
    EXPECT_EQ(qel::TimeStamp("Attribute", at), "20040305090703");
    EXPECT_EQ(qel::XMLEscape("&'\"<>&amp;"), "&amp;&apos;&quot;&lt;&gt;&amp;amp;");
}

// The document over a real local database, whose transactions the copies'
// writes would share: the export register lives there.
class QelDocument : public ::testing::Test {
protected:
    QelDocument() { fs::create_directories(folder()); }
    fs::path folder() const { return f.exportFolder(); }
    std::unique_ptr<QelExport> make(bool allTables) {
        return std::make_unique<QelExport>(
            (f.dir().path() / "web").string(), "/master", allTables,
            [this](const automation::Error& e) { logged.push_back(e.source() + ": " + e.description()); }, f.local());
    }
    std::vector<std::string> files() const { return f.exportFiles(); }
    void clearFolder() {
        for (const auto& entry : fs::directory_iterator(folder()))
            fs::remove_all(entry.path());
    }
    // A copy's transaction around the document, as the copy server runs it.
    void transaction(QelExport& xml, bool commit) {
        db::Transaction transaction(f.local());
        xml.beforeCommit();
        if (commit)
            transaction.commit();
        xml.finish(commit);
    }
    // One table's changes of a copy: its element, its records, saved.
    void changes(QelExport& xml, const std::string& table, const std::vector<std::string>& records) {
        xml.XMLTableNode = xml.QELInitializeXMLDocument(table, 100);
        ASSERT_TRUE(xml.XMLTableNode);
        for (const std::string& record : records)
            xml.addRecordNodetoXML(xml.XMLTableNode, record);
        xml.SaveAndCloseXMLDocument(false);
    }
    std::string stampName(const std::string& prefix) {
        return prefix + qel::TimeStamp("FileName", *DateTime::parse(stampText())) + ".xml";
    }
    // The register's last stamp as a date text.
    std::string stampText() {
        const std::string stamp = f.value("SELECT stamp FROM tsqelexports WHERE comp = 100");
        return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " + stamp.substr(8, 2) +
               ":" + stamp.substr(10, 2) + ":" + stamp.substr(12, 2);
    }

    qeltest::QelFixture f;
    std::vector<std::string> logged;
};

std::string timeOf(const std::string& text) { return text.substr(text.find("TIME=\"") + 6, 14); }

TEST_F(QelDocument, SavesTheExampleAsTheLibraryWritesIt) {
    auto xml = make(false);
    changes(*xml, "problems",
            {qel::RecordsettoXMLString({"CPRL"}, kProblem, "I", {}), qel::DeleteInfotoXMLString({"CPRL"}, {"P02"}, "D", {}),
             "   "});
    // Nothing is written before the copy commits; then under a name that carries the copy's mark.
    EXPECT_TRUE(files().empty());
    {
        db::Transaction transaction(f.local());
        xml->beforeCommit();
        ASSERT_EQ(files().size(), 1u);
        EXPECT_TRUE(std::regex_match(files()[0], std::regex(R"(problems-.*\.xml\.[0-9a-f]{16}\.part)"))) << files()[0];
        EXPECT_TRUE(files()[0].ends_with("." + f.value("SELECT mark FROM tsqelexports") + ".part"));
        transaction.commit();
        xml->finish(true);
    }
    ASSERT_EQ(files().size(), 1u);
    const std::string name = files()[0];
    std::smatch match;
    ASSERT_TRUE(std::regex_match(name, match, std::regex(R"(problems-(\d{4})-(\d\d)-(\d\d) (\d\d)-(\d\d)-(\d\d)\.xml)")))
        << name;
    const std::string time = match[1].str() + match[2].str() + match[3].str() + match[4].str() + match[5].str() +
                             match[6].str();
    EXPECT_EQ(f.value("SELECT stamp FROM tsqelexports WHERE comp = 100"), time);
    EXPECT_EQ(slurp(folder() / name),
              "<?xml version=\"1.0\"?><VOMasterData COMP=\"100\" TIME=\"" + time +
                  "\"><problems><CPRL CPRL=\"P01\" STATUS=\"I\"><DSCA>Noise &amp; heat</DSCA><CLTP>1</CLTP>"
                  "<RPYN>1</RPYN><EPYN>2</EPYN><ESYN>2</ESYN></CPRL><CPRL CPRL=\"P02\" STATUS=\"D\"/></problems>"
                  "</VOMasterData>");
    EXPECT_TRUE(logged.empty());
}

TEST_F(QelDocument, GroupsRecordsPerServiceCenter) {
    auto xml = make(false);
    xml->XMLTableNode = xml->QELInitializeXMLDocument("objects", 100);
    for (const char* center : {"A", "B", "A"}) {
        xml->XMLTableNode = xml->GetServiceCenterNodeToUpdate("objects", center);
        xml->addRecordNodetoXML(xml->XMLTableNode, std::string("<CROB CROB='") + center + "' STATUS='I'></CROB>");
    }
    EXPECT_EQ(xml->text(), "<?xml version=\"1.0\"?><VOMasterData COMP=\"100\" TIME=\"" + timeOf(xml->text()) +
                               "\"><objects SERVICECENTER=\"A\"><CROB CROB=\"A\" STATUS=\"I\"/><CROB CROB=\"A\" "
                               "STATUS=\"I\"/></objects><objects SERVICECENTER=\"B\"><CROB CROB=\"B\" "
                               "STATUS=\"I\"/></objects></VOMasterData>");
}

TEST_F(QelDocument, LeavesNoFileForARolledBackOrUnsavedCopy) {
    for (const bool allTables : {false, true}) {
        auto xml = make(allTables);
        changes(*xml, "problems", {"<CPRL CPRL='P1' STATUS='I'></CPRL>"});
        transaction(*xml, false);
        xml->SaveAndCloseXMLDocument(true);
    }
    {
        auto unsaved = make(false);
        unsaved->QELInitializeXMLDocument("problems", 100);
        transaction(*unsaved, true);
    }
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(f.value("SELECT count(*) FROM tsqelexports"), "0");
}

// Documents of single-table jobs and runs of all tables committed one after
// the other, within one second too: every file has a TIME of its own, later
// than the one committed before (its name carries it).
TEST_F(QelDocument, GivesEveryFileOfTheFolderItsOwnTimeInTheOrderOfTheCommits) {
    std::vector<std::string> written;
    for (int i = 0; i < 4; ++i) {
        const bool allTables = i % 2 == 1;
        auto xml = make(allTables);
        changes(*xml, "problems", {"<CPRL CPRL='P" + std::to_string(i) + "' STATUS='I'></CPRL>"});
        transaction(*xml, true);
        xml->SaveAndCloseXMLDocument(true);
        written.push_back(xml->fileName());
    }
    ASSERT_EQ(files().size(), 4u);
    std::string before;
    for (const std::string& path : written) {
        SCOPED_TRACE(path);
        const std::string text = slurp(path);
        EXPECT_EQ(strictParseErrors(path), "");
        EXPECT_GT(timeOf(text), before);
        EXPECT_NE(path.find(qel::TimeStamp("FileName", *DateTime::parse(timeOf(text).substr(0, 4) + "-" +
                                                                       timeOf(text).substr(4, 2) + "-" +
                                                                       timeOf(text).substr(6, 2) + " " +
                                                                       timeOf(text).substr(8, 2) + ":" +
                                                                       timeOf(text).substr(10, 2) + ":" +
                                                                       timeOf(text).substr(12, 2)))),
                  std::string::npos);
        before = timeOf(text);
    }
}

// The run's file that cannot be written raises 2050 and publishes nothing;
// its journal stays, and no copy goes on before it is published.
TEST_F(QelDocument, AFailedSaveRaises2050AndKeepsTheJournalForTheNextJob) {
    auto xml = make(true);
    changes(*xml, "problems", {"<CPRL CPRL='P1' STATUS='I'></CPRL>"});
    transaction(*xml, true);
    const std::string name = (folder() / stampName("")).string();
    fs::create_directories(name + ".pub.part/blocked");
    try {
        xml->SaveAndCloseXMLDocument(true);
        FAIL() << "no error";
    } catch (const automation::Error& error) {
        EXPECT_EQ(error.number(), 2050);
        EXPECT_EQ(error.source(), "Save XML");
        EXPECT_EQ(error.description(), "Could not save the XML Document");
    }
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(logged.size(), 1u);
    xml.reset();
    // The next job may not go on while the file cannot be published.
    auto next = make(false);
    try {
        next->recoverLeftovers(100);
        FAIL() << "no error";
    } catch (const automation::Error& error) {
        EXPECT_EQ(error.number(), 2050);
        EXPECT_NE(error.description().find("no Qel table of company 100 is copied until it is"), std::string::npos)
            << error.description();
    }
    fs::remove_all(name + ".pub.part");
    next->recoverLeftovers(100);
    EXPECT_EQ(files(), std::vector<std::string>{fs::path(name).filename().string()});
    EXPECT_NE(slurp(name).find("<problems><CPRL CPRL=\"P1\" STATUS=\"I\"/></problems></VOMasterData>"),
              std::string::npos);
}

// A run of all tables that ended early leaves its journal: every section but
// the last is a committed table's; the last one counts when its copy
// committed, which the mark it carries tells. A journal without a committed
// section goes.
// Another file at the final name of a running run's file: the run never
// cuts off its committed sections for a new file; it stops exporting, ends
// with 2050, and its journal stays until the name is free.
TEST_F(QelDocument, ARunWhoseFileNameIsTakenKeepsItsCommittedSections) {
    auto run = make(true);
    changes(*run, "laborrates", {"<CLRT CLRT='L1' STATUS='I'></CLRT>"});
    transaction(*run, true);
    const fs::path name = folder() / stampName("");
    std::ofstream(name) << "another file";
    changes(*run, "problems", {"<CPRL CPRL='P1' STATUS='I'></CPRL>"});
    const auto expectNotPublished = [&](const std::function<void()>& step) {
        try {
            step();
            ADD_FAILURE() << "no error";
        } catch (const automation::Error& error) {
            EXPECT_EQ(error.number(), 2050);
        }
    };
    {
        db::Transaction transaction(f.local());
        expectNotPublished([&] { run->beforeCommit(); });
    }
    run->finish(false);
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("move " + name.string() + " out of the way"), std::string::npos) << logged.back();
    expectNotPublished([&] { run->SaveAndCloseXMLDocument(true); });
    run.reset();
    EXPECT_EQ(slurp(name), "another file");

    fs::remove(name);
    make(false)->recoverLeftovers(100);
    EXPECT_EQ(files(), std::vector<std::string>{name.filename().string()});
    EXPECT_EQ(strictParseErrors(name.string()), "");
    EXPECT_EQ(qeltest::QelFixture::tableElements(slurp(name)), std::vector<std::string>{"laborrates"});
}

TEST_F(QelDocument, TurnsTheJournalOfARunThatEndedEarlyIntoItsFile) {
    enum class Last { NotWritten, WrittenNotCommitted, Committed };
    struct Case {
        const char* name;
        Last last;
        std::vector<std::string> tables;
    };
    const Case cases[] = {
        {"killed before the last section", Last::NotWritten, {"laborrates"}},
        {"killed before the last commit", Last::WrittenNotCommitted, {"laborrates"}},
        {"killed after the last commit", Last::Committed, {"laborrates", "problems"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearFolder();
        std::string name;
        {
            auto xml = make(true);
            changes(*xml, "laborrates", {"<CLRT CLRT='L1' STATUS='I'></CLRT>"});
            transaction(*xml, true);
            name = (folder() / stampName("")).string();
            changes(*xml, "problems", {"<CPRL CPRL='P1' STATUS='I'></CPRL>"});
            if (c.last != Last::NotWritten) {
                // The job ends between the section and the commit, or right after the commit.
                db::Transaction transaction(f.local());
                xml->beforeCommit();
                if (c.last == Last::Committed)
                    transaction.commit();
            }
        }
        auto next = make(false);
        next->recoverLeftovers(100);
        EXPECT_EQ(files(), std::vector<std::string>{fs::path(name).filename().string()});
        EXPECT_EQ(strictParseErrors(name), "");
        EXPECT_EQ(qeltest::QelFixture::tableElements(slurp(name)), c.tables);
    }
    // A journal whose first table rolled back holds nothing to publish.
    clearFolder();
    {
        auto xml = make(true);
        changes(*xml, "problems", {"<CPRL CPRL='P1' STATUS='I'></CPRL>"});
        transaction(*xml, false);
    }
    make(false)->recoverLeftovers(100);
    EXPECT_TRUE(files().empty());
}

// Every text the export writes, in element texts, key attributes, deleted
// records and the service center, reaches a strict parser as it was written
// locally; what XML cannot carry becomes "?".
TEST_F(QelDocument, KeepsEveryTextExactlyAndWritesOnlyWhatParses) {
    struct Case {
        const char* name;
        std::string value;
        std::string read;
    };
    const Case cases[] = {
        {"one blank", " ", " "},
        {"blanks around", "  lead and trail  ", "  lead and trail  "},
        {"tab", "a\tb", "a\tb"},
        {"CR LF", "one\r\ntwo", "one\r\ntwo"},
        {"CR alone", "cr\ronly\n", "cr\ronly\n"},
        {"markup", "a&b<c>\"d'e", "a&b<c>\"d'e"},
        {"UTF-8", "\xc3\xbc" "ber \xe2\x82\xac \xf0\x9f\x94\xa7", "\xc3\xbc" "ber \xe2\x82\xac \xf0\x9f\x94\xa7"},
        {"control characters", "\x01" "ctl\x1f", "?ctl?"},
        {"invalid UTF-8", "bad\xff\xfe" "end", "bad??end"},
        {"cut sequence", "cut \xc3", "cut ?"},
        {"surrogate", "\xed\xa0\x80", "???"},
        {"not a character", "\xef\xbf\xbf", "???"},
    };
    auto xml = make(false);
    xml->XMLTableNode = xml->QELInitializeXMLDocument("objects", 100);
    for (const Case& c : cases) {
        bool replaced = false;
        xml->XMLTableNode = xml->GetServiceCenterNodeToUpdate("objects", c.value);
        xml->addRecordNodetoXML(xml->XMLTableNode,
                                qel::RecordsettoXMLString({"CROB"}, {{"CROB", c.value}, {"DSCA", c.value}}, "I", {},
                                                          &replaced));
        xml->addRecordNodetoXML(xml->XMLTableNode, qel::DeleteInfotoXMLString({"CROB"}, {c.value}, "D", {}, &replaced));
        EXPECT_EQ(replaced, c.value != c.read) << c.name;
    }
    xml->SaveAndCloseXMLDocument(false);
    transaction(*xml, true);
    EXPECT_EQ(strictParseErrors(xml->fileName()), "");

    // Read as a conforming parser reads: line ends and attribute blanks normalised, references kept.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(xml->fileName().c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
    pugi::xml_node table = doc.document_element().first_child();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(table);
        EXPECT_EQ(table.attribute("SERVICECENTER").value(), c.read);
        pugi::xml_node written = table.first_child();
        EXPECT_EQ(written.attribute("CROB").value(), c.read);
        EXPECT_EQ(written.child("DSCA").text().get(), c.read);
        EXPECT_EQ(written.next_sibling().attribute("CROB").value(), c.read);
        table = table.next_sibling();
    }

    // The parser is strict indeed: what the export used to write fails it.
    for (const char* text : {"<a b=\"&#01;\"/>", "<a>\xff</a>", "<a>\x01</a>"}) {
        const fs::path bad = f.dir().path() / "bad.xml";
        std::ofstream(bad) << "<?xml version=\"1.0\"?>" << text;
        EXPECT_NE(strictParseErrors(bad.string()), "") << text;
    }
}

TEST_F(QelDocument, ReportsAMissingOrUnsetFolderWith2040) {
    QelExport missing((f.dir().path() / "nowhere").string(), "/qel", false, [this](const automation::Error& e) {
        logged.push_back(std::to_string(e.number()) + " " + e.source() + ": " + e.description());
    }, f.local());
    EXPECT_FALSE(missing.QELInitializeXMLDocument("problems", 100));
    QelExport unset("", "", false, [this](const automation::Error& e) { logged.push_back(std::to_string(e.number())); },
                    f.local());
    EXPECT_FALSE(unset.QELInitializeXMLDocument("problems", 100));
    // Each failure is followed by the advice what to do, which the table's log takes once.
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[0], "2040 Initialize XML Document: Could not initialize XML. Directory -" +
                             (f.dir().path() / "nowhere").string() + "/qel/100 - does not exist");
    EXPECT_EQ(logged[1], "2099 Initialize XML Document: Make the Qel export folder " +
                             (f.dir().path() / "nowhere").string() +
                             "/qel/100 (the copy server never creates it), writable by the account the copies run "
                             "under; it is tsparameters.webdirectory and masterdatadirectory joined as stored, then / "
                             "and the company number");
    EXPECT_EQ(logged[2], "2040");
    EXPECT_EQ(logged[3], "2099");
    EXPECT_FALSE(fs::exists("/100"));
}

// A temporary file a job left behind is published only when it carries the
// mark of the last committed export; a file of an earlier version, named by
// the table's last update time, by that.
// A leftover of this version is published under its name when it carries
// the register's mark and removed otherwise; one of an earlier version,
// named by the table's last update time (also the oldest naming with "-2"),
// is published when that time is the table's, with a TIME after every other
// file, in the order of its old one, since a consumer has taken later files.
TEST_F(QelDocument, RecoversALeftoverFileByTheMarkItCarries) {
    f.local().Execute("INSERT INTO tsqelexports (comp, stamp, mark) VALUES (100, '20261214100000', '00000000000000aa')");
    const DateTime lutm = DateTime::fromParts(2026, 12, 14, 9, 0, 0);
    enum class Fate { Named, Retimed, Removed };
    struct Case {
        const char* name;
        Fate fate;
        const char* table;  // of a retimed one
    };
    const Case cases[] = {
        {"problems-2026-12-14 10-00-00.xml.00000000000000aa.part", Fate::Named, ""},
        {"problems-2026-12-14 09-59-59.xml.00000000000000bb.part", Fate::Removed, ""},
        {"solutions-2026-12-14 10-00-00.xml.00000000000000bb.part", Fate::Removed, ""},
        {"solutions-2026-12-14 09-00-00.xml.20261214090000.part", Fate::Retimed, "solutions"},
        {"laborrates-2026-12-14 09-00-00.xml.20261214080000.part", Fate::Removed, ""},
        {"servicecenters-2026-12-14 08-00-00-2.xml.20261214090000.part", Fate::Retimed, "servicecenters"},
        {"servicecenters-2026-12-14 07-00-00-2.xml.20261214070000.part", Fate::Removed, ""},
    };
    const auto document = [](const std::string& time, const std::string& body) {
        return "<?xml version=\"1.0\"?><VOMasterData COMP=\"100\" TIME=\"" + time + "\">" + body + "</VOMasterData>";
    };
    for (const Case& c : cases)
        std::ofstream(folder() / c.name) << document("20261214000000", "<" + std::string(c.name).substr(0, 5) + "/>");
    // A journal of an earlier version, its section named by the table's last update time.
    std::ofstream(folder() / "2026-12-14 08-30-00.xml.part")
        << "<?xml version=\"1.0\"?><VOMasterData COMP=\"100\" TIME=\"20261214083000\">"
        << "<!--section problems 20261214090000 0000000011--><problems/>";
    auto xml = make(false);
    xml->setLutmOf([&](const std::string&) { return std::optional(lutm); });
    xml->recoverLeftovers(100);

    std::vector<std::string> named;
    std::vector<std::string> retimed;  // the tables, in the order of their new TIME
    std::map<std::string, std::string> byTime;
    for (const std::string& name : files()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(strictParseErrors((folder() / name).string()), "");
        const std::string time = timeOf(slurp(folder() / name));
        if (time <= "20261214100000") {
            named.push_back(name);
            continue;
        }
        EXPECT_NE(name.find(qel::TimeStamp("FileName", DateTime::fromParts(std::stoi(time.substr(0, 4)),
                                                                            std::stoi(time.substr(4, 2)),
                                                                            std::stoi(time.substr(6, 2)),
                                                                            std::stoi(time.substr(8, 2)),
                                                                            std::stoi(time.substr(10, 2)),
                                                                            std::stoi(time.substr(12, 2))))),
                  std::string::npos)
            << "the name carries the TIME";
        byTime[time] = name.substr(0, name.find('-'));
    }
    for (const auto& [time, table] : byTime)
        retimed.push_back(table);
    EXPECT_EQ(named, std::vector<std::string>{"problems-2026-12-14 10-00-00.xml"});
    // The oldest naming, the journal, the naming by last update time: their old order.
    EXPECT_EQ(retimed, (std::vector<std::string>{"servicecenters", "2026", "solutions"}));
    ASSERT_FALSE(byTime.empty());
    EXPECT_EQ(f.value("SELECT stamp FROM tsqelexports WHERE comp = 100"), byTime.rbegin()->first)
        << "later TIMEs come after the last one given";
}

TEST_F(QelDocument, AddingTextThatDoesNotParseFailsWithItsNumberPlus100) {
    auto xml = make(false);
    xml->XMLTableNode = xml->QELInitializeXMLDocument("problems", 100);
    try {
        xml->addRecordNodetoXML(xml->XMLTableNode, "<CPRL");
        FAIL() << "no error";
    } catch (const automation::Error& error) {
        EXPECT_EQ(error.number(), 191);
        EXPECT_EQ(error.source(), "RecordNodetoXML");
        EXPECT_EQ(error.description(), " Adding node to XML document failed");
    }
}

}  // namespace
