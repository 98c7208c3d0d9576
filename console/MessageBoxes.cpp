/*
 * Shows the console's boxes through whichever MessageBoxes object was installed last.
 */
#include "console/MessageBoxes.h"

namespace console {

Answer MsgBox(const std::string& text, Buttons buttons, Icon icon, const std::string& title) {
    return messageBoxes().show(text, buttons, icon, title);
}

}  // namespace console
