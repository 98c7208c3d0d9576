#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include <pugixml.hpp>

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

class QelDocument : public ::testing::Test {
protected:
    QelDocument() { fs::create_directories(folder()); }
    fs::path folder() const { return m_dir.path() / "web" / "qel" / "100"; }
    QelExport make(bool allTables) {
        return QelExport((m_dir.path() / "web").string(), "/qel", allTables,
                         [this](const automation::Error& e) { logged.push_back(e.source() + ": " + e.description()); });
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempDir m_dir;
    std::vector<std::string> logged;
};

TEST_F(QelDocument, SavesTheExampleAsTheLibraryWritesIt) {
    QelExport xml = make(false);
    xml.setPendingLutm(DateTime::fromParts(2026, 12, 14, 10, 0, 0));
    xml.XMLTableNode = xml.QELInitializeXMLDocument("problems", 100);
    ASSERT_TRUE(xml.XMLTableNode);
    xml.addRecordNodetoXML(xml.XMLTableNode, qel::RecordsettoXMLString({"CPRL"}, kProblem, "I", {}));
    xml.addRecordNodetoXML(xml.XMLTableNode, qel::DeleteInfotoXMLString({"CPRL"}, {"P02"}, "D", {}));
    xml.addRecordNodetoXML(xml.XMLTableNode, "   ");
    xml.SaveAndCloseXMLDocument(false);
    // Saved under its temporary name until the copy commits.
    ASSERT_EQ(files().size(), 1u);
    EXPECT_TRUE(files()[0].ends_with(".xml.20261214100000.part")) << files()[0];
    xml.finish(true);
    ASSERT_EQ(files().size(), 1u);
    const std::string name = files()[0];
    std::smatch match;
    ASSERT_TRUE(std::regex_match(name, match, std::regex(R"(problems-(\d{4})-(\d\d)-(\d\d) (\d\d)-(\d\d)-(\d\d)\.xml)")))
        << name;
    const std::string time = match[1].str() + match[2].str() + match[3].str() + match[4].str() + match[5].str() +
                             match[6].str();
    EXPECT_EQ(slurp(folder() / name),
              "<?xml version=\"1.0\"?><VOMasterData COMP=\"100\" TIME=\"" + time +
                  "\"><problems><CPRL CPRL=\"P01\" STATUS=\"I\"><DSCA>Noise &amp; heat</DSCA><CLTP>1</CLTP>"
                  "<RPYN>1</RPYN><EPYN>2</EPYN><ESYN>2</ESYN></CPRL><CPRL CPRL=\"P02\" STATUS=\"D\"/></problems>"
                  "</VOMasterData>");
    EXPECT_TRUE(logged.empty());
}

TEST_F(QelDocument, GroupsRecordsPerServiceCenter) {
    QelExport xml = make(false);
    xml.XMLTableNode = xml.QELInitializeXMLDocument("objects", 100);
    for (const char* center : {"A", "B", "A"}) {
        xml.XMLTableNode = xml.GetServiceCenterNodeToUpdate("objects", center);
        xml.addRecordNodetoXML(xml.XMLTableNode, std::string("<CROB CROB='") + center + "' STATUS='I'></CROB>");
    }
    EXPECT_EQ(xml.text(), "<?xml version=\"1.0\"?><VOMasterData COMP=\"100\" TIME=\"" +
                              xml.text().substr(xml.text().find("TIME=\"") + 6, 14) +
                              "\"><objects SERVICECENTER=\"A\"><CROB CROB=\"A\" STATUS=\"I\"/><CROB CROB=\"A\" "
                              "STATUS=\"I\"/></objects><objects SERVICECENTER=\"B\"><CROB CROB=\"B\" "
                              "STATUS=\"I\"/></objects></VOMasterData>");
}

TEST_F(QelDocument, LeavesNoFileForARolledBackOrUnsavedCopy) {
    {
        QelExport xml = make(false);
        xml.XMLTableNode = xml.QELInitializeXMLDocument("problems", 100);
        xml.SaveAndCloseXMLDocument(false);
        xml.finish(false);
    }
    {
        QelExport unsaved = make(false);
        unsaved.QELInitializeXMLDocument("problems", 100);
    }
    EXPECT_TRUE(files().empty());
}

// Two documents of one table (or two runs of all tables) within one second:
// the later one is opened in the next second, so the names keep their form,
// sort in the order of writing, and the documents' TIME differs.
TEST_F(QelDocument, NamesTwoDocumentsOfOneSecondInTheOrderOfWriting) {
    for (const bool allTables : {false, true}) {
        SCOPED_TRACE(allTables ? "run of all tables" : "single table");
        for (const auto& entry : fs::directory_iterator(folder()))
            fs::remove(entry.path());
        std::vector<std::string> written;
        for (int i = 0; i < 2; ++i) {
            QelExport xml = make(allTables);
            xml.XMLTableNode = xml.QELInitializeXMLDocument("problems", 100);
            xml.addRecordNodetoXML(xml.XMLTableNode, "<CPRL CPRL='P" + std::to_string(i) + "' STATUS='I'></CPRL>");
            xml.SaveAndCloseXMLDocument(false);
            xml.finish(true);
            xml.SaveAndCloseXMLDocument(true);
            written.push_back(fs::path(xml.fileName()).filename().string());
        }
        EXPECT_EQ(files(), written);
        std::set<std::string> times;
        for (const std::string& name : written) {
            EXPECT_TRUE(std::regex_match(name, std::regex(std::string(allTables ? "" : "problems-") +
                                                          R"(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.xml)")))
                << name;
            const std::string text = slurp(folder() / name);
            times.insert(text.substr(text.find("TIME=\"") + 6, 14));
        }
        EXPECT_EQ(times.size(), 2u);
    }
}

// The run's file that cannot be written raises 2050 and publishes nothing;
// its journal stays, and the next job makes it the file.
TEST_F(QelDocument, AFailedSaveRaises2050AndKeepsTheJournalForTheNextJob) {
    const DateTime lutm = DateTime::fromParts(2026, 12, 14, 10, 0, 0);
    const auto lutmOf = [&](const std::string&) { return std::optional(lutm); };
    auto xml = std::make_unique<QelExport>((m_dir.path() / "web").string(), "/qel", true,
                                           [this](const automation::Error& e) { logged.push_back(e.description()); });
    xml->setPendingLutm(lutm);
    xml->XMLTableNode = xml->QELInitializeXMLDocument("problems", 100);
    xml->addRecordNodetoXML(xml->XMLTableNode, "<CPRL CPRL='P1' STATUS='I'></CPRL>");
    xml->SaveAndCloseXMLDocument(false);
    xml->finish(true);
    const std::string name = xml->fileName();
    fs::create_directory(name + ".pub.part");
    try {
        xml->SaveAndCloseXMLDocument(true);
        FAIL() << "no error";
    } catch (const automation::Error& error) {
        EXPECT_EQ(error.number(), 2050);
        EXPECT_EQ(error.source(), "Save XML");
        EXPECT_EQ(error.description(), "Could not save the XML Document");
    }
    EXPECT_TRUE(xml->isOpen());
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(logged.size(), 1u);
    // While the run lives its journal is its own.
    EXPECT_TRUE(qel::recoverLeftoverFiles(folder().string(), "problems", std::nullopt, lutmOf).empty());
    xml.reset();
    fs::remove(name + ".pub.part");
    EXPECT_EQ(qel::recoverLeftoverFiles(folder().string(), "problems", std::nullopt, lutmOf),
              std::vector<std::string>{name});
    EXPECT_EQ(files(), std::vector<std::string>{fs::path(name).filename().string()});
    EXPECT_NE(slurp(name).find("<problems><CPRL CPRL=\"P1\" STATUS=\"I\"/></problems></VOMasterData>"),
              std::string::npos);
}

// A run of all tables that ended early leaves its journal: every section but
// the last is a committed table's; the last one counts when its table's last
// update time is the one it names. A journal without sections goes.
TEST_F(QelDocument, TurnsTheJournalOfARunThatEndedEarlyIntoItsFile) {
    const DateTime first = DateTime::fromParts(2026, 12, 14, 10, 0, 0);
    const DateTime second = DateTime::fromParts(2026, 12, 14, 11, 0, 0);
    struct Case {
        const char* name;
        bool lastWritten;    // the last table's section reached the journal
        bool lastCommitted;  // and its lutm moved
        std::vector<std::string> tables;
    };
    const Case cases[] = {
        {"killed before the last section", false, false, {"laborrates"}},
        {"killed before the last commit", true, false, {"laborrates"}},
        {"killed after the last commit", true, true, {"laborrates", "problems"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(folder()))
            fs::remove_all(entry.path());
        std::string name;
        {
            QelExport xml = make(true);
            xml.setPendingLutm(first);
            xml.XMLTableNode = xml.QELInitializeXMLDocument("laborrates", 100);
            xml.addRecordNodetoXML(xml.XMLTableNode, "<CLRT CLRT='L1' STATUS='I'></CLRT>");
            xml.SaveAndCloseXMLDocument(false);
            xml.finish(true);
            xml.setPendingLutm(second);
            xml.XMLTableNode = xml.QELInitializeXMLDocument("problems", 100);
            xml.addRecordNodetoXML(xml.XMLTableNode, "<CPRL CPRL='P1' STATUS='I'></CPRL>");
            if (c.lastWritten)
                xml.SaveAndCloseXMLDocument(false);
            name = xml.fileName();
        }
        const auto lutmOf = [&](const std::string& table) {
            return std::optional(table == "problems" && c.lastCommitted ? second : first);
        };
        EXPECT_EQ(qel::recoverLeftoverFiles(folder().string(), "solutions", std::nullopt, lutmOf),
                  std::vector<std::string>{name});
        EXPECT_EQ(files(), std::vector<std::string>{fs::path(name).filename().string()});
        EXPECT_EQ(strictParseErrors(name), "");
        EXPECT_EQ(qeltest::QelFixture::tableElements(slurp(name)), c.tables);
    }
    // A journal whose first table rolled back holds nothing to publish.
    {
        QelExport xml = make(true);
        xml.XMLTableNode = xml.QELInitializeXMLDocument("problems", 100);
        xml.SaveAndCloseXMLDocument(false);
        xml.finish(false);
    }
    for (const auto& entry : fs::directory_iterator(folder()))
        fs::remove(entry.path());
    {
        QelExport xml = make(true);
        xml.XMLTableNode = xml.QELInitializeXMLDocument("problems", 100);
        xml.SaveAndCloseXMLDocument(false);
        xml.finish(false);
        xml.SaveAndCloseXMLDocument(true);
    }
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
    QelExport xml = make(false);
    xml.XMLTableNode = xml.QELInitializeXMLDocument("objects", 100);
    for (const Case& c : cases) {
        bool replaced = false;
        xml.XMLTableNode = xml.GetServiceCenterNodeToUpdate("objects", c.value);
        xml.addRecordNodetoXML(xml.XMLTableNode,
                               qel::RecordsettoXMLString({"CROB"}, {{"CROB", c.value}, {"DSCA", c.value}}, "I", {},
                                                         &replaced));
        xml.addRecordNodetoXML(xml.XMLTableNode, qel::DeleteInfotoXMLString({"CROB"}, {c.value}, "D", {}, &replaced));
        EXPECT_EQ(replaced, c.value != c.read) << c.name;
    }
    xml.SaveAndCloseXMLDocument(false);
    xml.finish(true);
    EXPECT_EQ(strictParseErrors(xml.fileName()), "");

    // Read as a conforming parser reads: line ends and attribute blanks normalised, references kept.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(xml.fileName().c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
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
        const fs::path bad = m_dir.path() / "bad.xml";
        std::ofstream(bad) << "<?xml version=\"1.0\"?>" << text;
        EXPECT_NE(strictParseErrors(bad.string()), "") << text;
    }
}

TEST_F(QelDocument, ReportsAMissingOrUnsetFolderWith2040) {
    QelExport missing((m_dir.path() / "nowhere").string(), "/qel", false, [this](const automation::Error& e) {
        logged.push_back(std::to_string(e.number()) + " " + e.source() + ": " + e.description());
    });
    EXPECT_FALSE(missing.QELInitializeXMLDocument("problems", 100));
    QelExport unset("", "", false, [this](const automation::Error& e) { logged.push_back(std::to_string(e.number())); });
    EXPECT_FALSE(unset.QELInitializeXMLDocument("problems", 100));
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "2040 Initialize XML Document: Could not initialize XML. Directory -" +
                             (m_dir.path() / "nowhere").string() + "/qel/100 - does not exist");
    EXPECT_EQ(logged[1], "2040");
    EXPECT_FALSE(fs::exists("/100"));
}

