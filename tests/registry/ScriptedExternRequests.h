#pragma once

#include "CallLog.h"
#include "common/automation/Object.h"

// The remote-request class reduced to fixed answers, so that the tests see
// results and by-reference texts travel: CopyTable answers table id * 10 or
// refuses a method other than 1 and 2; CopySetOfTables answers the sum of the
// ids and echoes both arrays in o_err_mess; IsCopyTaskComplete knows only
// request 7 (finished, 4); UpdateStatusByTable fails for request 0.
class ScriptedExternRequests : public automation::Object {
public:
    explicit ScriptedExternRequests(std::string logPath) : m_log(std::move(logPath)) {}
    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;
    std::string className() const override { return "clsExternRequests"; }

private:
    CallLog m_log;
};
