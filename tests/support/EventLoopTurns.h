#pragma once

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace testsupport {

// The ceiling of a wait for a window or the event loop: only a hang reaches
// it, however busy the machine.
inline constexpr int kHangCeilingMs = 60000;

// Returns once the event loop has made `turns` turns, each after what the turn
// before it posted or timed for at once: what a window leaves to its next
// turns (a timer of 0 ms, a queued call) is done by then, however long a turn
// takes on a busy machine. False only when the loop hung.
inline bool letEventLoopTurn(int turns = 10) {
    struct Chain {
        int made = 0;
        std::function<void()> next;
    };
    const auto chain = std::make_shared<Chain>();
    chain->next = [weak = std::weak_ptr<Chain>(chain), turns] {
        if (const auto alive = weak.lock(); alive && ++alive->made < turns)
            QTimer::singleShot(0, alive->next);
    };
    QTimer::singleShot(0, chain->next);
    return QTest::qWaitFor([&] { return chain->made >= turns; }, kHangCeilingMs);
}

}  // namespace testsupport
