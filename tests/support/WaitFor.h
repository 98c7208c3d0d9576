#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace testsupport {

// The ceiling of a wait for a window or the event loop: only a hang reaches
// it, however busy the machine.
inline constexpr int kHangCeilingMs = 60000;

// Serves this thread's event loop (queued calls, bus calls, a child's ends)
// until the condition holds; false when the time was up first.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = kHangCeilingMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace testsupport
