#pragma once

#include <iosfwd>
#include <string>

#include "db_create/OperatorMessages.h"

namespace dbcreate {

// The command-line mode's messages: the summary to standard output, failures
// to standard error. No one is there to answer a question.
class ConsoleMessages final : public OperatorMessages {
public:
    ConsoleMessages(std::ostream& out, std::ostream& err);
    void show(const std::string& text, MessageIcon icon, const std::string& title) override;
    bool askYesNo(const std::string& text, const std::string& title) override;
    bool canAsk() const override { return false; }
    // A wait for the turn is told once on standard error; the tool's run is not.
    bool keepWaiting(Waiting kind, const std::string& what) override;

private:
    std::string m_toldWait;
    std::ostream& m_out;
    std::ostream& m_err;
};

}  // namespace dbcreate
