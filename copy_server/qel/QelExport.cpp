#include "copy_server/qel/QelExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "common/automation/Object.h"
#include "copy_server/suite/MirrorTable.h"

namespace qel {

using automation::DateTime;
using automation::Variant;

namespace fs = std::filesystem;

namespace {

// Error numbers of the export, as the copies' error handlers pass them on.
constexpr std::int32_t kFolderMissing = 2040;
constexpr std::int32_t kSaveFailed = 2050;
constexpr std::int32_t kStringFailed = 2060;
constexpr std::int32_t kObjectNotSet = 91;

constexpr unsigned kSaveFormat = pugi::format_raw;
constexpr std::size_t kBlockSize = 64 * 1024;

std::string lutmStamp(const std::optional<DateTime>& lutm) {
    return lutm ? lutm->format("yyyymmddhhnnss") : std::string(14, '0');
}

template <class Body>
std::string buildLogged(const char* source, const QelExport::Logger& log, Body&& body) {
    try {
        return body();
    } catch (...) {
        if (log)
            log(automation::currentError());
        automation::raise(kStringFailed, source, " Error creating XML String");
    }
}

bool isXmlCharacter(unsigned char c) { return c >= 0x20 || c == '\t' || c == '\n' || c == '\r'; }

struct StringWriter : pugi::xml_writer {
    std::string& out;
    explicit StringWriter(std::string& target) : out(target) {}
    void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Appends to the last block while it has room, else to a new one.
struct BlockWriter : pugi::xml_writer {
    std::vector<std::string>& blocks;
    explicit BlockWriter(std::vector<std::string>& target) : blocks(target) {}
    void write(const void* data, std::size_t size) override {
        if (blocks.empty() || blocks.back().size() + size > blocks.back().capacity()) {
            blocks.emplace_back();
            blocks.back().reserve(std::max(kBlockSize, size));
        }
        blocks.back().append(static_cast<const char*>(data), size);
    }
};

// An element without children as the library writes it: "<name attributes/>".
std::string emptyElement(pugi::xml_node node) {
    std::string text;
    StringWriter writer{text};
    node.print(writer, "", kSaveFormat, pugi::encoding_utf8);
    return text;
}

}  // namespace

std::string TimeStamp(std::string_view kind, const DateTime& at) {
    return at.format(kind == "FileName" ? "yyyy-mm-dd hh-nn-ss" : "yyyymmddhhnnss");
}

std::string XMLEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

bool IsPrimaryKey(const std::vector<std::string>& names, std::string_view fieldName) {
    for (const std::string& name : names)
        if (name == fieldName)
            return true;
    return false;
}

std::string exportText(const Variant& value, bool* replaced) {
    if (value.isNull() || value.isEmpty() || value.isNothing())
        return {};
    std::string text;
    if (value.isObject()) {
        // A date getter hands out a java.util.Date.
        const Variant local = suite::javaDateToLocal(value);
        text = local.isNull() ? std::string() : local.toString();
    } else {
        text = value.toString();
    }
    for (char& c : text)
        if (!isXmlCharacter(static_cast<unsigned char>(c))) {
            c = '?';
            if (replaced)
                *replaced = true;
        }
    return text;
}

std::string RecordsettoXMLString(const std::vector<std::string>& keys,
                                 const std::vector<std::pair<std::string, Variant>>& row, const std::string& status,
                                 const QelExport::Logger& log, bool* replaced) {
    return buildLogged("RecordsettoXMLString", log, [&] {
        auto field = [&](const std::string& name) -> const Variant& {
            for (const auto& [column, value] : row)
                if (automation::equalsIgnoreCase(column, name))
                    return value;
            automation::raise(3265, "RecordsettoXMLString", "Item cannot be found in the collection: " + name);
        };
        const std::string element = automation::toUpper(keys.at(0));
        std::string text = "<" + element;
        for (const std::string& key : keys) {
            const std::string name = automation::toUpper(key);
            text += " " + name + "='" + XMLEscape(exportText(field(name), replaced)) + "'";
        }
        text += " STATUS='" + status + "'>";
        if (status != "D") {
            for (const auto& [column, value] : row) {
                const std::string name = automation::toUpper(column);
                if (name == "COMP" || IsPrimaryKey(keys, name) || name == "UPD_FLAG")
                    continue;
                text += "<" + name + ">" + XMLEscape(exportText(value, replaced)) + "</" + name + ">";
            }
        }
        return text + "</" + element + ">";
    });
}

std::string DeleteInfotoXMLString(const std::vector<std::string>& keys, const std::vector<Variant>& values,
                                  const std::string& status, const QelExport::Logger& log, bool* replaced) {
    return buildLogged("DeleteInfotoXMLString", log, [&] {
        std::string text = "<" + automation::toUpper(keys.at(0)) + " ";
        for (std::size_t i = 0; i < keys.size(); ++i)
            text += keys[i] + "=\"" + XMLEscape(exportText(values.at(i), replaced)) + "\" ";
        return text + " STATUS=\"" + status + "\"/>";
    });
}

QelExport::QelExport(std::string webDirectory, std::string masterDataDirectory, bool allTables, Logger log)
    : m_web(std::move(webDirectory)), m_master(std::move(masterDataDirectory)), m_allTables(allTables),
      m_log(std::move(log)) {}

QelExport::~QelExport() {
    // A document never saved, or saved for a copy that never committed, leaves no file.
    if (!m_tempName.empty() && !m_saved)
        discard();
}

std::string QelExport::folderOf(std::int16_t company) const {
    // The two directories are joined as stored, without a separator.
    const std::string base = m_web + m_master;
    return base.empty() ? std::string() : base + "/" + std::to_string(company);
}

void QelExport::reserveFile(const std::string& folder, const std::string& table, const DateTime& stamp) {
    const std::string base = folder + "/" + (m_allTables ? "" : table + "-") + TimeStamp("FileName", stamp);
    for (int n = 1;; ++n) {
        const std::string name = base + (n > 1 ? "-" + std::to_string(n) : "") + ".xml";
        if (fs::exists(name))
            continue;
        const std::string temp = name + (m_allTables ? "" : "." + lutmStamp(m_pendingLutm)) + ".part";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            automation::raise(75, "Initialize XML Document",
                              "Could not create the export file " + temp + ": " + std::strerror(errno));
        }
        ::close(fd);
        m_fileName = name;
        m_tempName = temp;
        m_saved = false;
        return;
    }
}

TableNode QelExport::QELInitializeXMLDocument(const std::string& table, std::int16_t company) {
    try {
        const std::string folder = folderOf(company);
        std::error_code error;
        if (folder.empty() || !fs::is_directory(folder, error))
            automation::raise(kFolderMissing, "Initialize XML Document",
                              "Could not initialize XML. Directory -" + folder + " - does not exist");
        if (!m_open) {
            // One reading of the clock names the file and stamps the document.
            const DateTime stamp = DateTime::now();
            reserveFile(folder, table, stamp);
            m_company = std::to_string(company);
            m_time = TimeStamp("Attribute", stamp);
            m_tables.clear();
            m_open = true;
        }
        m_tables.push_back({table, std::nullopt, {}});
        return {static_cast<int>(m_tables.size()) - 1};
    } catch (...) {
        if (m_log)
            m_log(automation::currentError());
        return {};
    }
}

TableNode QelExport::GetServiceCenterNodeToUpdate(const std::string& table, const std::string& serviceCenter) {
    for (std::size_t i = 0; i < m_tables.size(); ++i) {
        TableElement& element = m_tables[i];
        if (element.name != table)
            continue;
        // The element the copy opened has no attribute yet: it takes this service center.
        if (!element.serviceCenter) {
            m_tables.at(static_cast<std::size_t>(XMLTableNode.index)).serviceCenter = serviceCenter;
            return {static_cast<int>(i)};
        }
        if (*element.serviceCenter == serviceCenter)
            return {static_cast<int>(i)};
    }
    m_tables.push_back({table, serviceCenter, {}});
    XMLTableNode = {static_cast<int>(m_tables.size()) - 1};
    return XMLTableNode;
}

void QelExport::addRecordNodetoXML(TableNode parent, const std::string& text) {
    try {
        if (automation::trimBlanks(text).empty())
            return;
        m_record.reset();
        const pugi::xml_parse_result parsed = m_record.load_buffer(text.data(), text.size());
        if (!parsed || !m_record.document_element() || !parent || !m_open ||
            static_cast<std::size_t>(parent.index) >= m_tables.size())
            automation::raise(kObjectNotSet, "RecordNodetoXML", "Object variable or With block variable not set");
        BlockWriter writer{m_tables[static_cast<std::size_t>(parent.index)].records};
        m_record.document_element().print(writer, "", kSaveFormat, pugi::encoding_utf8);
    } catch (...) {
        const automation::Error error = automation::currentError();
        if (m_log)
            m_log(error);
        automation::raiseAgainPlus100(error, "RecordNodetoXML", " Adding node to XML document failed");
    }
}

// The document as the XML library saves it: its declaration, the root with
// COMP and TIME, the table elements with their records.
void QelExport::write(const std::function<void(std::string_view)>& out) const {
    out("<?xml version=\"1.0\"?>");
    pugi::xml_document root;
    pugi::xml_node top = root.append_child("VOMasterData");
    top.append_attribute("COMP") = m_company.c_str();
    top.append_attribute("TIME") = m_time.c_str();
    const std::string head = emptyElement(top);
    out(std::string_view(head).substr(0, head.size() - 2));
    out(">");
    for (const TableElement& table : m_tables) {
        pugi::xml_document element;
        pugi::xml_node node = element.append_child(table.name.c_str());
        if (table.serviceCenter)
            node.append_attribute("SERVICECENTER") = table.serviceCenter->c_str();
        const std::string tag = emptyElement(node);
        if (table.records.empty()) {
            out(tag);
            continue;
        }
        out(std::string_view(tag).substr(0, tag.size() - 2));
        out(">");
        for (const std::string& block : table.records)
            out(block);
        out("</" + table.name + ">");
    }
    out("</VOMasterData>");
}

void QelExport::writeDocument(const std::string& path) {
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        write([&](std::string_view piece) { file.write(piece.data(), static_cast<std::streamsize>(piece.size())); });
        file.flush();
        if (!file)
            automation::raise(75, "Save XML", "Could not write " + path);
    }
    // On the disk before the copy commits: a crash after the commit finds the file whole.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        if (fd >= 0)
            ::close(fd);
        automation::raise(75, "Save XML", "Could not write " + path + ": " + std::strerror(errno));
    }
    ::close(fd);
}

