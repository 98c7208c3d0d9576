/*
 * Sends a run's messages to two streams: Information goes to the output stream and any other icon
 * to the error stream. Questions are always answered No, and waits are never given up.
 */
#include "db_create/ConsoleMessages.h"

#include <ostream>

namespace dbcreate {

ConsoleMessages::ConsoleMessages(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

void ConsoleMessages::show(const std::string& text, MessageIcon icon, const std::string&) {
    std::ostream& target = icon == MessageIcon::Information ? m_out : m_err;
    // A summary's parts end in blank lines; a terminal needs only one line end.
    const std::size_t end = text.find_last_not_of('\n');
    target << (end == std::string::npos ? std::string() : text.substr(0, end + 1)) << '\n';
    target.flush();
}

bool ConsoleMessages::askYesNo(const std::string&, const std::string&) { return false; }

bool ConsoleMessages::keepWaiting(Waiting kind, const std::string& what) {
    // A wait text is written only when it differs from the last one told, so repeats stay silent;
    // an empty text is never written, since nothing was told yet.
    if (kind != Waiting::ForTool && what != m_toldWait) {
        m_err << what << '\n';
        m_err.flush();
        m_toldWait = what;
    }
    return true;
}

}  // namespace dbcreate
