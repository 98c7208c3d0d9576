#pragma once

#include "CallLog.h"
#include "common/automation/Object.h"

// A console's status sink reduced to what the registry tests need: it keeps
// the message box text, logs every call with its argument types, and raises
// on WriteToAlertBox the error its arguments describe (number = iTime,
// iMessage = source + tab + description).
class RecordingMessHandler : public automation::Object {
public:
    explicit RecordingMessHandler(std::string logPath) : m_log(std::move(logPath)) {}
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;
    std::string className() const override { return "clsMessHandler"; }

private:
    CallLog m_log;
    std::string m_messageBox;
};
