/*
 * Dispatches each call by name through one member table, built once and shared by all instances,
 * after first logging the call and its arguments. Each table entry pairs an action with the
 * member's argument counts. The message box keeps the newest line first, and WriteToAlertBox turns
 * its own arguments into the error it raises.
 */
#include "RecordingMessHandler.h"

using automation::Args;
using automation::Variant;

Variant RecordingMessHandler::invoke(std::string_view member, automation::CallType type, Args& args) {
    // Logging comes before dispatch, so a call that then raises is still recorded.
    m_log.record(member, args);
    static const automation::MemberTable<RecordingMessHandler> table{
        {"writeToMessageBox",
         {[](RecordingMessHandler& self, Args& a) {
              // New lines go in front: writing "Started" and then "second" reads back "(11:02:03)
              // second\r\n(2026-12-14 10:30:00) Started\r\n".
              self.m_messageBox = "(" + automation::CStr(a[0]) + ") " + automation::CStr(a[1]) + "\r\n" + self.m_messageBox;
              return Variant();
          },
          nullptr, 2, 2}},
        {"readMessageBox", {[](RecordingMessHandler& self, Args&) { return Variant(self.m_messageBox); }, nullptr, 0, 0}},
        {"readAlertBox",
         {[](RecordingMessHandler& self, Args&) {
              // Without a threadName callback the answer is an empty string.
              return Variant(self.m_callbacks.threadName ? self.m_callbacks.threadName() : "");
          },
          nullptr, 0, 0}},
        {"cleanAlertBox",
         {[](RecordingMessHandler& self, Args&) {
              if (self.m_callbacks.cleanAlertBox)
                  self.m_callbacks.cleanAlertBox();
              return Variant();
          },
          nullptr, 0, 0}},
        {"UpdateSyncStatus", {[](RecordingMessHandler&, Args&) { return Variant(); }, nullptr, 2, 2}},
        {"WriteToAlertBox",
         {[](RecordingMessHandler&, Args& a) -> Variant {
              const std::string text = automation::CStr(a[1]);
              const auto tab = text.find('\t');
              // "TriggerDataCopyJob\tFailed" with 100 raises number 100, source TriggerDataCopyJob
              // and description Failed; text without a tab becomes the whole source with an empty
              // description.
              automation::raise(automation::CLng(a[0]), text.substr(0, tab),
                                tab == std::string::npos ? "" : text.substr(tab + 1));
          },
          nullptr, 2, 2}},
    };
    return table.invoke(*this, member, type, args);
}
