#pragma once

#include "common/widgets/MessageBoxes.h"

namespace widgets {

// The boxes as Qt dialogs, owned by the active window.
class QtMessageBoxes final : public MessageBoxes {
public:
    Answer show(const std::string& text, Buttons buttons, Icon icon, const std::string& title) override;
    std::optional<std::string> input(const std::string& prompt, const std::string& title,
                                     const std::string& defaultText) override;
    std::size_t choose(const std::string& text, const std::vector<std::string>& choices, Icon icon,
                       const std::string& title) override;
};

}  // namespace widgets
