#pragma once

#include <string>

namespace dbcreate {

enum class MessageIcon { None, Information, Question, Exclamation };

// What a run waits for: its tool running the script, its turn at odbc.ini
// while another program holds it, or a database another program holds locked.
enum class Waiting { ForTool, ForTurn, ForDatabase };

// The program's own title, for every box that names no other.
inline constexpr const char* kProgramTitle = "Database Creation Utility";

// Where a run reports to: message boxes in the dialog, standard output and
// standard error on the command line.
class OperatorMessages {
public:
    virtual ~OperatorMessages() = default;
    virtual void show(const std::string& text, MessageIcon icon, const std::string& title = kProgramTitle) = 0;
    // A Yes/No question; only asked where an operator can answer (canAsk).
    virtual bool askYesNo(const std::string& text, const std::string& title) = 0;
    virtual bool canAsk() const = 0;
    // Asked again and again while the run waits; `what` says for what. The
    // dialog stays alive meanwhile and offers to cancel: false when the
    // operator did.
    virtual bool keepWaiting(Waiting kind, const std::string& what) = 0;
    // The wait has ended, however.
    virtual void waitEnded() {}
};

}  // namespace dbcreate
