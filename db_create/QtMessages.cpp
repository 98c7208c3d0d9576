#include "db_create/QtMessages.h"

#include "common/widgets/QtMessageBoxes.h"

namespace dbcreate {

namespace {

widgets::Icon sharedIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information: return widgets::Icon::Information;
    case MessageIcon::Question: return widgets::Icon::Question;
    case MessageIcon::Exclamation: return widgets::Icon::Warning;
    default: return widgets::Icon::None;
    }
}

}  // namespace

// The boxes every program with windows shows, in this program's words.
void QtMessages::show(const std::string& text, MessageIcon icon, const std::string& title) {
    widgets::QtMessageBoxes().show(text, widgets::Buttons::OK, sharedIcon(icon), title);
}

bool QtMessages::askYesNo(const std::string& text, const std::string& title) {
    return widgets::QtMessageBoxes().show(text, widgets::Buttons::YesNo, widgets::Icon::Question, title) ==
           widgets::Answer::Yes;
}

}  // namespace dbcreate
