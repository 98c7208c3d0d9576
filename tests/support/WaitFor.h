#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace testsupport {

// The ceiling of a wait for a window or the event loop: only a hang reaches
// it, however busy the machine.
inline constexpr int kHangCeilingMs = 60000;

// Serves this thread's event loop (queued calls, bus calls, a child's ends)
// until the condition holds; false when the time was up first. Between looks
// it sleeps in the event loop, not beside it: a call is served when it arrives.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = kHangCeilingMs) {
    QElapsedTimer timer;
    timer.start();
    QTimer nextLook;
    nextLook.setSingleShot(true);
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        nextLook.start(10);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace testsupport
