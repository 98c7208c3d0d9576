#pragma once

#include "common/widgets/frmAbout.h"

namespace console {

// The console's About box.
class frmAboutVux : public widgets::frmAbout {
    Q_OBJECT
public:
    explicit frmAboutVux(QWidget* parent = nullptr);
};

}  // namespace console
