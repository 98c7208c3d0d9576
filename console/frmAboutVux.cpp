/*
 * Builds the console's About box from the shared About form: the program title, a fixed
 * description of what the program does, and the title again as its third entry.
 */
#include "console/frmAboutVux.h"

#include "console/MessageBoxes.h"

namespace console {

// The description is joined from three literals into one std::string before the base form is
// built.
frmAboutVux::frmAboutVux(QWidget* parent)
    : widgets::frmAbout({kProgramTitle,
                         std::string("This Application facilitates Automated and/or Manual, periodic or  ") +
                             "onetime update of Pellora Service Synchronizer (target) Database with data " +
                             "fetched from Pellora ERP Database",
                         kProgramTitle},
                        parent) {
    setObjectName("frmAboutVux");
}

}  // namespace console
