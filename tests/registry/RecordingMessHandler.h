#pragma once

#include <functional>

#include "CallLog.h"
#include "common/automation/Object.h"

// A console's status sink reduced to what the registry tests need: it keeps
// the message box text, logs every call with its argument types, and raises
// on WriteToAlertBox the error its arguments describe (number = iTime,
// iMessage = source + tab + description). Two members call back into the
// process that created the handler: readAlertBox answers which thread served
// the call, cleanAlertBox runs a given action (the tests drop the console's
// registration while the call runs).
class RecordingMessHandler : public automation::Object {
public:
    struct Callbacks {
        std::function<std::string()> threadName;
        std::function<void()> cleanAlertBox;
    };
    explicit RecordingMessHandler(std::string logPath, Callbacks callbacks = {})
        : m_log(std::move(logPath)), m_callbacks(std::move(callbacks)) {}
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;
    std::string className() const override { return "clsMessHandler"; }

private:
    CallLog m_log;
    Callbacks m_callbacks;
    std::string m_messageBox;
};
