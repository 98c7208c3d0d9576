#pragma once

#include <QElapsedTimer>
#include <memory>

#include "db_create/OperatorMessages.h"

class QProgressDialog;

namespace dbcreate {

// Modal message boxes over the dialog, and while a run waits a window that
// says for what, keeps the program painting and offers Cancel.
class QtMessages final : public OperatorMessages {
public:
    QtMessages();
    ~QtMessages() override;

    void show(const std::string& text, MessageIcon icon, const std::string& title) override;
    bool askYesNo(const std::string& text, const std::string& title) override;
    bool canAsk() const override { return true; }
    bool keepWaiting(Waiting kind, const std::string& what) override;
    void waitEnded() override;

private:
    std::unique_ptr<QProgressDialog> m_progress;
    QElapsedTimer m_waited;
};

}  // namespace dbcreate
