#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <string>

#include "console/DatabaseWork.h"

namespace console {

class frmWaiting;

// While the console waits for the database: the wait cursor, and the
// operator's clicks, keys and close requests are refused rather than queued,
// as a modal box refuses them; Esc ends the wait. Painting, timers and D-Bus
// calls go on. A wait that lasts shows a window saying what it waits for and
// that Esc ends it: the wait cursor alone tells neither.
class WaitingForDatabase : public QObject {
public:
    explicit WaitingForDatabase(const WaitingFor& waitingFor = {});
    ~WaitingForDatabase() override;
    WaitingForDatabase(const WaitingForDatabase&) = delete;
    WaitingForDatabase& operator=(const WaitingForDatabase&) = delete;

    // Makes this what every wait of the operator's database work shows.
    static void showWhileTheOperatorWaits();
    // Drops the clicks and keys that reached the console while its window
    // thread could not answer them, so that none fires late.
    static void dropInputMadeMeanwhile();
    // When the last wait ended; its input was refused already.
    static std::chrono::steady_clock::time_point lastWaitEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showWaitWindow();
    void bringWaitWindowBack();
    void bringMinimisedWindowsBack();

    WaitingFor m_waitingFor;
    // The window the operator was in when the wait began: by the time the
    // wait window shows he may have switched to another program.
    QPointer<QWidget> m_waitedIn;
    QTimer m_showLater;
    std::unique_ptr<frmWaiting> m_window;
};

// Called while a handler's failure is the current exception: when it is a
// read refused because another program holds the database or the database
// did not answer (a DatabaseBusy), the input made meanwhile is dropped and the
// operator is told so; true then.
bool tellOfARefusedRead();

}  // namespace console
