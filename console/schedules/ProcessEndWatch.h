#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace console {

// Tells, from the event loop, when a process ends (a copy server): a Linux
// process descriptor becomes readable at that moment, whoever reaps the
// process. It names that very process for good, so a number given again to a
// later process cannot mislead it.
class ProcessEndWatch : public QObject {
    Q_OBJECT
public:
    // `onEnd` is called once, from the event loop, when the process has ended.
    ProcessEndWatch(std::int64_t pid, std::function<void()> onEnd);
    ~ProcessEndWatch() override;
    ProcessEndWatch(const ProcessEndWatch&) = delete;
    ProcessEndWatch& operator=(const ProcessEndWatch&) = delete;

    // False when no descriptor could be opened (a kernel without them, or a
    // process already reaped): its end must then be polled for.
    bool watching() const { return m_descriptor >= 0; }
    // The process has ended; only meaningful while watching.
    bool ended() const;

private:
    int m_descriptor = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_onEnd;
};

}  // namespace console