TEST_F(QelDocument, RecoversALeftoverFileByTheLastUpdateTimeItNames) {
    const DateTime committed = DateTime::fromParts(2026, 12, 14, 10, 0, 0);
    for (const char* name : {"problems-2026-12-14 10-00-00.xml.20261214100000.part",
                             "problems-2026-12-14 09-00-00.xml.20261214090000.part",
                             "solutions-2026-12-14 09-00-00.xml.20261214100000.part"})
        std::ofstream(folder() / name) << "<x/>";
    const auto renamed = qel::recoverLeftoverFiles(folder().string(), "problems", committed);
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(files(), (std::vector<std::string>{"problems-2026-12-14 10-00-00.xml",
                                                 "solutions-2026-12-14 09-00-00.xml.20261214100000.part"}));
}

TEST_F(QelDocument, AddingTextThatDoesNotParseFailsWithItsNumberPlus100) {
    QelExport xml = make(false);
    xml.XMLTableNode = xml.QELInitializeXMLDocument("problems", 100);
    try {
        xml.addRecordNodetoXML(xml.XMLTableNode, "<CPRL");
        FAIL() << "no error";
    } catch (const automation::Error& error) {
        EXPECT_EQ(error.number(), 191);
        EXPECT_EQ(error.source(), "RecordNodetoXML");
        EXPECT_EQ(error.description(), " Adding node to XML document failed");
    }
}

}  // namespace
