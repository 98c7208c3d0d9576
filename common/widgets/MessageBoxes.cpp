/*
 * Keeps the implementation that messageBoxes() returns; a null pointer falls back to a silent one
 * that answers OK to an OK box and No to any question, and cancels every input box.
 */
#include "common/widgets/MessageBoxes.h"

namespace widgets {

namespace {

class SilentMessageBoxes final : public MessageBoxes {
public:
    Answer show(const std::string&, Buttons buttons, Icon, const std::string&) override {
        return buttons == Buttons::OK ? Answer::OK : Answer::No;
    }
    std::optional<std::string> input(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

SilentMessageBoxes g_silent;
MessageBoxes* g_current = &g_silent;

}  // namespace

MessageBoxes& messageBoxes() { return *g_current; }

void setMessageBoxes(MessageBoxes* boxes) { g_current = boxes ? boxes : &g_silent; }

}  // namespace widgets