void QelExport::SaveAndCloseXMLDocument(bool allQelClose) {
    if (m_allTables && !allQelClose)
        return;
    try {
        if (!m_open)
            return;
        writeDocument(m_tempName);
        m_saved = true;
        if (m_allTables) {
            fs::rename(m_tempName, m_fileName);
            m_tempName.clear();
        }
        m_open = false;
        m_tables.clear();
        XMLTableNode = {};
    } catch (...) {
        if (m_log)
            m_log(automation::currentError());
        m_saved = false;
        automation::raise(kSaveFailed, "Save XML", "Could not save the XML Document");
    }
}

void QelExport::finish(bool committed) {
    if (m_tempName.empty())
        return;
    if (committed && m_saved) {
        fs::rename(m_tempName, m_fileName);
        m_tempName.clear();
        m_saved = false;
        return;
    }
    discard();
}

void QelExport::discard() {
    std::error_code ignored;
    fs::remove(m_tempName, ignored);
    m_tempName.clear();
    m_saved = false;
    m_open = false;
    m_tables.clear();
    XMLTableNode = {};
}

QelExport::Mark QelExport::mark() const { return {m_open, m_tables.size(), pendingLutms.size()}; }

void QelExport::rollbackTo(const Mark& mark) {
    pendingLutms.resize(std::min(pendingLutms.size(), mark.pendingLutms));
    if (!m_open)
        return;
    if (!mark.open) {
        discard();
        return;
    }
    m_tables.resize(std::min(m_tables.size(), mark.tables));
    XMLTableNode = {};
}

std::string QelExport::text() const {
    std::string text;
    if (m_open)
        write([&](std::string_view piece) { text += piece; });
    return text;
}

std::vector<std::string> recoverLeftoverFiles(const std::string& folder, const std::string& table,
                                              const std::optional<DateTime>& lutm) {
    std::vector<std::string> renamed;
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error))
        return renamed;
    const std::string prefix = table + "-";
    static const std::regex temporary(R"((.*\.xml)\.(\d{14})\.part)");
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        std::smatch match;
        if (name.rfind(prefix, 0) != 0 || !std::regex_match(name, match, temporary))
            continue;
        const fs::path finalName = entry.path().parent_path() / match[1].str();
        std::error_code ignored;
        if (lutm && match[2].str() == lutmStamp(lutm) && !fs::exists(finalName)) {
            fs::rename(entry.path(), finalName, ignored);
            if (!ignored)
                renamed.push_back(finalName.string());
        } else {
            fs::remove(entry.path(), ignored);
        }
    }
    return renamed;
}

}  // namespace qel
