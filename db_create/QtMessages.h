#pragma once

#include "db_create/OperatorMessages.h"

class QWidget;

namespace dbcreate {

// Modal message boxes over the dialog.
class QtMessages final : public OperatorMessages {
public:
    void show(const std::string& text, MessageIcon icon, const std::string& title) override;
    bool askYesNo(const std::string& text, const std::string& title) override;
    bool canAsk() const override { return true; }
};

}  // namespace dbcreate
