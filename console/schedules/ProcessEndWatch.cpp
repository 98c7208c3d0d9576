#include "console/schedules/ProcessEndWatch.h"

#include <QSocketNotifier>
#include <QTimer>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace console {

namespace {

int openProcessDescriptor(std::int64_t pid) {
#ifdef SYS_pidfd_open
    if (pid > 0)
        // Close-on-exec is set by the kernel: later copy servers do not inherit it.
        return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#endif
    return -1;
}

}  // namespace

ProcessEndWatch::ProcessEndWatch(std::int64_t pid, std::function<void()> onEnd)
    : m_descriptor(openProcessDescriptor(pid)), m_onEnd(std::move(onEnd)) {
    if (m_descriptor < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        // The descriptor stays readable: one call is enough, and it comes
        // from the event loop rather than from within the notifier's signal.
        m_notifier->setEnabled(false);
        QTimer::singleShot(0, this, [this] {
            // The owner may drop this watch in its answer: the call runs on a copy.
            const std::function<void()> onEnd = m_onEnd;
            if (onEnd)
                onEnd();
        });
    });
}

ProcessEndWatch::~ProcessEndWatch() {
    m_notifier.reset();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool ProcessEndWatch::ended() const {
    if (m_descriptor < 0)
        return false;
    pollfd ready{m_descriptor, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace console
