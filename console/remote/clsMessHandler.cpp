/*
 * Keeps the console's message and alert boxes for copy servers, which call members by name through
 * the member table. Each new line goes on top of a box's text. A box that has grown past kBoxLimit
 * is first appended to its history file in the log directory and replaced by a one-line note. Sync
 * status reports reach the tables only for ids in range and the three sync states, and a
 * process-wide atomic counts live instances.
 */
#include "console/remote/clsMessHandler.h"

#include <atomic>
#include <filesystem>

#include "common/automation/DateTime.h"
#include "console/ConsoleGlobals.h"
#include "console/ConsoleLog.h"
#include "console/Tables.h"
#include "console/TextConstants.h"

namespace console {

namespace {

using automation::Args;
using automation::CallType;
using automation::Variant;
using Box = ConsoleBoxes::Box;

// Raised by each constructor, lowered by each destructor, and read by txtRefCount.
std::atomic<std::int32_t> g_refCount{0};

// A box holds at most this much before its text moves to the history file.
constexpr std::size_t kBoxLimit = 3200;

// Any box other than Message takes the alert file and word.
const char* historyFile(Box box) { return box == Box::Message ? "MessageBoxLog.txt" : "AlertBoxLog.txt"; }
const char* historyWord(Box box) { return box == Box::Message ? "Message" : "Alert"; }

const automation::MemberTable<clsMessHandler>& members() {
    using M = automation::MemberTable<clsMessHandler>::Member;
    static const automation::MemberTable<clsMessHandler> table{
        {"writeToMessageBox", M{[](clsMessHandler& h, Args& a) { h.writeToMessageBox(a[0], a[1].toString()); return Variant(); }, nullptr, 2, 2}},
        {"cleanMessageBox", M{[](clsMessHandler& h, Args&) { h.cleanMessageBox(); return Variant(); }, nullptr, 0, 0}},
        {"readMessageBox", M{[](clsMessHandler& h, Args&) { return Variant(h.readMessageBox()); }, nullptr, 0, 0}},
        {"writeMessBoxToLog", M{[](clsMessHandler& h, Args&) { h.writeMessBoxToLog(); return Variant(); }, nullptr, 0, 0}},
        {"UpdateSyncStatus", M{[](clsMessHandler& h, Args& a) { h.UpdateSyncStatus(a[0].toInt32(), a[1].toInt16()); return Variant(); }, nullptr, 2, 2}},
        {"WriteToAlertBox", M{[](clsMessHandler& h, Args& a) { h.WriteToAlertBox(a[0], a[1].toString()); return Variant(); }, nullptr, 2, 2}},
        {"cleanAlertBox", M{[](clsMessHandler& h, Args&) { h.cleanAlertBox(); return Variant(); }, nullptr, 0, 0}},
        {"readAlertBox", M{[](clsMessHandler& h, Args&) { return Variant(h.readAlertBox()); }, nullptr, 0, 0}},
        {"writeAlertBoxtoLog", M{[](clsMessHandler& h, Args&) { h.writeAlertBoxtoLog(); return Variant(); }, nullptr, 0, 0}},
    };
    return table;
}

}  // namespace

clsMessHandler::clsMessHandler(ConsoleBoxes& boxes, Tables& tables) : m_boxes(boxes), m_tables(tables) { ++g_refCount; }

clsMessHandler::~clsMessHandler() { --g_refCount; }

std::int32_t clsMessHandler::txtRefCount() { return g_refCount.load(); }

Variant clsMessHandler::invoke(std::string_view member, CallType type, Args& args) {
    return members().invoke(*this, member, type, args);
}

// The size is checked before the new line is added, so a box may exceed the limit by one line. A
// box of 3300 characters is written to history and then becomes the new line above the history
// note, newest first.
void clsMessHandler::writeLine(Box box, const Variant& iTime, const std::string& iMessage) {
    std::string current = m_boxes.text(box);
    if (current.size() > kBoxLimit) {
        writeHistory(box, current);
        current = "(" + automation::DateTime::now().format("hh:nn:ss") + ") " + historyWord(box) +
                  " Box History Written to Log File: " + globals().LogDirectory + "/" + historyFile(box) + kNewLine;
    }
    m_boxes.setText(box, "(" + iTime.toString() + ") " + iMessage + kNewLine + current);
}

// A blank log directory is replaced in the globals by the current working directory, so later
// notes and writes use that directory too.
void clsMessHandler::writeHistory(Box box, const std::string& text) {
    std::string& logDirectory = globals().LogDirectory;
    if (automation::trimBlanks(logDirectory).empty()) {
        std::error_code ignored;
        // A failure of current_path is ignored and leaves the name empty.
        logDirectory = std::filesystem::current_path(ignored).string();
    }
    // Each block appended holds a quoted line of 46 '=' characters, a quoted time stamp and the
    // quoted box text.
    appendLines(logDirectory + "/" + historyFile(box),
                quotedField(std::string(46, '=')) + "\n" + quotedField(automation::DateTime::now().toText()) + "\n" +
                    quotedField(text) + "\n");
}

void clsMessHandler::writeToMessageBox(const Variant& iTime, const std::string& iMessage) {
    writeLine(Box::Message, iTime, iMessage);
}

// Clearing a box does not write its text to history first.
void clsMessHandler::cleanMessageBox() { m_boxes.setText(Box::Message, ""); }

std::string clsMessHandler::readMessageBox() const { return m_boxes.text(Box::Message); }

void clsMessHandler::writeMessBoxToLog() { writeHistory(Box::Message, m_boxes.text(Box::Message)); }

void clsMessHandler::UpdateSyncStatus(std::int32_t iTableID, std::int16_t iStatus) {
    // Ids outside 1 to kMaxTables, and any other status value, are ignored without a message.
    if (iTableID < 1 || iTableID > kMaxTables)
        return;
    if (iStatus == SyncStarted || iStatus == SyncCompleted || iStatus == SyncFailed)
        m_tables.reportSyncStatus(iTableID, iStatus);
}

void clsMessHandler::WriteToAlertBox(const Variant& iTime, const std::string& iMessage) {
    writeLine(Box::Alert, iTime, iMessage);
    // The alert window is shown after every alert line.
    m_boxes.showAlertWindow();
}

void clsMessHandler::cleanAlertBox() { m_boxes.setText(Box::Alert, ""); }

std::string clsMessHandler::readAlertBox() const { return m_boxes.text(Box::Alert); }

void clsMessHandler::writeAlertBoxtoLog() { writeHistory(Box::Alert, m_boxes.text(Box::Alert)); }

}  // namespace console
