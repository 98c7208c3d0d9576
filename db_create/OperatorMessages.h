#pragma once

#include <string>

namespace dbcreate {

enum class MessageIcon { None, Information, Question, Exclamation };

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
};

}  // namespace dbcreate
