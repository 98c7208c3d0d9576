#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "copy_server/qel/QelExport.h"
#include "tests/support/TempDir.h"

namespace {

using automation::DateTime;
using automation::Variant;
using qel::QelExport;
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

TEST_F(QelDocument, LeavesNoFileForARolledBackCopyAndNeverOverwritesOne) {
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

    // Three documents of one table opened within one second get three names.
    std::vector<std::unique_ptr<QelExport>> documents;
    for (int i = 0; i < 3; ++i)
        documents.push_back(std::make_unique<QelExport>((m_dir.path() / "web").string(), "/qel", false, nullptr));
    for (auto& xml : documents) {
        xml->QELInitializeXMLDocument("problems", 100);
        xml->SaveAndCloseXMLDocument(false);
        xml->finish(true);
    }
    const auto names = files();
    ASSERT_EQ(names.size(), 3u);
    std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), 3u);
}

// A save that cannot write raises 2050, renames nothing and keeps the document.
TEST_F(QelDocument, AFailedSaveRaises2050AndLeavesNoFile) {
    QelExport xml = make(true);
    xml.XMLTableNode = xml.QELInitializeXMLDocument("problems", 100);
    fs::remove(xml.tempFileName());
    fs::create_directory(xml.tempFileName());
    try {
        xml.SaveAndCloseXMLDocument(true);
        FAIL() << "no error";
    } catch (const automation::Error& error) {
        EXPECT_EQ(error.number(), 2050);
        EXPECT_EQ(error.source(), "Save XML");
        EXPECT_EQ(error.description(), "Could not save the XML Document");
    }
    EXPECT_TRUE(xml.isOpen());
    EXPECT_FALSE(fs::exists(xml.fileName()));
    EXPECT_EQ(logged.size(), 1u);
    fs::remove(xml.tempFileName());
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
